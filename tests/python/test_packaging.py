"""`pip install .` must give a wheel that holds the three extension modules and
their type stubs, in a form type checkers read once the wheel is installed."""
import pathlib
import subprocess
import sys
import sysconfig
import textwrap
import venv
import zipfile

import pytest

from testpaths import ROOT

pytestmark = pytest.mark.xdist_group("wheel")  # one worker builds the wheel, once


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    folder = tmp_path_factory.mktemp("wheel")
    subprocess.run([sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-deps", "--no-build-isolation",
                    "--quiet", "--wheel-dir", str(folder), "--config-settings", f"build-dir={folder / 'build'}"],
                   check=True, capture_output=True, text=True, timeout=900)
    (built,) = folder.glob("*.whl")
    return built


def test_wheel_holds_the_modules_and_their_stubs(wheel):
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    names = set(zipfile.ZipFile(wheel).namelist())
    for module in ("Tessaro_Dozens", "Add_strategy_Tessaro_Dozens", "tessaro_odds"):
        assert {f"{module}{suffix}", f"{module}.pyi", f"{module}-stubs/__init__.pyi"} <= names


def test_installed_wheel_gives_mypy_the_modules_types(wheel, tmp_path):
    environment = tmp_path / "env"
    venv.create(environment, with_pip=False)
    python = environment / "bin" / "python"
    subprocess.run([sys.executable, "-m", "pip", "--python", str(python), "install", "--no-deps", "--quiet",
                    str(wheel)], check=True, capture_output=True, text=True, timeout=300)
    caller = tmp_path / "caller.py"
    caller.write_text(textwrap.dedent("""\
        import Add_strategy_Tessaro_Dozens
        import Tessaro_Dozens
        import tessaro_odds

        reveal_type(Tessaro_Dozens.Tessaro_Dozens_Percentage(1, 100, 20.5, 100))
        Tessaro_Dozens.Tessaro_Dozens_Simulator("1", 100, 20, 100)
        Add_strategy_Tessaro_Dozens.add_code_after_line("index.html", "<p>", 3)
        reveal_type(tessaro_odds.exact_odds(1, 100, 20, 100, progression=[1, 2])["labels"])
        tessaro_odds.simulate(1, 100, 20, 100, 500, (1, 2), "ftw")
    """))
    result = subprocess.run([sys.executable, "-m", "mypy", "--python-executable", str(python), "--cache-dir",
                             str(tmp_path / "cache"), "--no-error-summary", str(caller)],
                            capture_output=True, text=True, cwd=tmp_path, timeout=300)
    lines = [line.split(" ", 1)[1] for line in result.stdout.splitlines()]
    assert lines == [
        'note: Revealed type is "float"',
        'error: Argument 1 to "Tessaro_Dozens_Simulator" has incompatible type "str"; expected "float | Decimal | Fraction"  [arg-type]',
        'error: Argument 3 to "add_code_after_line" has incompatible type "int"; expected "str"  [arg-type]',
        'note: Revealed type is "dict[Literal[\'Won\'] | Literal[\'Lost\'] | Literal[\'Tied\'] | '
        'Literal[\'Table Limit\'], float]"',
        'error: Too many positional arguments for "simulate"  [call-arg]',
        'note: "simulate" defined in "tessaro_odds"',
    ]
