"""The host's page survives what a host really does: several starts at once,
a kill in the middle of a write, a disk that fills up, memory that runs out,
another program editing the page meanwhile, a page file that is no file at
all, files in the page's folder that are not ours. Each scenario runs the
installer in fresh interpreters.

The rounds are modest here; the full counts run on demand (every allocation of
an install run failed in turn with TESSARO_ALLOCATION_FAILURES=all):
    TESSARO_RACE_ROUNDS=50 TESSARO_KILL_TRIALS=200 TESSARO_ALLOCATION_FAILURES=all \
        tools/test tests/python/test_installer_page_safety.py
"""
import contextlib
import os
import random
import signal
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from failing_malloc import CHILD_PRELUDE, environment, failing_malloc, sample, shim_counts  # noqa: F401 (a fixture)
from test_installer_install import (BLOCKS, HOST_PAGE, SCRIPT_WITHOUT_FIELDS, fixture_lines, host_folder,
                                    installed_page, installed_script, module_file, on_disk)
from testpaths import MODULES_DIR, ROOT

RACE_ROUNDS = int(os.environ.get("TESSARO_RACE_ROUNDS", "3"))
KILL_TRIALS = int(os.environ.get("TESSARO_KILL_TRIALS", "12"))
UNINSTALL_KILL_TRIALS = int(os.environ.get("TESSARO_KILL_TRIALS", "4"))  # two tool runs each
# Allocations failed, each in a run of its own, per page: a sample, or "all".
ALLOCATION_FAILURES = os.environ.get("TESSARO_ALLOCATION_FAILURES", "40")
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


@pytest.fixture
def children():
    """Starts children that are ended with the test, also when it fails."""
    started = []

    def start(*args, **kwargs):
        child = subprocess.Popen(*args, **kwargs)
        started.append(child)
        return child

    yield start
    for child in started:
        if child.poll() is None:
            child.kill()
        child.wait()


# --- several starts at once -------------------------------------------------------

STARTER = """
    import sys, time
    start_at = {start_at!r}
    while time.time() < start_at:
        pass
    sys._MEIPASS = {folder!r}
    import Add_strategy_Tessaro_Dozens
"""


def start_at_once(children, folder, processes):
    start_at = time.time() + 0.5 + 0.1 * processes
    code = textwrap.dedent(STARTER.format(start_at=start_at, folder=str(folder)))
    environment = dict(os.environ, PYTHONPATH=str(MODULES_DIR))
    started = [children([sys.executable, "-c", code], env=environment, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True) for _ in range(processes)]
    return [(child.communicate(timeout=60), child.returncode) for child in started]


@pytest.mark.parametrize("processes", [2, 4, 8])
def test_installs_started_at_the_same_instant_leave_one_install(tmp_path, children, processes):
    for round_ in range(RACE_ROUNDS):
        folder = host_folder(tmp_path / f"round{round_}")
        assert start_at_once(children, folder, processes) == [(("", ""), 0)] * processes
        assert contents(folder) == INSTALLED, f"round {round_}"
        assert sorted(os.listdir(folder)) == ["index.html", "index.html.lock", "scripts.js"]


def hold_the_lock(children, folder):
    """A process holding the install run's lock on the folder until the test ends."""
    holder = children([sys.executable, "-c", textwrap.dedent(f"""
        import fcntl, sys, time
        with open({str(folder / 'index.html.lock')!r}, "w") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            print("held", flush=True)
            time.sleep(60)
    """)], stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\n"
    return holder


def test_a_start_that_cannot_have_the_lock_leaves_the_page_and_says_why(tmp_path, children):
    folder = host_folder(tmp_path / "host")
    hold_the_lock(children, folder)
    result = import_installer(folder)
    assert result.returncode == 0, result.stderr
    lock = str(folder / "index.html.lock")
    assert result.stdout == f"The page was left as it is: another install run has held {lock!r} for 10 seconds.\n"
    assert contents(folder) == ORIGINAL


def test_ctrl_c_ends_the_wait_for_the_lock_and_leaves_the_page(tmp_path, children):
    folder = host_folder(tmp_path / "host")
    hold_the_lock(children, folder)
    # The child sets its own handler: one started with SIGINT ignored keeps it ignored.
    waiter = children([sys.executable, "-c", textwrap.dedent(f"""
        import signal, sys, time
        signal.signal(signal.SIGINT, signal.default_int_handler)
        sys._MEIPASS = {str(folder)!r}
        print("importing", flush=True)
        try:
            import Add_strategy_Tessaro_Dozens
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
    """)], stdout=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONPATH=str(MODULES_DIR)))
    assert waiter.stdout.readline() == "importing\n"
    time.sleep(0.5)  # into the wait
    sent = time.monotonic()
    waiter.send_signal(signal.SIGINT)
    word, at = waiter.stdout.readline().split()
    assert word == "interrupted"
    assert float(at) - sent < 2, "the wait went on"  # its figure: bench/page_write_bench.py
    assert waiter.wait(timeout=30) == 0
    assert contents(folder) == ORIGINAL


# --- a kill at a random byte of a page write ------------------------------------------

# write() that lets `SHIM_KILL_AFTER_BYTES` bytes through to regular files
# whose path contains `SHIM_FILES`, then SIGKILLs the process in the middle
# of the write; or, with SHIM_FAIL set, fails those writes with ENOSPC; or,
# with SHIM_PAUSES naming a folder, holds the first write into each such file
# (a writer that has read and edited its page and is writing its temporary
# file): the N-th time it makes "paused-N" there and waits for "go-N".
SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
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
static const char* pauses;
static int paused;

__attribute__((constructor)) static void set_up(void) {
    real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* bytes = getenv("SHIM_KILL_AFTER_BYTES");
    if (bytes) budget = atoll(bytes);
    files = getenv("SHIM_FILES");
    fail = getenv("SHIM_FAIL") != NULL;
    pauses = getenv("SHIM_PAUSES");
}

static void pause_here(void) {
    char flag[4096];
    snprintf(flag, sizeof flag, "%s/paused-%d", pauses, ++paused);
    close(open(flag, O_WRONLY | O_CREAT, 0644));
    snprintf(flag, sizeof flag, "%s/go-%d", pauses, paused);
    while (access(flag, F_OK) != 0) usleep(1000);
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
        if (pauses && lseek(fd, 0, SEEK_CUR) == 0) pause_here();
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


# --- another writer at the same time ------------------------------------------------

class Pauses:
    """The write shim's pauses of one child: wait for the N-th, let it go on."""

    def __init__(self, folder, child):
        self.folder, self.child = folder, child
        folder.mkdir()

    def reached(self, number, timeout=60):
        deadline = time.monotonic() + timeout
        while not (self.folder / f"paused-{number}").exists():
            assert self.child.poll() is None, self.child.communicate()
            assert time.monotonic() < deadline, f"pause {number} never came"
            time.sleep(0.005)

    def go(self, *numbers):
        for number in numbers:
            (self.folder / f"go-{number}").touch()


def paused_child(children, shim, pauses, files, code):
    env = dict(os.environ, PYTHONPATH=str(MODULES_DIR), LD_PRELOAD=preloaded(shim), SHIM_FILES=files,
               SHIM_PAUSES=str(pauses))
    child = children([sys.executable, "-c", textwrap.dedent(code)], env=env, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, text=True)
    return Pauses(pauses, child)


USER_LINE = "<!-- a user's own line -->"
INSERT_A_LINE = """
    import contextlib, io
    with contextlib.redirect_stdout(io.StringIO()):  # its install run, on an empty folder
        import Add_strategy_Tessaro_Dozens as m
    m.add_code_after_line({page!r}, "\\n" + {line!r} + "\\n", "<head>")
"""


def test_a_direct_insertion_racing_a_start_keeps_its_insertion_and_its_temporary(tmp_path, children, write_shim):
    folder = host_folder(tmp_path / "host")
    (tmp_path / "empty").mkdir()
    code = f"import sys; sys._MEIPASS = {str(tmp_path / 'empty')!r}\n" + textwrap.dedent(
        INSERT_A_LINE.format(page=str(folder / "index.html"), line=USER_LINE))
    inserting = paused_child(children, write_shim, tmp_path / "pauses", ".index.html.tmp-", code)
    inserting.reached(1)  # read, edited, its temporary file made
    (temporary,) = [name for name in os.listdir(folder) if name.startswith(".index.html.tmp-")]
    assert temporary.startswith(f".index.html.tmp-{inserting.child.pid}-")

    started = import_installer(folder)  # takes the lock, which the direct insertion does not
    assert (started.returncode, started.stdout) == (0, ""), started.stderr
    assert temporary in os.listdir(folder), "a live writer's temporary file was removed"
    inserting.go(1, 2)
    assert inserting.child.communicate(timeout=60) == ("", "")

    page = (folder / "index.html").read_text()
    assert page.count(USER_LINE) == 1 and page.count(BLOCKS["code1"]) == page.count(BLOCKS["code2"]) == 1
    assert page.replace(USER_LINE + "\n", "", 1) == INSTALLED["index.html"].decode()
    assert sorted(os.listdir(folder)) == ["index.html", "index.html.lock", "scripts.js"]


def edit_in_place(page, mark):
    with open(page, "a") as file:
        file.write(mark)


def edit_by_rename(page, mark):
    edited = page.with_name("edited")
    edited.write_bytes(page.read_bytes() + mark.encode())
    os.replace(edited, page)


@pytest.mark.parametrize("edit", [edit_in_place, edit_by_rename])
@pytest.mark.parametrize("edits", [1, 3])
def test_an_edit_another_program_makes_while_a_start_edits_is_kept(tmp_path, children, write_shim, edit, edits):
    """A start that finds the page changed before its rename reads it again and
    edits again; after three times it leaves the page as the other program made it."""
    folder = host_folder(tmp_path / "host")
    page = folder / "index.html"
    code = f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Tessaro_Dozens"
    start = paused_child(children, write_shim, tmp_path / "pauses", ".index.html.tmp-", code)
    marks = [f"<!-- edited meanwhile, {n} -->\n" for n in range(1, edits + 1)]
    for number, mark in enumerate(marks, 1):
        start.reached(number)
        edit(page, mark)
        start.go(number)
    start.go(*range(edits + 1, 5))
    out, err = start.child.communicate(timeout=60)
    assert start.child.returncode == 0, err

    edited = ORIGINAL["index.html"] + "".join(marks).encode()
    if edits == 1:
        assert out == ""
        assert contents(folder) == {"index.html": INSTALLED["index.html"] + marks[0].encode(),
                                    "scripts.js": INSTALLED["scripts.js"]}
    else:
        gave_up = (f"An error occurred: {str(page)!r} was changed by another program while it was being edited, "
                   "3 times in a row; it was left as that program wrote it")
        assert out.splitlines() == [gave_up] * 2 + [SCRIPT_WITHOUT_FIELDS]
        assert contents(folder) == {"index.html": edited, "scripts.js": ORIGINAL["scripts.js"]}


# --- files in the page's folder that are not ours -----------------------------------

def not_ours(folder, gone_writer):
    """What a user or another program keeps beside the page, named like temporary files."""
    (folder / ".index.html.tmp-keepme").write_text("the user's")
    (folder / ".scripts.js.tmp-notes1").write_text("the user's")
    (folder / f".index.html.tmp-{gone_writer}-folder").mkdir()
    (folder / f".index.html.tmp-{gone_writer}-link00").symlink_to(folder / "kept")
    (folder / "kept").write_text("a link's target")
    return sorted(os.listdir(folder))


def ended_process():
    child = subprocess.Popen([sys.executable, "-c", "pass"])
    child.wait()
    return child.pid


@pytest.mark.parametrize("run", ["start", "page tool"])
def test_only_temporary_files_of_ended_writers_are_removed(tmp_path, run):
    folder = host_folder(tmp_path / "host")
    gone_writer = ended_process()
    kept = not_ours(folder, gone_writer)
    (folder / f".index.html.tmp-{gone_writer}-a1B2c3").write_text("left by a killed writer")
    result = import_installer(folder) if run == "start" else page_tool("install", folder)
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(folder)) == sorted({*kept, "index.html.lock"})
    assert contents(folder) == INSTALLED
    assert (folder / "kept").read_text() == "a link's target"


# --- the lock file ----------------------------------------------------------------

def dangling_link(lock, planted):
    lock.symlink_to(planted)


def fifo_lock(lock, planted):
    os.mkfifo(lock)


@pytest.mark.parametrize("make, kind", [(dangling_link, "a symbolic link"), (fifo_lock, "a FIFO")])
def test_a_lock_file_that_is_no_file_leaves_the_page_and_makes_nothing(tmp_path, make, kind):
    folder = host_folder(tmp_path / "host")
    lock, planted = folder / "index.html.lock", tmp_path / "planted"
    make(lock, planted)
    result = import_installer(folder)
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"The page was left as it is: {str(lock)!r} is {kind}, not a regular file.\n"
    tool = page_tool("install", folder)
    assert tool.returncode == 1
    assert tool.stderr == f"install: nothing was changed: {str(lock)!r} is {kind}, not a regular file\n"
    assert contents(folder) == ORIGINAL
    assert not planted.exists()


def test_a_lock_file_that_is_there_keeps_its_bytes(tmp_path):
    folder = host_folder(tmp_path / "host")
    (folder / "index.html.lock").write_text("left by someone")
    assert import_installer(folder).returncode == 0
    assert page_tool("uninstall", folder).returncode == 0
    assert (folder / "index.html.lock").read_text() == "left by someone"


# --- the size limit -----------------------------------------------------------------

LIMIT = 64 * 1024 * 1024


def test_no_insertion_takes_a_page_past_the_size_limit(tmp_path):
    """A page just under the limit: the insertions would take it over, so the
    page is left as it was; every later start can still read it."""
    lines = fixture_lines("index.html")
    padding = LIMIT - 1024 - len(on_disk(lines))
    lines.insert(1, "<!--" + "x" * (padding - 8) + "-->\n")
    folder = host_folder(tmp_path / "host", page=False)
    page = folder / "index.html"
    page.write_bytes(on_disk(lines))
    assert LIMIT - 1024 <= page.stat().st_size <= LIMIT
    result = import_installer(folder)
    assert result.returncode == 0, result.stderr
    would_be = len(on_disk(installed_page(lines)))
    refused = (f"An error occurred: {str(page)!r} would be {would_be} bytes, more than the {LIMIT} bytes a page "
               "file may have")
    assert result.stdout.splitlines() == [refused] * 2 + [SCRIPT_WITHOUT_FIELDS]
    assert page.read_bytes() == on_disk(lines)
    assert (folder / "scripts.js").read_bytes() == ORIGINAL["scripts.js"]


# --- memory that runs out -------------------------------------------------------------

# The module's library is loaded first: an allocation that fails while the
# dynamic loader maps it, before any code of the module runs, is the loader's
# to handle (glibc's ends the process with "out of memory", status 127).
ALLOCATION_FAILURE = CHILD_PRELUDE + """
import ctypes, sys
ctypes.CDLL({library!r})
sys._MEIPASS = {folder!r}
arm({at})
try:
    import Add_strategy_Tessaro_Dozens
finally:
    disarm()
print("counted", calls(), failures(), file=sys.stderr)
"""


def block_counts(folder):
    texts = {name: (folder / name).read_text() for name in FILES}
    return {name: texts[file].count(BLOCKS[name])
            for name, file in (("code1", "index.html"), ("code2", "index.html"), ("code3", "scripts.js"),
                               ("code4", "scripts.js"))}


@pytest.mark.parametrize("installed", [False, True], ids=["fresh page", "installed page"])
def test_a_failed_allocation_anywhere_in_a_start_is_an_error_never_an_abort_or_a_wrong_page(
        tmp_path, failing_malloc, installed):
    env = environment(failing_malloc, dict(os.environ, PYTHONPATH=str(MODULES_DIR)))
    if not shim_counts(env):
        pytest.skip("another allocator comes first (a sanitizer's)")

    def prepared(name):
        folder = host_folder(tmp_path / name)
        if installed:
            for file in FILES:
                (folder / file).write_bytes(INSTALLED[file])
        return folder

    def start(folder, at):
        code = ALLOCATION_FAILURE.format(library=str(module_file()), folder=str(folder), at=at)
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)

    counted = start(prepared("counting"), 0)
    assert counted.returncode == 0, counted.stderr
    total = int(counted.stderr.split()[-2])
    assert total > 100
    chosen = sample(total, None if ALLOCATION_FAILURES == "all" else int(ALLOCATION_FAILURES))

    def trial(at):
        folder = prepared(f"at{at}")
        failed = start(folder, at)
        aborted = failed.returncode < 0 or failed.returncode == 127 or "terminate called" in failed.stderr \
            or "Fatal Python error" in failed.stderr
        counts = block_counts(folder)
        if counts["code3"]:  # a toggle call never stands without its function and the fields
            assert counts["code4"] and counts["code2"], at
        again = import_installer(folder)  # the next start finishes it
        whole = contents(folder) == INSTALLED and again.stdout == "" and len(os.listdir(folder)) == 3
        return aborted, max(counts.values()) > 1, not whole

    with ThreadPoolExecutor(4) as pool:
        outcomes = dict(zip(chosen, pool.map(trial, chosen)))
    assert [at for at, (aborted, _, _) in outcomes.items() if aborted] == []
    assert [at for at, (_, twice, _) in outcomes.items() if twice] == []
    assert [at for at, (_, _, wrong) in outcomes.items() if wrong] == []
    print(f"{len(chosen)} of {total} allocations failed in turn: 0 aborts, 0 blocks twice, every page whole")
