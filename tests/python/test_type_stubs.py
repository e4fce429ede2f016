"""The modules' type stubs against the built modules (mypy's stubtest), and
the programs that call the modules type-checked against those stubs."""
import os
import shutil
import subprocess
import sys
import textwrap

from testpaths import FIXTURES_DIR, MODULES_DIR, ROOT, STANDIN_DIR

STUBBED_MODULES = ["Tessaro_Dozens", "Add_strategy_Tessaro_Dozens", "tessaro_odds"]
STUB_DIRS = [ROOT / "src" / "strategy", ROOT / "src" / "installer", ROOT / "src" / "odds"]


def checker_environment():
    """The stubs from the source tree, the modules from the build."""
    return dict(os.environ, MYPYPATH=os.pathsep.join(map(str, [*STUB_DIRS, STANDIN_DIR, ROOT / "tools"])),
                PYTHONPATH=os.pathsep.join(map(str, [MODULES_DIR, STANDIN_DIR])))


def snapshot(folder):
    return {path.name: path.read_bytes() for path in folder.iterdir()}


def test_stubs_match_the_built_modules(tmp_path):
    # Importing the installer is an install run: it gets a copy of the page.
    page = tmp_path / "page"
    shutil.copytree(FIXTURES_DIR / "host_page", page)
    checkout_page = snapshot(FIXTURES_DIR / "host_page")
    code = textwrap.dedent(f"""
        import sys
        sys._MEIPASS = {str(page)!r}
        from mypy.stubtest import main
        sys.exit(main())
    """)
    result = subprocess.run([sys.executable, "-c", code, *STUBBED_MODULES], capture_output=True, text=True,
                            env=checker_environment(), cwd=tmp_path, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "toggleTessaroDozensOptions" in (page / "scripts.js").read_text(encoding="utf-8")
    assert snapshot(FIXTURES_DIR / "host_page") == checkout_page


def test_host_program_and_dry_run_type_check_against_the_stubs(tmp_path):
    result = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache")],
                            capture_output=True, text=True, env=checker_environment(), cwd=ROOT, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
