"""The page tool's side of the host's page files, as the installer treats
them: read only when regular and not too large, decoded and encoded as the
runtime's text files are, replaced whole or not at all, and changed only under
the page folder's lock (index.html.lock, the one the install run takes)."""
from __future__ import annotations

import contextlib
import io
import os
import pathlib
import secrets
import stat
import sys
import time

PAGE, SCRIPT = "index.html", "scripts.js"
LOCK = "index.html.lock"  # the install run's own lock file
LOCK_WAIT = 10.0  # seconds
PAGE_SIZE_LIMIT = 64 * 1024 * 1024  # the installer's limit


class Refused(Exception):
    """The command cannot do its work on this folder; nothing was changed."""


def read_bytes(path: pathlib.Path) -> bytes:
    """The file's bytes, refusing at once, as the installer does, what is not a
    regular file (a FIFO would block) or is larger than a page may be."""
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    fd = os.open(path, flags)
    with open(fd, "rb", closefd=True) as file:
        status = os.fstat(fd)
        if stat.S_ISDIR(status.st_mode):
            raise IsADirectoryError(21, "Is a directory", str(path))
        if not stat.S_ISREG(status.st_mode):
            raise OSError(f"{str(path)!r} is not a regular file")
        if status.st_size > PAGE_SIZE_LIMIT:
            raise OSError(f"{str(path)!r} is {status.st_size} bytes, more than the {PAGE_SIZE_LIMIT} bytes "
                          "a page file may have")
        return file.read()


def decoded(data: bytes) -> str:
    """As open(path).read() decodes: the default encoding, universal line ends."""
    return io.TextIOWrapper(io.BytesIO(data)).read()


def read_text(path: pathlib.Path) -> str:
    return decoded(read_bytes(path))


@contextlib.contextmanager
def page_lock(folder: pathlib.Path):
    """Holds the install run's lock on the page folder: the C++ side takes an
    open-file-description lock, which conflicts with lockf()'s record lock
    (POSIX), and locks the file's first byte as msvcrt.locking does (Windows)."""
    path = folder / LOCK
    with open(path, "a+b") as lock:
        deadline = time.monotonic() + LOCK_WAIT
        while True:
            try:
                if sys.platform == "win32":
                    import msvcrt
                    lock.seek(0)
                    msvcrt.locking(lock.fileno(), msvcrt.LK_NBLCK, 1)
                else:
                    import fcntl
                    fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except OSError:
                if time.monotonic() >= deadline:
                    raise Refused(f"another install run has held {str(path)!r} for {LOCK_WAIT:g} seconds") from None
                time.sleep(0.05)
        for name in (PAGE, SCRIPT):  # what a killed writer left
            for stale in folder.glob(f".{name}.tmp-??????"):
                stale.unlink(missing_ok=True)
        yield


def encoded(text: str) -> bytes:
    """`text` as open(path, "w") writes it: the default encoding, the platform's line separator."""
    buffer = io.BytesIO()
    with io.TextIOWrapper(buffer, write_through=True) as wrapper:
        wrapper.write(text)
        return buffer.getvalue()


def replace_whole(path: pathlib.Path, data: bytes) -> None:
    """Replaces the file's content whole or not at all, as the installer
    does: a synced temporary file beside it takes its permission bits and is
    renamed over it, then the folder is synced. A symbolic link stays one (its
    target is written); other hard links keep the old content."""
    target = path.resolve() if path.is_symlink() else path
    with open(target, "r+b"):  # refused as a write to it would be
        mode = stat.S_IMODE(os.stat(target).st_mode)
    while True:
        temporary = target.with_name(f".{target.name}.tmp-{secrets.token_hex(3)}")
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o600)
            break
        except FileExistsError:
            continue
    try:
        with open(fd, "wb", closefd=True) as file:
            os.chmod(temporary, mode)
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, target)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    if hasattr(os, "O_DIRECTORY"):
        folder = os.open(target.parent, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(folder)
        finally:
            os.close(folder)


def rewrite_all(new_bytes: dict[pathlib.Path, bytes]) -> None:
    """Rewrites every file, in the order given, or, when one cannot be
    written, none of them."""
    previous = {path: read_bytes(path) for path in new_bytes}
    done = []
    try:
        for path, data in new_bytes.items():
            replace_whole(path, data)
            done.append(path)
    except OSError as error:
        failed = path
        for path in reversed(done):
            replace_whole(path, previous[path])
        raise Refused(f"{failed.name} could not be written: {error}") from None
