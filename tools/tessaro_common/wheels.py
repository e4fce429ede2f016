"""Where a virtual table's winning numbers come from: a seeded wheel, or results
recorded elsewhere and played back in their order."""
from __future__ import annotations

import random
from collections.abc import Iterable, Iterator


class Wheel:
    """A single-zero wheel drawing from its own seeded generator."""

    def __init__(self, seed: int) -> None:
        self.seed = seed
        self._random = random.Random(seed)

    def spin(self) -> int:
        return self._random.randint(0, 36)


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
