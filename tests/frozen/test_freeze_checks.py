"""standin/freeze_host.py refuses what cannot make a working executable, and
reports an executable as built only after it has run."""
import importlib.machinery
import shutil
import subprocess
import sys

import pytest

from testpaths import FIXTURES_DIR, MODULES_DIR, ROOT, STANDIN_DIR

import freeze_host

SUFFIX = importlib.machinery.EXTENSION_SUFFIXES[0]


def module_file(name):
    return MODULES_DIR / f"{name}{SUFFIX}"


def freeze_command(*args, env=None):
    return subprocess.run([sys.executable, str(STANDIN_DIR / "freeze_host.py"), *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=60)


@pytest.mark.parametrize("present, missing", [
    (None, ["Add_strategy_Tessaro_Dozens", "Tessaro_Dozens"]),           # no folder at all
    ([], ["Add_strategy_Tessaro_Dozens", "Tessaro_Dozens"]),
    (["Tessaro_Dozens"], ["Add_strategy_Tessaro_Dozens"]),
    (["Add_strategy_Tessaro_Dozens"], ["Tessaro_Dozens"]),
    (["tessaro_odds"], ["Add_strategy_Tessaro_Dozens", "Tessaro_Dozens"]),
], ids=["no-folder", "empty", "no-installer", "no-strategy", "only-odds"])
def test_a_folder_without_the_modules_is_refused_in_one_line_before_pyinstaller(tmp_path, present, missing):
    modules = tmp_path / "modules"
    if present is not None:
        modules.mkdir()
        for name in present:
            shutil.copy(module_file(name), modules)
    out = tmp_path / "out"
    result = freeze_command("onedir", "--modules", modules, "--out", out)
    assert (result.returncode, result.stdout) == (1, "")
    (line,) = result.stderr.splitlines()
    assert str(modules) in line and all(f"{name}{SUFFIX}" in line for name in missing), line
    assert not out.exists()


def test_modules_built_for_another_runtime_do_not_count(tmp_path):
    for name in freeze_host.MODULES:
        (tmp_path / f"{name}.cpython-311-x86_64-linux-gnu.so").write_bytes(module_file(name).read_bytes())
    assert freeze_host.missing_modules(tmp_path) == list(freeze_host.MODULES)


@pytest.mark.parametrize("environ, expected", [
    ({}, ROOT / "build-dry-run" / "modules"),                              # where tools/dry-run builds
    ({"TESSARO_BUILD_DIR": "/b"}, "/b/modules"),                           # ... or builds when told
    ({"TESSARO_BUILD_DIR": "/b", "TESSARO_MODULES_DIR": "/m"}, "/m"),
])
def test_the_default_modules_folder_is_the_main_jobs(environ, expected):
    assert freeze_host.default_modules_dir(environ) == type(ROOT)(expected)


@pytest.mark.frozen
def test_the_check_run_leaves_the_one_folder_bundle_as_shipped(frozen_hosts):
    bundle = frozen_hosts["onedir"].parent
    for name in ("index.html", "scripts.js"):
        assert (bundle / name).read_bytes() == (FIXTURES_DIR / "host_page" / name).read_bytes()


@pytest.mark.frozen
def test_a_bundle_that_cannot_import_its_modules_is_not_reported_as_built(tmp_path):
    # A module file that is a valid library but not the module: PyInstaller
    # carries it, and only starting the executable finds it broken.
    modules = tmp_path / "modules"
    modules.mkdir()
    shutil.copy(module_file("Add_strategy_Tessaro_Dozens"), modules)
    shutil.copy(module_file("tessaro_odds"), modules / f"Tessaro_Dozens{SUFFIX}")
    result = freeze_command("onedir", "--modules", modules, "--out", tmp_path / "out")
    assert (result.returncode, result.stdout) == (1, "")
    (line,) = result.stderr.splitlines()
    assert "check run failed" in line and "ImportError" in line, line
