"""`pip install .` must give a wheel that holds both extension modules and their type stubs."""
import pathlib
import subprocess
import sys
import sysconfig
import zipfile

from testpaths import ROOT


def test_wheel_holds_both_modules(tmp_path):
    subprocess.run([sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-deps", "--no-build-isolation",
                    "--quiet", "--wheel-dir", str(tmp_path), "--config-settings", f"build-dir={tmp_path / 'build'}"],
                   check=True, capture_output=True, text=True, timeout=900)
    (wheel,) = tmp_path.glob("*.whl")
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    names = {pathlib.PurePosixPath(n).name for n in zipfile.ZipFile(wheel).namelist()}
    assert {f"Tessaro_Dozens{suffix}", f"Add_strategy_Tessaro_Dozens{suffix}",
            "Tessaro_Dozens.pyi", "Add_strategy_Tessaro_Dozens.pyi"} <= names
