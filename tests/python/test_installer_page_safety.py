"""The host's page survives what a host really does: several starts at once,
a kill in the middle of a write, a disk that fills up, a page file that is no
file at all. Each scenario runs the installer in fresh interpreters.

The rounds are modest here; the full counts run on demand:
    TESSARO_RACE_ROUNDS=50 TESSARO_KILL_TRIALS=200 tools/test tests/python/test_installer_page_safety.py
"""
import os
import random
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from test_installer_install import (HOST_PAGE, SCRIPT_WITHOUT_FIELDS, fixture_lines, host_folder, installed_page,
                                    installed_script, on_disk)
from testpaths import MODULES_DIR, ROOT

RACE_ROUNDS = int(os.environ.get("TESSARO_RACE_ROUNDS", "3"))
KILL_TRIALS = int(os.environ.get("TESSARO_KILL_TRIALS", "12"))
UNINSTALL_KILL_TRIALS = int(os.environ.get("TESSARO_KILL_TRIALS", "4"))  # two tool runs each
FILES = ("index.html", "scripts.js")
ORIGINAL = {name: (HOST_PAGE / name).read_bytes() for name in FILES}
INSTALLED = {"index.html": on_disk(installed_page(fixture_lines("index.html"))),
             "scripts.js": on_disk(installed_script(fixture_lines("scripts.js")))}

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="POSIX processes, signals and FIFOs")


def contents(folder):
    return {name: (folder / name).read_bytes() for name in FILES}


def python(code, *, env=None, timeout=60):
    environment = dict(os.environ, PYTHONPATH=str(MODULES_DIR), **(env or {}))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=environment, timeout=timeout)


def import_installer(folder, *, env=None):
    return python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Tessaro_Dozens", env=env)


# --- several starts at once -------------------------------------------------------

STARTER = """
    import sys, time
    start_at = {start_at!r}
    while time.time() < start_at:
        pass
    sys._MEIPASS = {folder!r}
    import Add_strategy_Tessaro_Dozens
"""


def start_at_once(folder, processes):
    start_at = time.time() + 0.5 + 0.1 * processes
    code = textwrap.dedent(STARTER.format(start_at=start_at, folder=str(folder)))
    environment = dict(os.environ, PYTHONPATH=str(MODULES_DIR))
    children = [subprocess.Popen([sys.executable, "-c", code], env=environment, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(processes)]
    return [(child.communicate(timeout=60), child.returncode) for child in children]


@pytest.mark.parametrize("processes", [2, 4, 8])
def test_installs_started_at_the_same_instant_leave_one_install(tmp_path, processes):
    for round_ in range(RACE_ROUNDS):
        folder = host_folder(tmp_path / f"round{round_}")
        assert start_at_once(folder, processes) == [(("", ""), 0)] * processes
        assert contents(folder) == INSTALLED, f"round {round_}"
        assert sorted(os.listdir(folder)) == ["index.html", "index.html.lock", "scripts.js"]


def test_a_start_that_cannot_have_the_lock_leaves_the_page_and_says_why(tmp_path):
    folder = host_folder(tmp_path / "host")
    holder = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        import fcntl, sys, time
        with open({str(folder / 'index.html.lock')!r}, "w") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            print("held", flush=True)
            time.sleep(60)
    """)], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        result = import_installer(folder)
    finally:
        holder.kill()
        holder.wait()
    assert result.returncode == 0, result.stderr
    lock = str(folder / "index.html.lock")
    assert result.stdout == f"The page was left as it is: another install run has held {lock!r} for 10 seconds.\n"
    assert contents(folder) == ORIGINAL


# --- a kill at a random byte of a page write ------------------------------------------

# write() that lets `SHIM_KILL_AFTER_BYTES` bytes through to regular files
# whose path contains `SHIM_FILES`, then SIGKILLs the process in the middle
# of the write; or, with SHIM_FAIL set, fails those writes with ENOSPC.
SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static ssize_t (*real_write)(int, const void*, size_t);
static long long budget = -1;
static const char* files;
static int fail;

__attribute__((constructor)) static void set_up(void) {
    real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* bytes = getenv("SHIM_KILL_AFTER_BYTES");
    if (bytes) budget = atoll(bytes);
    files = getenv("SHIM_FILES");
    fail = getenv("SHIM_FAIL") != NULL;
}

static int watched(int fd) {
    struct stat status;
    if (!files || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return 0;
    path[length] = 0;
    return strstr(path, files) != NULL;
}

ssize_t write(int fd, const void* data, size_t size) {
    if (watched(fd)) {
        if (fail) {
            errno = ENOSPC;
            return -1;
        }
        if (budget >= 0 && (long long)size >= budget) {
            if (budget > 0) real_write(fd, data, (size_t)budget);
            kill(getpid(), SIGKILL);
        }
        if (budget >= 0) budget -= (long long)size;
    }
    return real_write(fd, data, size);
}
"""


@pytest.fixture(scope="session")
def write_shim(tmp_path_factory):
    folder = tmp_path_factory.mktemp("shim")
    (folder / "shim.c").write_text(SHIM)
    compiler = os.environ.get("CC", "cc")
    built = subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", str(folder / "shim.so"),
                            str(folder / "shim.c"), "-ldl"], capture_output=True, text=True)
    if built.returncode != 0:
        pytest.skip(f"no C compiler for the write shim: {built.stderr}")
    return folder / "shim.so"


def preloaded(shim):
    """The shim after what is preloaded already (a sanitizer's runtime comes first)."""
    return " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(shim)]))


def killed_at(shim, byte, files):
    return {"LD_PRELOAD": preloaded(shim), "SHIM_KILL_AFTER_BYTES": str(byte), "SHIM_FILES": str(files)}


def trials(count, body):
    """Runs body(trial, rng) for each trial, several at a time."""
    with ThreadPoolExecutor(8) as pool:
        for outcome in pool.map(lambda trial: body(trial, random.Random(trial)), range(count)):
            assert outcome is None


def test_a_kill_during_the_install_leaves_whole_files_and_the_next_start_completes_it(tmp_path, write_shim):
    written = sum(map(len, INSTALLED.values()))

    def trial(number, rng):
        folder = host_folder(tmp_path / f"trial{number}")
        byte = rng.randrange(written)
        import_installer(folder, env=killed_at(write_shim, byte, folder))
        after = contents(folder)
        for name in FILES:
            assert after[name] in (ORIGINAL[name], INSTALLED[name]), (byte, name)
        if after["scripts.js"] == INSTALLED["scripts.js"]:
            assert after["index.html"] == INSTALLED["index.html"], byte

        result = import_installer(folder)
        assert (result.returncode, result.stdout) == (0, ""), result.stderr
        assert contents(folder) == INSTALLED, byte
        assert sorted(os.listdir(folder)) == ["index.html", "index.html.lock", "scripts.js"], byte

    trials(KILL_TRIALS, trial)


REMOVE = """
    import contextlib, io, sys
    sys._MEIPASS = {empty!r}
    with contextlib.redirect_stdout(io.StringIO()):
        import Add_strategy_Tessaro_Dozens as m
    m.delete_blocks_from_js_file({path!r}, ["function toggleTessaroDozensOptions()"])
"""


def test_a_kill_during_a_removal_leaves_the_old_or_the_new_file(tmp_path, write_shim):
    (tmp_path / "empty").mkdir()
    reference = tmp_path / "reference" / "scripts.js"
    reference.parent.mkdir()
    reference.write_bytes(INSTALLED["scripts.js"])
    code = REMOVE.format(empty=str(tmp_path / "empty"), path=str(reference))
    assert python(code).returncode == 0
    removed = reference.read_bytes()
    assert removed != INSTALLED["scripts.js"]

    def trial(number, rng):
        script = tmp_path / f"trial{number}" / "scripts.js"
        script.parent.mkdir()
        script.write_bytes(INSTALLED["scripts.js"])
        byte = rng.randrange(len(removed))
        python(REMOVE.format(empty=str(tmp_path / "empty"), path=str(script)),
               env=killed_at(write_shim, byte, script.parent))
        assert script.read_bytes() in (INSTALLED["scripts.js"], removed), byte

    trials(KILL_TRIALS, trial)


def page_tool(command, folder, env=None):
    environment = dict(os.environ, TESSARO_MODULES_DIR=str(MODULES_DIR), **(env or {}))
    return subprocess.run([sys.executable, "-m", "tessaro_tools.page", command, str(folder)],
                          capture_output=True, text=True, env=environment, timeout=120)


def test_a_kill_during_the_page_tools_uninstall_leaves_a_page_that_works(tmp_path, write_shim):
    def trial(number, rng):
        folder = host_folder(tmp_path / f"trial{number}")
        for name in FILES:
            (folder / name).write_bytes(INSTALLED[name])
        byte = rng.randrange(sum(map(len, ORIGINAL.values())))
        page_tool("uninstall", folder, env=killed_at(write_shim, byte, folder))
        after = contents(folder)
        for name in FILES:
            assert after[name] in (ORIGINAL[name], INSTALLED[name]), (byte, name)
        # The script goes first: a toggle function never outlives its fields.
        if after["index.html"] == ORIGINAL["index.html"]:
            assert after["scripts.js"] == ORIGINAL["scripts.js"], byte

        finished = page_tool("uninstall", folder)
        assert finished.returncode == 0, finished.stderr
        assert contents(folder) == ORIGINAL, byte

    trials(UNINSTALL_KILL_TRIALS, trial)


# --- half an install --------------------------------------------------------------

def test_a_page_that_cannot_be_written_leaves_the_script_as_it_was(tmp_path, write_shim):
    full_disk = {"LD_PRELOAD": preloaded(write_shim), "SHIM_FILES": ".index.html.tmp-", "SHIM_FAIL": "1"}
    folder = host_folder(tmp_path / "host")
    result = import_installer(folder, env=full_disk)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["An error occurred: [Errno 28] No space left on device"] * 2 + [
        SCRIPT_WITHOUT_FIELDS]
    assert contents(folder) == ORIGINAL

    tool = page_tool("install", folder, env=full_disk)
    assert tool.returncode == 1
    assert "No space left on device" in tool.stdout + tool.stderr and "nothing was changed" in tool.stderr
    assert contents(folder) == ORIGINAL
    assert sorted(os.listdir(folder)) == ["index.html", "index.html.lock", "scripts.js"]


def test_a_script_whose_toggle_function_has_no_anchor_keeps_its_toggle_call_out(tmp_path):
    folder = host_folder(tmp_path / "host",
                         edit_script=lambda text: text.replace('velmarNumInput.value = "";', "velmarNumInput.reset();"))
    result = import_installer(folder)
    assert result.stdout.splitlines() == [
        """Target line 'velmarNumInput.value = "";' not found in file. Code not added.""",
        "Code not added to scripts.js: the toggle call would stand without the toggle function."]
    assert (folder / "index.html").read_bytes() == INSTALLED["index.html"]
    assert b"toggleTessaroDozensOptions" not in (folder / "scripts.js").read_bytes()


# --- page files that are no files ---------------------------------------------------

def fifo(path):
    os.mkfifo(path)


def zero_device(path):
    path.symlink_to("/dev/zero")


def folder_instead(path):
    path.mkdir()


def too_large(path):
    with open(path, "wb") as file:  # sparse: nothing is written
        file.truncate(100 * 1024 * 1024)


@pytest.mark.parametrize("make, message", [
    (fifo, "is a FIFO, not a regular file"),
    (zero_device, "is a character device, not a regular file"),
    (folder_instead, "[Errno 21] Is a directory"),
    (too_large, "is 104857600 bytes, more than the 67108864 bytes a page file may have"),
])
def test_a_page_file_that_is_no_page_is_refused_at_once(tmp_path, make, message):
    folder = host_folder(tmp_path / "host", page=False)
    make(folder / "index.html")
    result = import_installer(folder)  # a FIFO would block it for good; a device would fill the memory
    assert result.returncode == 0, result.stderr
    page = str(folder / "index.html")
    lines = result.stdout.splitlines()
    assert len(lines) == 3 and lines[2] == SCRIPT_WITHOUT_FIELDS
    assert lines[0] == lines[1] and lines[0].startswith("An error occurred: ") and message in lines[0]
    assert page in lines[0] or repr(page) in lines[0]
    assert (folder / "scripts.js").read_bytes() == ORIGINAL["scripts.js"]
