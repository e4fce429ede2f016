import os
import subprocess
import sys
import textwrap

import pytest

from testpaths import MODULES_DIR, STANDIN_DIR

import host_table
import virtual_time


@pytest.fixture(scope="session")
def td():
    """The strategy module, imported once per test process as the host does."""
    import Tessaro_Dozens

    return Tessaro_Dozens


@pytest.fixture
def host():
    """A scripted table answering every stand-in host operation; records all calls."""
    previous = host_table.in_use()
    table = host_table.use(host_table.ScriptedTable())
    yield table
    host_table.use(previous)


@pytest.fixture
def clock(td, monkeypatch, host):
    """Virtual time and a fixed date in the strategy module's namespace."""
    virtual = virtual_time.VirtualClock()
    monkeypatch.setattr(td, "time", virtual)
    monkeypatch.setattr(td, "datetime", virtual_time.fixed_datetime(2026, 3, 7))
    return virtual


def run_python(code, *, path=(), env=None, cwd=None):
    """Runs `code` in a fresh interpreter (an extension module's body runs once
    per process) with `path` ahead of the built modules on the import path."""
    environment = dict(os.environ, **(env or {}))
    environment["PYTHONPATH"] = os.pathsep.join([*map(str, path), str(MODULES_DIR)])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=environment, cwd=cwd, timeout=120)


@pytest.fixture
def fresh_python():
    return run_python


@pytest.fixture
def standin_dir():
    return STANDIN_DIR
