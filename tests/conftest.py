"""Puts the freshly built modules and the stand-in host on the import path,
freezes the stand-in host program for the tests that start it, and keeps the
tests that share one frozen host on one worker when pytest-xdist spreads the
run over several processes."""
import shutil
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

import pytest

import testpaths

testpaths.put_on_import_path()

# The frozen host's tests and the browser's tests of its page share one freeze
# of the stand-in host (a session fixture, built once per worker process that
# asks for it, tens of seconds of PyInstaller): under `--dist loadgroup` they
# all go to one worker, which freezes once. Chosen by marker, so a new test
# file in either suite joins the group by its `pytestmark`.
FROZEN_HOST_GROUP = pytest.mark.xdist_group("frozen-host")


def pytest_collection_modifyitems(items):
    for item in items:
        if item.get_closest_marker("frozen") or item.get_closest_marker("browser"):
            item.add_marker(FROZEN_HOST_GROUP)


@pytest.fixture(scope="session")
def frozen_hosts(tmp_path_factory):
    """The stand-in host program frozen in both modes from the built modules,
    once per test session: mode -> executable."""
    import freeze_host

    out = tmp_path_factory.mktemp("frozen")
    with ThreadPoolExecutor(len(freeze_host.MODES)) as pool:
        builds = {mode: pool.submit(freeze_host.freeze, mode, testpaths.MODULES_DIR, out)
                  for mode in freeze_host.MODES}
    return {mode: build.result() for mode, build in builds.items()}


def run_frozen(executable, *args, tmpdir=None):
    """Starts a frozen executable as a user would (freeze_host.run_executable)."""
    import freeze_host

    return freeze_host.run_executable(Path(executable), *map(str, args), tmpdir=tmpdir)


@pytest.fixture
def start_frozen():
    return run_frozen


@dataclass
class StartedTwice:
    folder: Path                      # the bundle's folder, where its page lies
    runs: list                        # the two finished processes
    pages: list                       # {file name: text} after each start


@pytest.fixture(scope="session")
def onedir_host_started_twice(frozen_hosts, tmp_path_factory):
    """A copy of the one-folder bundle, started twice with the same options."""
    folder = tmp_path_factory.mktemp("onedir") / "tessaro_host"
    shutil.copytree(frozen_hosts["onedir"].parent, folder, symlinks=True)
    runs, pages = [], []
    for _ in range(2):
        runs.append(run_frozen(folder / frozen_hosts["onedir"].name, "--seed", 7))
        pages.append({name: (folder / name).read_bytes().decode() for name in ("index.html", "scripts.js")})
    return StartedTwice(folder, runs, pages)
