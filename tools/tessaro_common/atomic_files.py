"""Files written whole or not at all."""
from __future__ import annotations

import os
import secrets
from pathlib import Path


def write_atomically(path: Path, data: bytes) -> None:
    """Replaces `path` whole, so that a reader never sees half a file and a
    crash or a power cut leaves the old file or the new one: the data goes to
    a new file beside it (named for this process, so that two writers never
    share one), is synced to the disk and renamed over `path`, then the folder
    is synced so that the rename lasts. A failed write leaves the old file as
    it was and no partial file behind."""
    partial = path.with_name(f"{path.name}.{os.getpid()}-{secrets.token_hex(4)}.partial")
    fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666)
    try:
        with open(fd, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(partial, path)
    except BaseException:
        partial.unlink(missing_ok=True)
        raise
    sync_folder(path.parent)


def sync_folder(folder: Path) -> None:
    """Flushes the folder's entries to the disk where the system allows it
    (POSIX); best effort, as the new file is in place whatever this answers."""
    if not hasattr(os, "O_DIRECTORY"):
        return
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)
