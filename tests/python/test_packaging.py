"""`pip install .` must give a wheel that holds the three extension modules and the odds' type stub."""
import pathlib
import subprocess
import sys
import sysconfig
import zipfile

from testpaths import ROOT


def test_wheel_holds_the_modules_and_the_stub(tmp_path):
    subprocess.run([sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-deps", "--no-build-isolation",
                    "--quiet", "--wheel-dir", str(tmp_path), "--config-settings", f"build-dir={tmp_path / 'build'}"],
                   check=True, capture_output=True, text=True, timeout=900)
    (wheel,) = tmp_path.glob("*.whl")
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    names = {pathlib.PurePosixPath(n).name for n in zipfile.ZipFile(wheel).namelist()}
    assert {f"Tessaro_Dozens{suffix}", f"Add_strategy_Tessaro_Dozens{suffix}", f"tessaro_odds{suffix}",
            "tessaro_odds.pyi"} <= names
