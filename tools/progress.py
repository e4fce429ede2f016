"""A one-line progress bar on standard error, drawn only on a terminal."""
from __future__ import annotations

import sys
import time


class ProgressBar:
    """`update(done, note)` redraws at most ten times a second; `close()` clears the line."""

    WIDTH = 30

    def __init__(self, total: int, label: str, stream=None) -> None:
        self.total, self.label = total, label
        self.stream = stream or sys.stderr
        self.shown = self.stream.isatty()
        self.started = self.last = time.monotonic()

    def update(self, done: int, note: str = "") -> None:
        if not self.shown:
            return
        now = time.monotonic()
        if now - self.last < 0.1 and done < self.total:
            return
        self.last = now
        filled = self.WIDTH * done // max(self.total, 1)
        line = f"\r{self.label} [{'#' * filled}{'.' * (self.WIDTH - filled)}] {done}/{self.total}"
        if note:
            line += f"  {note}"
        self.stream.write(line + "\x1b[K")
        self.stream.flush()

    def close(self) -> None:
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
