"""What a user meets on a wrong command or a setting that cannot mean anything:
one line on stderr and exit status 2 (usage) or 1 (could not be done), never a
traceback; a warning, not silence, before a run that cannot bet."""
import json
import os
import signal
import subprocess
import sys
import tomllib

import pytest

from testpaths import MODULES_DIR, ROOT, STANDIN_DIR

from tessaro_tools.dry_run import main as dry_run


def run_tool(script, *args, cwd):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(MODULES_DIR), str(STANDIN_DIR)]), MPLBACKEND="Agg")
    return subprocess.run([sys.executable, "-m", TOOL_PACKAGES[script], *args], capture_output=True, text=True,
                          env=env, cwd=cwd, timeout=300)


TOOL_PACKAGES = {"dry_run.py": "tessaro_tools.dry_run", "odds.py": "tessaro_tools.odds",
                 "page.py": "tessaro_tools.page"}


# (tool, arguments, exit status, first words on stderr); FILE is a plain file, BINARY a PNG,
# LONG one long line with a bad result in it.
BAD_COMMANDS = [
    ("dry_run.py", ["--balance", "1e308"], 2, "error: argument --balance: '1e308' is not below 1e9"),
    ("dry_run.py", ["--balance", "1e400"], 2, "error: argument --balance: '1e400' is not below 1e9"),
    ("dry_run.py", ["--table-max", "1e400"], 2, "error: argument --table-max: '1e400' is not below 1e9"),
    ("dry_run.py", ["--balance", "1e18"], 2, "error: argument --balance: '1e18' is not below 1e9"),
    ("dry_run.py", ["--goal", "nan"], 2, "error: argument --goal: 'nan' is not a finite amount"),
    ("dry_run.py", ["--progression", "1,inf"], 2, "error: argument --progression: '1,inf' is not a list"),
    ("dry_run.py", ["--replay-run", "3"], 2, "error: --replay-run N plays run N of a seeded batch"),
    ("dry_run.py", ["--out", "FILE"], 1, "error: cannot write to the output folder"),
    ("dry_run.py", ["--out", "FILE/below"], 1, "error: cannot write to the output folder"),
    ("dry_run.py", ["--replay", "MISSING"], 1, "error: cannot read"),
    ("dry_run.py", ["--replay", "BINARY"], 1, "error: BINARY is not a text file of results"),
    ("dry_run.py", ["--replay", "LONG"], 1, "error: LONG line 2: '" + "seven" * 8 + "'... is not a result"),
    ("dry_run.py", ["--replay", "."], 1, "error: cannot read .: Is a directory"),
    ("dry_run.py", ["--out", "MISSING/runs"], 1,
     "error: cannot write to the output folder MISSING/runs: its parent folder MISSING does not exist"),
    ("dry_run.py", ["--seed", str(2**64)], 2, f"error: argument --seed: '{2**64}' is above 2**64 - 1, the largest"),
    ("dry_run.py", ["--jobs", "0"], 2, "error: argument --jobs: '0' is not at least 1"),
    ("dry_run.py", ["--wheel", "double-zero", "--replay", "ZEROS"], 1, "error: ZEROS line 2: '000' is not a result "
     "0 to 36 or 00"),
    ("odds.py", ["--seed", "-1", "--simulate", "10"], 2, "error: argument --seed: '-1' is negative"),
    ("odds.py", ["--seed", "99999999999999999999999"], 2, "error: argument --seed: '99999999999999999999999' is above"),
    ("odds.py", ["--simulate", "99999999999999999999999"], 2, "error: argument --simulate: "),
    ("odds.py", ["--grid", "0"], 2, "error: argument --grid: '0' is not at least 1"),
    ("odds.py", ["--wheel", "triple-zero"], 2, "error: argument --wheel: invalid choice: 'triple-zero' (choose from"),
    ("odds.py", ["--sweep", "--out", "FILE"], 1, "error: cannot write to the output folder"),
    ("odds.py", ["--report", "."], 1, "error: cannot write .: it is a folder"),
    ("odds.py", ["--report", "MISSING/odds.html"], 1,
     "error: cannot write MISSING/odds.html: the folder MISSING does not exist"),
    ("odds.py", ["--sweep", "--out", "MISSING/odds"], 1, "error: cannot write to the output folder MISSING/odds: "),
    ("odds.py", ["--base-unit", "0.01", "--balance", "10000", "--goal", "1000"], 1, "error: the state space"),
    ("odds.py", ["--best", ""], 2, "error: argument --best: '' is not a list of base units such as 0.5,1,2: '' is"),
    ("odds.py", ["--best", "1,-2"], 2, "error: argument --best: '1,-2' is not a list of base units such as 0.5,1,2"),
    ("odds.py", ["--best", "1,nan"], 2, "error: argument --best: '1,nan' is not a list of base units"),
    ("odds.py", ["--best", ",".join(["1"] * 101)], 2, "error: argument --best: '1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"),
    ("odds.py", ["--best", "1,0.004"], 2, "error: --best: the base unit 0.004 with the multiplier 1 stakes less"),
]


@pytest.mark.parametrize("script, args, status, first_words", BAD_COMMANDS)
def test_a_bad_command_is_one_line_and_a_status(tmp_path, script, args, status, first_words):
    (tmp_path / "FILE").write_text("")
    (tmp_path / "BINARY").write_bytes(b"\x89PNG\r\n\x1a\n\x00\xff\xfe\xfd")
    (tmp_path / "LONG").write_text("5;7\n" + "seven" * 10**5 + "\n")
    (tmp_path / "ZEROS").write_text("00\n000\n")
    done = run_tool(script, *args, cwd=tmp_path)
    assert (done.returncode, done.stderr.count("\n")) == (status, 1), done.stderr
    assert done.stderr.startswith(first_words), done.stderr
    assert len(done.stderr) < 300 and "Traceback" not in done.stdout
    assert not (tmp_path / "MISSING").exists()


@pytest.mark.parametrize("script, args, status", [
    ("dry_run.py", ["--runs", "0"], 2),
    ("dry_run.py", ["--replay", "MISSING"], 1),
    ("odds.py", ["--grid", "0"], 2),
    ("odds.py", ["--base-unit", "0.01", "--balance", "10000", "--goal", "1000"], 1),
])
def test_a_refused_json_command_answers_in_json_beside_its_line(tmp_path, script, args, status):
    done = run_tool(script, "--json", *args, cwd=tmp_path)
    assert (done.returncode, done.stderr.count("\n")) == (status, 1)
    assert json.loads(done.stdout) == {"error": done.stderr.removeprefix("error: ").rstrip("\n"), "status": status}


@pytest.mark.parametrize("script", TOOL_PACKAGES)
def test_each_tool_gives_the_projects_version(tmp_path, script):
    with open(ROOT / "pyproject.toml", "rb") as file:
        version = tomllib.load(file)["project"]["version"]
    done = run_tool(script, "--version", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, f"tools/{script.removesuffix('.py').replace('_', '-')} {version}\n")


@pytest.mark.parametrize("script, args", [
    ("dry_run.py", ["--out", "out"]),
    ("dry_run.py", ["--runs", "2", "--out", "out"]),
    ("odds.py", ["--simulate", "10"]),
])
def test_the_largest_seed_is_taken(tmp_path, script, args):
    done = run_tool(script, "--seed", str(2**64 - 1), *args, cwd=tmp_path)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("args, warning", [
    (["--loss-limit", "0.001"], "no bet is possible: the first bet, 1.00 on each of two dozens, would take"),
    (["--base-unit", "1000", "--balance", "1000"], "no bet is possible: the first bet, 1000.00 on each"),
    (["--table-max", "0.001"], "no bet is possible: the first stake on each dozen, 1.00, is above the table"),
    (["--goal", "0.004"], "the goal +0.004 rounds to 0.00: the run is at its goal before any bet"),
    (["--goal", "0.006"], "the goal +0.006 is below a cent: the run plays for +0.01"),
])
def test_settings_that_cannot_mean_anything_are_warned_before_the_run(capsys, tmp_path, args, warning):
    assert dry_run.main([*args, "--seed", "1", "--out", str(tmp_path)]) == 0
    assert f"warning: {warning}" in capsys.readouterr().err.splitlines()[0]


def test_ctrl_c_during_a_fifo_replay_is_one_line(tmp_path):
    fifo = tmp_path / "spins"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(MODULES_DIR), str(STANDIN_DIR)]))
    # The child sets its own Ctrl-C handler: one started with SIGINT ignored
    # (from a script's background job) would keep it ignored.
    start = ("import runpy, signal; signal.signal(signal.SIGINT, signal.default_int_handler);"
             " runpy.run_module('tessaro_tools.dry_run', run_name='__main__', alter_sys=True)")
    child = subprocess.Popen([sys.executable, "-c", start, "--replay", str(fifo), "--out", str(tmp_path / "out")],
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        # Opening a FIFO with no writer blocks until Ctrl-C; wait until the child is there.
        for _ in range(200):
            if (tmp_path / "out").exists():
                break
            subprocess.run(["sleep", "0.05"])
        subprocess.run(["sleep", "0.3"])
        child.send_signal(2)
        _, err = child.communicate(timeout=30)
    finally:
        child.kill()
        child.wait()
    assert (child.returncode, err) == (130, "interrupted\n")


def test_ctrl_c_during_a_batch_on_several_processes_summarises_what_was_played(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(MODULES_DIR), str(STANDIN_DIR)]), MPLBACKEND="Agg")
    # A terminal's Ctrl-C reaches its whole process group: the batch's process and its workers.
    child = subprocess.Popen([sys.executable, "-m", "tessaro_tools.dry_run", "--runs", "10000000", "--jobs", "2",
                              "--seed", "3", "--out", str(tmp_path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env, start_new_session=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        subprocess.run(["sleep", "3"])
        os.killpg(child.pid, signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 130 and "Traceback" not in err
    assert "interrupted: " in out and " of 10000000 runs played" in out or "interrupted before the first run" in out
    for _ in range(100):      # no worker is left behind
        try:
            os.killpg(child.pid, 0)
        except ProcessLookupError:
            break
        subprocess.run(["sleep", "0.1"])
    else:
        pytest.fail("processes of the batch were still running 10 s after it ended")
