"""The stand-in host program frozen with PyInstaller and started as a user
would: the install run into the page it carries, then one live run on the
virtual table."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

from testpaths import FIXTURES_DIR, MODULES_DIR, STANDIN_DIR

pytestmark = pytest.mark.frozen

PAGE_FILES = ("index.html", "scripts.js")
ONE_OF_EACH = "entry=1 fields=1 toggle_call=1 toggle_function=1"
OUTCOME = re.compile(r"outcome: (Won|Lost|Tied|Table Limit) balance=\d+\.\d\d spins=\d+")


def unfrozen_run(tmp_path, *args):
    """host_app.py in this interpreter, on a fresh copy of the page: (page after, printed lines)."""
    folder = tmp_path / "unfrozen"
    shutil.copytree(FIXTURES_DIR / "host_page", folder)
    code = textwrap.dedent(f"""
        import sys
        sys._MEIPASS = {str(folder)!r}
        import host_app
        sys.exit(host_app.main({list(map(str, args))!r}))
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(STANDIN_DIR), str(MODULES_DIR)]))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert (result.returncode, result.stderr) == (0, "")
    return {name: (folder / name).read_bytes().decode() for name in PAGE_FILES}, result.stdout.splitlines()


def test_one_folder_host_started_twice_keeps_one_copy_of_each_block_in_its_folder(
        onedir_host_started_twice, tmp_path):
    installed_once, (_, unfrozen_outcome) = unfrozen_run(tmp_path, "--seed", 7)
    started = onedir_host_started_twice
    for run in started.runs:
        assert (run.returncode, run.stderr) == (0, "")
        page_line, outcome = run.stdout.splitlines()
        assert page_line == f"page: {started.folder} {ONE_OF_EACH}"
        assert outcome == unfrozen_outcome
    assert started.pages == [installed_once, installed_once]


def test_one_file_host_patches_its_unpacked_copy_and_leaves_nothing_behind(frozen_hosts, start_frozen, tmp_path):
    executable = frozen_hosts["onefile"]
    digest = hashlib.sha256(executable.read_bytes()).hexdigest()
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    unpacked = []
    for _ in range(2):
        run = start_frozen(executable, "--seed", 7, tmpdir=tmpdir)
        assert (run.returncode, run.stderr) == (0, "")
        page_line = run.stdout.splitlines()[0]
        match = re.fullmatch(rf"page: ({re.escape(str(tmpdir))}/\S+) {ONE_OF_EACH}", page_line)
        assert match, page_line
        unpacked.append(match[1])
        assert list(tmpdir.iterdir()) == []
    assert unpacked[0] != unpacked[1]
    assert hashlib.sha256(executable.read_bytes()).hexdigest() == digest


@pytest.mark.parametrize("options", [
    ("--seed", 7),
    ("--seed", 2, "--mode", "static", "--extra", "2,3", "--goal", 50, "--loss-limit", 30),
    ("--seed", 5, "--mode", "ftw", "--table-max", 10, "--goal", 100),
    ("--seed", 9, "--extra", "no", "--progression", "1,1,2", "--loss-limit", 10, "--goal", 60),
], ids=["hot", "static", "ftw-table-limit", "hot-fixed-pair-loss-limit"])
def test_frozen_host_plays_the_same_run_as_the_unfrozen_program(frozen_hosts, start_frozen, tmp_path, options):
    _, (_, expected) = unfrozen_run(tmp_path, *options)
    assert OUTCOME.fullmatch(expected)
    run = start_frozen(frozen_hosts["onefile"], *options, tmpdir=tmp_path)
    assert (run.returncode, run.stderr, run.stdout.splitlines()[1]) == (0, "", expected)
