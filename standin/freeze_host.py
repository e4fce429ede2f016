"""Freezes the stand-in host program (host_app.py) with PyInstaller.

The executable carries both built modules, the stand-in host modules and the
host's settings page (index.html, scripts.js) as data, the way the host ships
them. In one-file mode it unpacks all of that into a fresh temporary folder at
each start and removes it at exit; in one-folder mode the page stands beside
the executable in the bundle's folder, and stays patched between starts.

    python standin/freeze_host.py onefile|onedir [--modules DIR] [--out DIR] [--no-check]

The modules come from the folder the main job (tools/dry-run) builds them in,
unless --modules or TESSARO_MODULES_DIR names another; a folder without them
is refused before PyInstaller starts. Each mode builds in its own folder
DIR/onefile or DIR/onedir (the one-file executable and the one-folder bundle
have the same name), with PyInstaller's work files and its cache there as
well, so nothing from an earlier freeze is reused. The new executable is then
started once, as a user would start it, and only a run that installs the
strategy's blocks and plays to an outcome counts as built.
"""
from __future__ import annotations

import importlib.machinery
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections.abc import Mapping
from pathlib import Path

STANDIN_DIR = Path(__file__).resolve().parent
ROOT = STANDIN_DIR.parent
PAGE_DIR = ROOT / "tests" / "fixtures" / "host_page"
NAME = "tessaro_host"
MODES = ("onefile", "onedir")

# The built modules the executable carries.
MODULES = ("Add_strategy_Tessaro_Dozens", "Tessaro_Dozens")
# What the modules import through the C API, out of PyInstaller's sight.
HIDDEN_IMPORTS = (*MODULES, "json", "ast", "random", "datetime")

# What host_app.py prints when it has installed the blocks once and played a run.
CHECK_OUTPUT = re.compile(r"page: .+ entry=1 fields=1 toggle_call=1 toggle_function=1\n"
                          r"outcome: (Won|Lost|Tied|Table Limit) balance=-?\d+\.\d\d spins=\d+\n")
CHECK_TIMEOUT = 120


class FreezeError(Exception):
    """A freeze that was refused or whose executable does not work; its text is one line."""


def default_modules_dir(environ: Mapping[str, str] = os.environ) -> Path:
    """TESSARO_MODULES_DIR, else the modules folder of the main job's build
    (tools/dry-run builds in TESSARO_BUILD_DIR, else in build-dry-run)."""
    if environ.get("TESSARO_MODULES_DIR"):
        return Path(environ["TESSARO_MODULES_DIR"])
    return Path(environ.get("TESSARO_BUILD_DIR") or ROOT / "build-dry-run") / "modules"


def missing_modules(modules_dir: Path) -> list[str]:
    """The modules of MODULES that `modules_dir` holds no build of for this interpreter."""
    suffixes = importlib.machinery.EXTENSION_SUFFIXES
    return [module for module in MODULES
            if not any((modules_dir / f"{module}{suffix}").is_file() for suffix in suffixes)]


def check_modules(modules_dir: Path) -> None:
    missing = missing_modules(modules_dir)
    if missing:
        suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
        raise FreezeError(f"{modules_dir} does not hold {' and '.join(m + suffix for m in missing)}: build them "
                          f"with tools/dry-run, or name their folder with --modules")


def run_executable(executable: Path, *args: str, tmpdir: Path | None = None) -> subprocess.CompletedProcess[str]:
    """Starts a frozen executable as a user would: from its own folder, with
    none of this checkout on its import path (and TMPDIR `tmpdir` if given)."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("PYTHONPATH", "PYTHONHOME", "LD_PRELOAD")}
    if tmpdir is not None:
        environment["TMPDIR"] = str(tmpdir)
    return subprocess.run([str(executable), *args], capture_output=True, text=True, env=environment,
                          cwd=Path(executable).parent, timeout=CHECK_TIMEOUT)


def check_executable(mode: str, executable: Path) -> None:
    """Starts the new executable once. A one-folder bundle is started from a
    copy, so that the bundle keeps the host's page unpatched."""
    with tempfile.TemporaryDirectory(prefix="tessaro-freeze-check-") as scratch:
        if mode == "onedir":
            bundle = Path(scratch) / executable.parent.name
            shutil.copytree(executable.parent, bundle, symlinks=True)
            started = bundle / executable.name
        else:
            started = executable
        try:
            run = run_executable(started, "--seed", "1")
        except subprocess.TimeoutExpired:
            raise FreezeError(f"{executable} built, but its check run did not end in {CHECK_TIMEOUT} s") from None
    if run.returncode != 0 or run.stderr or not CHECK_OUTPUT.fullmatch(run.stdout):
        # The error's own line, not the bootloader's note after it.
        output = [line for line in (run.stderr or run.stdout).strip().splitlines() if not line.startswith("[PYI-")]
        last = output[-1] if output else "no output"
        raise FreezeError(f"{executable} built, but its check run failed (exit status {run.returncode}): {last}")


def freeze(mode: str, modules_dir: Path, out: Path, page_dir: Path = PAGE_DIR, check: bool = True) -> Path:
    """Builds the executable under `out`/`mode`, starts it once unless `check`
    is false, and returns its path. Raises FreezeError for a modules folder
    without the modules, a failed build or a failed check run."""
    if mode not in MODES:
        raise ValueError(f"mode must be one of {', '.join(MODES)}, not {mode!r}")
    modules_dir = Path(modules_dir).resolve()
    check_modules(modules_dir)
    out = Path(out).resolve() / mode
    command = [
        sys.executable, "-m", "PyInstaller", str(STANDIN_DIR / "host_app.py"),
        f"--{mode}", "--name", NAME, "--noconfirm", "--clean", "--log-level", "WARN",
        "--distpath", str(out / "dist"), "--workpath", str(out / "work"), "--specpath", str(out),
        "--paths", str(STANDIN_DIR), "--paths", str(modules_dir),
        *[argument for module in HIDDEN_IMPORTS for argument in ("--hidden-import", module)],
        *[argument for name in ("index.html", "scripts.js")
          for argument in ("--add-data", f"{Path(page_dir).resolve() / name}{os.pathsep}.")],
    ]
    if mode == "onedir":
        command += ["--contents-directory", "."]   # the page beside the executable, in the host's own folder
    environment = dict(os.environ, PYINSTALLER_CONFIG_DIR=str(out / "cache"))
    out.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(command, env=environment, cwd=out, capture_output=True, text=True)
    if result.returncode != 0:
        raise FreezeError(f"PyInstaller failed ({mode}, exit status {result.returncode}):\n{result.stderr}")
    executable = out / "dist" / (NAME if mode == "onefile" else f"{NAME}/{NAME}")
    if check:
        check_executable(mode, executable)
    return executable


def main(argv: list[str] | None = None) -> int:
    import argparse

    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("mode", choices=MODES)
    parser.add_argument("--modules", type=Path, default=None,
                        help=f"the built modules' folder (default: {default_modules_dir()})")
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "frozen")
    parser.add_argument("--check", action=argparse.BooleanOptionalAction, default=True,
                        help="start the executable once after building it (default: yes)")
    args = parser.parse_args(argv)
    try:
        print(freeze(args.mode, args.modules or default_modules_dir(), args.out, check=args.check))
    except FreezeError as error:
        print(f"freeze_host.py: error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
