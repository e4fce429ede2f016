"""A one-line progress bar on standard error, drawn only on a terminal, and
without escape codes on one that cannot take them (TERM=dumb)."""
from __future__ import annotations

import os
import sys
import time


def duration_text(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    minutes, seconds = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


def dumb_terminal() -> bool:
    """A terminal that takes no escape codes: lines are cleared with blanks."""
    return os.environ.get("TERM") == "dumb"


def erase_line(stream, drawn: int) -> None:
    """Clears a line of `drawn` characters that the cursor stands at the end of."""
    stream.write("\r" + " " * drawn + "\r" if dumb_terminal() else "\r\x1b[K")
    stream.flush()


class ProgressBar:
    """`update(done, note)` redraws at most ten times a second, with the rate and
    the time left; `close()` clears the line. `note` may be a function, called
    only when the line is drawn, so an update costs the same however far the work is."""

    WIDTH = 30

    def __init__(self, total: int, label: str, stream=None, unit: str = "") -> None:
        self.total, self.label, self.unit = total, label, unit or label
        self.stream = stream or sys.stderr
        self.shown = self.stream.isatty()
        # A dumb terminal gets carriage returns and blanks over the old line instead of "erase line".
        self.plain = dumb_terminal()
        self.drawn = 0
        self.started = self.last = time.monotonic()

    def update(self, done: int, note=None) -> None:
        if not self.shown:
            return
        now = time.monotonic()
        if now - self.last < 0.1 and done < self.total:
            return
        self.last = now
        filled = self.WIDTH * done // max(self.total, 1)
        line = f"\r{self.label} [{'#' * filled}{'.' * (self.WIDTH - filled)}] {done}/{self.total}"
        elapsed = now - self.started
        if done and elapsed > 0:
            rate = done / elapsed
            line += f"  {rate:,.0f} {self.unit}/s" if rate >= 10 else f"  {rate:.2g} {self.unit}/s"
            line += f", {duration_text((self.total - done) / rate)} left"
        text = note() if callable(note) else note
        if text:
            line += f"  {text}"
        self._draw(line)

    def close(self) -> None:
        if self.shown:
            self._draw("\r")
            self.stream.write("\r")
            self.stream.flush()

    def _draw(self, line: str) -> None:
        if self.plain:
            self.stream.write(line + " " * max(0, self.drawn - len(line)))
        else:
            self.stream.write(line + "\x1b[K")
        self.drawn = len(line)
        self.stream.flush()
