"""Where the tests find the built modules and the stand-in host."""
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MODULES_DIR = pathlib.Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules")).resolve()
STANDIN_DIR = ROOT / "standin"
FIXTURES_DIR = ROOT / "tests" / "fixtures"


def put_on_import_path() -> None:
    for folder in (STANDIN_DIR, MODULES_DIR):
        if str(folder) not in sys.path:
            sys.path.insert(0, str(folder))
