"""What every tool's command line shares: one-line errors with the usual exit
statuses (2 for a wrong command line, 1 for work that could not be done, 130
for Ctrl-C), warnings, and output folders checked before the work starts."""
from __future__ import annotations

import argparse
import os
import sys
import tempfile
from collections.abc import Callable
from pathlib import Path


class ToolError(Exception):
    """The tool could not do what was asked; the message is one line for the user."""


class ToolParser(argparse.ArgumentParser):
    """argparse with its errors on one line instead of the usage block and the error."""

    def error(self, message: str):  # type: ignore[override]
        self.exit(2, f"error: {message} (see {self.prog} --help)\n")


def quote(text: str, limit: int = 40) -> str:
    """`text` as the user wrote it, cut to its first `limit` characters."""
    return repr(text) if len(text) <= limit else repr(text[:limit]) + "..."


def warn(message: str) -> None:
    print(f"warning: {message}", file=sys.stderr)


def os_error_text(error: OSError) -> str:
    reason = error.strerror or str(error)
    return f"{error.filename}: {reason}" if error.filename else reason


def writable_folder(folder: Path) -> Path:
    """Makes `folder` if needed and proves a file can be written in it."""
    try:
        folder.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        raise ToolError(f"cannot write to the output folder {folder}: {error.strerror or error}") from None
    return folder


def writable_file(path: Path) -> Path:
    """Proves `path` can be written (its folder made if needed), before the work that fills it."""
    writable_folder(path.parent)
    if path.is_dir():
        raise ToolError(f"cannot write {path}: it is a folder")
    if path.exists() and not os.access(path, os.W_OK):
        raise ToolError(f"cannot write {path}: permission denied")
    return path


def one_line_failures(work: Callable[[], int]) -> int:
    """Runs `work`; a failure the user can meet is printed as one line and is status 1."""
    try:
        return work()
    except ToolError as error:
        print(f"error: {error}", file=sys.stderr)
    except MemoryError:
        print("error: out of memory", file=sys.stderr)
    except BrokenPipeError:
        raise
    except OSError as error:
        print(f"error: {os_error_text(error)}", file=sys.stderr)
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
