"""The page tool's side of the host's page files: the built tessaro_page
module, which is the installer's own page code (its reads, its whole-file
replace, its lock, its install run and the blocks with their anchors), and the
one thing the tool adds over it, two files rewritten together or not at all."""
from __future__ import annotations

import importlib.machinery
import importlib.util
import pathlib
from collections.abc import Callable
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


class Changed(Exception):
    """Another program changed a page file while the tool worked on it; the
    tool's writes so far are undone."""

    def __init__(self, path: pathlib.Path):
        super().__init__(str(path))
        self.path = path


Stamp = tuple[int, ...]  # what tessaro_page.read gives to tell a version of a file


def rewrite_all(page: Any, writes: dict[pathlib.Path, tuple[bytes, bytes, Stamp]]) -> None:
    """Rewrites every file with page.replace, in the order given, each only
    while it is still the version read: `writes` maps a file to its new
    bytes, the bytes read and the stamp read. When one cannot be written
    (Refused) or was changed meanwhile (Changed), none is: those written
    already get the bytes read back (unless changed again meanwhile)."""
    done: list[tuple[pathlib.Path, bytes, Stamp]] = []

    def undo() -> None:
        for path, old, written in reversed(done):
            page.replace(path, old, expected=written)

    for path, (data, old, stamp) in writes.items():
        try:
            written = page.replace(path, data, expected=stamp)
        except OSError as error:
            undo()
            raise Refused(f"{path} could not be written: {error.strerror or error}") from None
        if written is None:
            undo()
            raise Changed(path)
        done.append((path, old, written))


def retried(page: Any, work: Callable[[], int]) -> int:
    """work(), done again from the start (as the install run does its edit)
    when another program changed a file while it ran."""
    for _ in range(page.edit_attempts):
        try:
            return work()
        except Changed as changed:
            path = changed.path
    raise Refused(f"{path} was changed by another program while the tool worked on it, {page.edit_attempts} "
                  "times in a row; it was left as that program wrote it")
