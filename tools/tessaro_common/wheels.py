"""Where a virtual table's winning numbers come from: a seeded wheel, or results
recorded elsewhere and played back in their order.

A double-zero wheel's 00 is the number 37 here, as in tessaro_odds' Monte Carlo:
a number in no dozen, like 0, yet not equal to it."""
from __future__ import annotations

import random
from collections.abc import Iterable, Iterator


DOUBLE_ZERO = 37
# The wheels by the names tessaro_odds gives them, and the highest number of each.
HIGHEST = {"single-zero": 36, "double-zero": DOUBLE_ZERO}


def result_text(number: int) -> str:
    """A winning number as the table shows it: 00 for the double zero."""
    return "00" if number == DOUBLE_ZERO else str(number)


class Wheel:
    """A single-zero or double-zero wheel drawing from its own seeded generator."""

    def __init__(self, seed: int, kind: str = "single-zero") -> None:
        self.seed, self.kind = seed, kind
        self._random = random.Random(seed)
        self._highest = HIGHEST[kind]

    def spin(self) -> int:
        return self._random.randint(0, self._highest)


class ReplayExhausted(Exception):
    """The recorded results ran out while the table still needed one."""


class RecordedWheel:
    """Plays recorded results, oldest first, in place of a seeded wheel.

    The results are drawn from `results` one at a time as the table needs them,
    so a recording read lazily from a file is never held in memory whole."""

    def __init__(self, results: Iterable[int], source: str = "the recording") -> None:
        self._results: Iterator[int] = iter(results)
        self.source = source
        self.drawn = 0

    def spin(self) -> int:
        result = next(self._results, None)
        if result is None:
            raise ReplayExhausted(f"{self.source} ran out after {self.drawn} "
                                  f"result{'' if self.drawn == 1 else 's'}")
        self.drawn += 1
        return result
