"""What every tool's command line shares: one-line errors with the usual exit
statuses (2 for a wrong command line, 1 for work that could not be done, 130
for Ctrl-C), and with --json the same error as a JSON object on standard
output; warnings; the project's version; output paths checked before the
work starts."""
from __future__ import annotations

import argparse
import functools
import importlib.metadata
import json
import os
import sys
import tempfile
import tomllib
from collections.abc import Callable
from pathlib import Path
from typing import TextIO

ROOT = Path(__file__).resolve().parents[2]


class ToolError(Exception):
    """The tool could not do what was asked; the message is one line for the user."""


def print_json_error(message: str, status: int, out: TextIO) -> None:
    """A refused --json command's answer on standard output, beside its line on stderr."""
    json.dump({"error": message, "status": status}, out)
    print(file=out)
    out.flush()


class ToolParser(argparse.ArgumentParser):
    """argparse with its errors on one line instead of the usage block and the
    error, and as a JSON object too when the command line asks for --json."""

    json_errors = False

    def parse_args(self, args=None, namespace=None):  # type: ignore[override]
        argv = sys.argv[1:] if args is None else list(args)
        self.json_errors = "--json" in argv
        return super().parse_args(argv, namespace)

    def error(self, message: str):  # type: ignore[override]
        text = f"{message} (see {self.prog} --help)"
        if self.json_errors:
            print_json_error(text, 2, sys.stdout)
        self.exit(2, f"error: {text}\n")


@functools.cache
def project_version() -> str:
    """The project's version, as its pyproject.toml gives it."""
    try:
        with open(ROOT / "pyproject.toml", "rb") as file:
            return tomllib.load(file)["project"]["version"]
    except (OSError, KeyError, tomllib.TOMLDecodeError):
        return importlib.metadata.version("tessaro-tools")


def add_version_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--version", action="version", version=f"%(prog)s {project_version()}")


def quote(text: str, limit: int = 40) -> str:
    """`text` as the user wrote it, cut to its first `limit` characters."""
    return repr(text) if len(text) <= limit else repr(text[:limit]) + "..."


def warn(message: str) -> None:
    print(f"warning: {message}", file=sys.stderr)


def os_error_text(error: OSError) -> str:
    reason = error.strerror or str(error)
    return f"{error.filename}: {reason}" if error.filename else reason


def writable_folder(folder: Path, *, make_parents: bool = False) -> Path:
    """Makes `folder` if needed and proves a file can be written in it. Its parent
    must be there, unless `make_parents` (the tools' own default folders)."""
    if not make_parents and not folder.parent.is_dir():
        raise ToolError(f"cannot write to the output folder {folder}: its parent folder {folder.parent} "
                        f"does not exist")
    try:
        folder.mkdir(parents=make_parents, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except FileExistsError:
        raise ToolError(f"cannot write to the output folder {folder}: it is a file, not a folder") from None
    except OSError as error:
        raise ToolError(f"cannot write to the output folder {folder}: {error.strerror or error}") from None
    return folder


def writable_file(path: Path) -> Path:
    """Proves `path` can be written, before the work that fills it: its folder must be there."""
    if not path.parent.is_dir():
        raise ToolError(f"cannot write {path}: the folder {path.parent} does not exist")
    if path.is_dir():
        raise ToolError(f"cannot write {path}: it is a folder")
    if path.exists() and not os.access(path, os.W_OK):
        raise ToolError(f"cannot write {path}: permission denied")
    if not path.exists() and not os.access(path.parent, os.W_OK | os.X_OK):
        raise ToolError(f"cannot write {path}: the folder {path.parent} may not be written")
    return path


def one_line_failures(work: Callable[[], int], json_out: TextIO | None = None) -> int:
    """Runs `work`; a failure the user can meet is printed as one line and is status 1,
    and with `json_out` also as a JSON object there."""
    try:
        return work()
    except ToolError as error:
        message = str(error)
    except MemoryError:
        message = "out of memory"
    except BrokenPipeError:
        raise
    except OSError as error:
        message = os_error_text(error)
    except KeyboardInterrupt:
        if json_out is not None:
            print_json_error("interrupted", 130, json_out)
        raise
    print(f"error: {message}", file=sys.stderr)
    if json_out is not None:
        print_json_error(message, 1, json_out)
    return 1


def run_tool(main: Callable[[], int]) -> None:
    """Runs a tool's main as a script: its status is the exit status, and the
    failures a user can meet are one line each, never a traceback."""
    try:
        status = one_line_failures(main)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        status = 130
    except BrokenPipeError:
        # The reader went away (| head): the rest of the output is not wanted.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    sys.exit(status)
