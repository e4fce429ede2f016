"""The set-up the shell commands in tools/ share (tools/_env.sh): the Debian
packages a build needs installed when missing, TESSARO_CMAKE_ARGS split into
words without anything in it run, and a failed build reported as one."""
import os
import subprocess

import pytest

from testpaths import MODULES_DIR, ROOT

ENV_SH = ROOT / "tools" / "_env.sh"


def bash(script, *, env=None, cwd=None):
    return subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=120, cwd=cwd,
                          env=dict(os.environ, **(env or {})))


@pytest.mark.parametrize("cmake_args, words", [
    ("", []),
    ("-DA=1   -DB=2", ["-DA=1", "-DB=2"]),
    ("-DCMAKE_CXX_FLAGS=\"-g -O1\" '-DNAME=it''s'", ["-DCMAKE_CXX_FLAGS=-g -O1", "-DNAME=its"]),
    ("-DA=$(touch made) -DB=`touch made` * ~ $HOME", ["-DA=$(touch", "made)", "-DB=`touch", "made`", "*", "~", "$HOME"]),
])
def test_cmake_args_are_split_into_words_and_nothing_runs(tmp_path, cmake_args, words):
    (tmp_path / "a file a glob would find").touch()
    result = bash(f'source {str(ENV_SH)!r}; cmake_args_from_environment words; '
                  'for word in "${words[@]}"; do printf "%s\\0" "$word"; done',
                  env={"TESSARO_CMAKE_ARGS": cmake_args}, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\0")[:-1] == words
    assert not (tmp_path / "made").exists()


def test_cmake_args_with_an_open_quote_stop_the_command():
    result = bash(f'source {str(ENV_SH)!r}; cmake_args_from_environment words; echo went on',
                  env={"TESSARO_CMAKE_ARGS": '-DA="open'})
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == "error: TESSARO_CMAKE_ARGS could not be split (an unclosed quote?): -DA=\"open\n"


@pytest.fixture
def debian(tmp_path):
    """Stand-ins for dpkg-query (g++ reported missing), apt-get (its arguments
    recorded; failing when asked to) and sudo, ahead of the real ones on PATH."""
    stubs = tmp_path / "bin"
    stubs.mkdir()
    calls = tmp_path / "apt-get.calls"
    scripts = {
        "dpkg-query": 'for last; do :; done\n[ "$last" = g++ ] && echo -n "deinstall ok config-files" '
                      '|| echo -n "install ok installed"\n',
        "apt-get": f'echo "$*" >>{str(calls)!r}\n[ -z "${{APT_FAILS:-}}" ] || {{ echo "E: no such package"; exit 100; }}\n',
        "sudo": 'exec "$@"\n',
    }
    for name, body in scripts.items():
        (stubs / name).write_text("#!/bin/sh\n" + body)
        (stubs / name).chmod(0o755)

    def run(command, *args, **env):
        environment = {"PATH": f"{stubs}{os.pathsep}{os.environ['PATH']}", "TESSARO_MODULES_DIR": str(MODULES_DIR),
                       **env}
        result = subprocess.run([str(ROOT / "tools" / command), *args], capture_output=True, text=True,
                                timeout=300, env=dict(os.environ, **environment))
        recorded = calls.read_text().splitlines() if calls.exists() else []
        return result, recorded
    return run


@pytest.mark.parametrize("command", ["dry-run", "odds", "page"])
def test_a_tool_installs_the_missing_compiler_before_it_runs(debian, command):
    result, apt_calls = debian(command, "--help")
    assert result.returncode == 0, result.stderr
    assert "usage:" in result.stdout
    assert apt_calls == ["update", "install -y g++"]
    assert "==> installing Debian packages: g++\n" in result.stderr


def test_a_tool_stops_when_the_compiler_cannot_be_installed(debian):
    result, apt_calls = debian("dry-run", "--help", APT_FAILS="1")
    assert result.returncode == 1
    assert apt_calls == ["update"]
    assert "E: no such package" in result.stderr and "error: apt-get update failed" in result.stderr
    assert "usage:" not in result.stdout


def test_a_failed_build_is_reported_with_its_log(tmp_path):
    build = tmp_path / "build"
    environment = dict(os.environ, TESSARO_BUILD_DIR=str(build), TESSARO_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=/no/such/g++")
    environment.pop("TESSARO_MODULES_DIR", None)
    result = subprocess.run([str(ROOT / "tools" / "odds"), "--help"], capture_output=True, text=True, timeout=300,
                            env=environment)
    assert result.returncode == 1
    assert "usage:" not in result.stdout
    assert "/no/such/g++" in result.stderr
    assert result.stderr.endswith(f"(the output above is also in {build / 'build.log'})\nerror: the build failed (log above)\n")
    assert "/no/such/g++" in (build / "build.log").read_text()
