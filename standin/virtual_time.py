"""Stand-ins for the `time` module and the `datetime` class the strategy uses.

`VirtualClock` never sleeps: `sleep` advances its clock and is recorded on the
table in use as the call "time.sleep", so tests see every wait in order with
the host's calls.
"""
import datetime as _datetime

from host_table import handle


class VirtualClock:
    def __init__(self, start: float = 1_700_000_000.0) -> None:
        self.now = start

    def time(self) -> float:
        return self.now

    def sleep(self, seconds: float) -> None:
        handle("time.sleep", seconds)
        self.now += seconds


def fixed_datetime(year: int, month: int, day: int, hour: int = 12):
    """A `datetime` class whose now() and today() give the fixed moment."""

    moment = _datetime.datetime(year, month, day, hour)

    class FixedDatetime(_datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return moment if tz is None else moment.replace(tzinfo=tz)

        @classmethod
        def today(cls):
            return moment

    return FixedDatetime
