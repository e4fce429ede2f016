"""pytest plugin for the sanitized run: a leak check while the interpreter is alive.

The stock interpreter frees little of its own memory at exit, so a leak check
at exit would report the interpreter rather than our modules. Instead, once
every test has run and every fixture is torn down, this plugin collects the
garbage, asks LeakSanitizer for a recoverable check of everything that is no
longer reachable, and leaves the process with os._exit, before the
interpreter's own teardown. Children that the tests start inherit the
sanitizer runtime but not this check (leak_check_at_exit=0); memory errors
still end them.

Loaded by tools/sanitized-pytest with `-p leak_check`.
"""
import atexit
import ctypes
import gc
import os
import sys
import threading

import pytest

LEAKS_FOUND = 97

_status = {"exit": 0}


def _leak_check():
    try:
        check = ctypes.CDLL(None).__lsan_do_recoverable_leak_check
    except AttributeError:
        raise pytest.UsageError("LeakSanitizer is not loaded: run through tools/sanitized-pytest")
    check.restype = ctypes.c_int
    return check


def pytest_configure(config):
    config._tessaro_leak_check = _leak_check()


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    _status["exit"] = int(exitstatus)


@pytest.hookimpl(trylast=True)
def pytest_unconfigure(config):
    # Checked once pytest's own frames have returned: objects that only the
    # locals of running frames refer to live in the interpreter's frame stack,
    # which the leak scan does not see.
    atexit.register(_check_and_exit, config._tessaro_leak_check)


def _check_and_exit(check):
    # The check stops every thread while it scans; a thread that a test left
    # winding down (a timer, a ticker) and that exits meanwhile can kill the
    # scan itself on a busy machine. Let such threads end first.
    for thread in threading.enumerate():
        if thread is not threading.main_thread():
            thread.join(timeout=10)
    for _ in range(3):
        gc.collect()
    sys.stdout.flush()
    sys.stderr.flush()
    leaked = check()
    status = _status["exit"]
    if leaked:
        sys.stderr.write("\nLeakSanitizer found leaks (report above)\n")
        status = status or LEAKS_FOUND
    else:
        sys.stderr.write("\nLeakSanitizer: no leaks\n")
    sys.stderr.flush()
    os._exit(status)
