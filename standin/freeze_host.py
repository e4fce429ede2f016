"""Freezes the stand-in host program (host_app.py) with PyInstaller.

The executable carries both built modules, the stand-in host modules and the
host's settings page (index.html, scripts.js) as data, the way the host ships
them. In one-file mode it unpacks all of that into a fresh temporary folder at
each start and removes it at exit; in one-folder mode the page stands beside
the executable in the bundle's folder, and stays patched between starts.

    python standin/freeze_host.py onefile|onedir --modules build/modules --out DIR

Each mode builds in its own folder DIR/onefile or DIR/onedir (the one-file
executable and the one-folder bundle have the same name), with PyInstaller's
work files and its cache there as well, so nothing from an earlier freeze is
reused.
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys
from pathlib import Path

STANDIN_DIR = Path(__file__).resolve().parent
ROOT = STANDIN_DIR.parent
PAGE_DIR = ROOT / "tests" / "fixtures" / "host_page"
NAME = "tessaro_host"
MODES = ("onefile", "onedir")

# What the modules import through the C API, out of PyInstaller's sight.
HIDDEN_IMPORTS = ("Add_strategy_Tessaro_Dozens", "Tessaro_Dozens", "json", "ast", "random", "datetime")


def freeze(mode: str, modules_dir: Path, out: Path, page_dir: Path = PAGE_DIR) -> Path:
    """Builds the executable under `out`/`mode` and returns its path."""
    if mode not in MODES:
        raise ValueError(f"mode must be one of {', '.join(MODES)}, not {mode!r}")
    out = Path(out).resolve() / mode
    command = [
        sys.executable, "-m", "PyInstaller", str(STANDIN_DIR / "host_app.py"),
        f"--{mode}", "--name", NAME, "--noconfirm", "--clean", "--log-level", "WARN",
        "--distpath", str(out / "dist"), "--workpath", str(out / "work"), "--specpath", str(out),
        "--paths", str(STANDIN_DIR), "--paths", str(Path(modules_dir).resolve()),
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
        raise RuntimeError(f"PyInstaller failed ({mode}, exit status {result.returncode}):\n{result.stderr}")
    return out / "dist" / (NAME if mode == "onefile" else f"{NAME}/{NAME}")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mode", choices=MODES)
    parser.add_argument("--modules", type=Path, default=Path(os.environ.get("TESSARO_MODULES_DIR",
                                                                            ROOT / "build" / "modules")))
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "frozen")
    args = parser.parse_args(argv)
    print(freeze(args.mode, args.modules, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
