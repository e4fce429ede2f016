"""The page tool's side of the host's page files: the built tessaro_page
module, which is the installer's own page code (its reads, its whole-file
replace, its lock, its install run and the blocks with their anchors), and the
one thing the tool adds over it, two files rewritten together or not at all."""
from __future__ import annotations

import importlib.machinery
import importlib.util
import pathlib
from types import ModuleType
from typing import Any

PAGE, SCRIPT = "index.html", "scripts.js"
MODULE = "tessaro_page"


class Refused(Exception):
    """The command cannot do its work on this folder; nothing was changed."""


def load(modules: pathlib.Path) -> Any:
    """tessaro_page from the folder of built modules, loaded from its file (the
    folder is not put on the import path)."""
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = modules / (MODULE + suffix)
        if path.is_file():
            spec = importlib.util.spec_from_file_location(MODULE, path)
            assert spec is not None and spec.loader is not None
            module: ModuleType = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            return module
    raise Refused(f"no built {MODULE} in {modules}: build it (tools/page does) or pass --modules")


def rewrite_all(page: Any, new_bytes: dict[pathlib.Path, bytes]) -> None:
    """Rewrites every file with page.replace, in the order given, or, when one
    cannot be written, none of them: those already written get their old
    bytes back."""
    previous = {path: page.read(path) for path in new_bytes}
    done: list[pathlib.Path] = []
    for path, data in new_bytes.items():
        try:
            page.replace(path, data)
        except OSError as error:
            for written in reversed(done):
                page.replace(written, previous[written])
            raise Refused(f"{path} could not be written: {error.strerror or error}") from None
        done.append(path)
