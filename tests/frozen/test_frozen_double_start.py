"""The one-folder bundle started twice at the same moment, as a user who
double-clicks twice does: both starts run, and the page beside the bundle is
the page one install run gives. TESSARO_FROZEN_DOUBLE_STARTS sets the rounds
(a few here, 200 by hand)."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from testpaths import FIXTURES_DIR, MODULES_DIR

pytestmark = pytest.mark.frozen

ROUNDS = int(os.environ.get("TESSARO_FROZEN_DOUBLE_STARTS", "3"))
PAGE_FILES = ("index.html", "scripts.js")
ONE_OF_EACH = "entry=1 fields=1 toggle_call=1 toggle_function=1"


def installed_once(tmp_path):
    folder = tmp_path / "reference"
    shutil.copytree(FIXTURES_DIR / "host_page", folder)
    code = f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Tessaro_Dozens"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, PYTHONPATH=str(MODULES_DIR)))
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    return {name: (folder / name).read_bytes() for name in PAGE_FILES}


def test_one_folder_host_started_twice_at_once_installs_once(frozen_hosts, tmp_path):
    expected = installed_once(tmp_path)
    bundle = tmp_path / "tessaro_host"
    shutil.copytree(frozen_hosts["onedir"].parent, bundle, symlinks=True)
    executable = bundle / frozen_hosts["onedir"].name
    (page_folder,) = {path.parent for path in bundle.rglob("index.html")}
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("PYTHONPATH", "PYTHONHOME", "LD_PRELOAD")}
    for round_ in range(ROUNDS):
        for name in PAGE_FILES:
            shutil.copyfile(FIXTURES_DIR / "host_page" / name, page_folder / name)
        starts = [subprocess.Popen([str(executable), "--seed", str(round_)], cwd=bundle, env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(2)]
        for start in starts:
            out, err = start.communicate(timeout=120)
            assert (start.returncode, err) == (0, ""), round_
            assert out.splitlines()[0] == f"page: {page_folder} {ONE_OF_EACH}", round_
        assert {name: (page_folder / name).read_bytes() for name in PAGE_FILES} == expected, round_
