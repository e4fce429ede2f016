"""The table behind the stand-in host modules.

`Spinwright` and `Live_Graph` in this folder are written like the host's own
modules: one function or method per operation, with the host's names and
argument orders. Each of them hands its call to the table that is in use
(`use(table)`), which records it and gives the answer.

`ScriptedTable` answers from scripts that a test sets up; other tables (the dry
run's virtual wheel) subclass `Table` and override `answer`.
"""
from __future__ import annotations

import copy
from collections import deque
from dataclasses import dataclass, field
from typing import Any, Callable


@dataclass(frozen=True)
class Call:
    """One call the strategy made: operation name, positional and keyword arguments."""

    name: str
    args: tuple = ()
    kwargs: dict = field(default_factory=dict)

    def __repr__(self) -> str:
        parts = [repr(a) for a in self.args] + [f"{k}={v!r}" for k, v in self.kwargs.items()]
        return f"{self.name}({', '.join(parts)})"


def call(name: str, *args: Any, **kwargs: Any) -> Call:
    """Shorthand for building the expected calls of a test."""
    return Call(name, args, kwargs)


class RunawayRun(AssertionError):
    """Raised by a table whose call budget is spent: the run did not end."""


class Table:
    """Records every call in order; subclasses decide the answers."""

    def __init__(self, max_calls: int = 100_000) -> None:
        self.calls: list[Call] = []
        self.max_calls = max_calls

    def handle(self, name: str, args: tuple, kwargs: dict) -> Any:
        if len(self.calls) >= self.max_calls:
            raise RunawayRun(f"more than {self.max_calls} host calls: the run did not end")
        # Snapshot the arguments: the run keeps appending to the lists it passes.
        self.calls.append(Call(name, copy.deepcopy(args), copy.deepcopy(kwargs)))
        return self.answer(name, *args, **kwargs)

    def answer(self, name: str, *args: Any, **kwargs: Any) -> Any:
        return None

    def names(self) -> list[str]:
        return [c.name for c in self.calls]

    def calls_to(self, name: str) -> list[Call]:
        return [c for c in self.calls if c.name == name]


class ScriptedTable(Table):
    """A table whose answers are scripted per operation.

    `always(name, value)` sets the standing answer; `script(name, *values)`
    queues answers used one per call before the standing answer applies again;
    `on(name, function)` answers with `function(*args, **kwargs)`. An answer that
    is an exception instance is raised instead of returned.
    """

    DEFAULTS: dict[str, Any] = {
        "bet_time_closed": True,
        "can_I_bet": True,
        "is_light": False,
        "result_check": 0,
        "optimize_bet_placement": "Old way",
        "max_bets": [1000, 1000, 1000, 1000, 1000, 1000, 1000],
        "get_base_units": [0.1, 0.2, 0.5, 1, 2, 5],
        "format_time": "1 min",
        "find_best_combination": lambda casino, table, currency, amount, version: {amount: 1},
    }

    def __init__(self, max_calls: int = 100_000) -> None:
        super().__init__(max_calls)
        self._standing: dict[str, Callable[..., Any]] = {}
        self._queued: dict[str, deque] = {}
        for name, value in self.DEFAULTS.items():
            self.on(name, value) if callable(value) else self.always(name, value)

    def always(self, name: str, value: Any) -> "ScriptedTable":
        self._standing[name] = lambda *args, **kwargs: value
        return self

    def on(self, name: str, function: Callable[..., Any]) -> "ScriptedTable":
        self._standing[name] = function
        return self

    def script(self, name: str, *values: Any) -> "ScriptedTable":
        self._queued.setdefault(name, deque()).extend(values)
        return self

    def answer(self, name: str, *args: Any, **kwargs: Any) -> Any:
        queued = self._queued.get(name)
        if queued:
            value = queued.popleft()
        elif name in self._standing:
            value = self._standing[name](*args, **kwargs)
        else:
            value = None
        if isinstance(value, BaseException):
            raise value
        return value


_in_use: Table = ScriptedTable()


def use(table: Table) -> Table:
    """Makes `table` answer every stand-in host operation from now on."""
    global _in_use
    _in_use = table
    return table


def in_use() -> Table:
    return _in_use


def handle(name: str, *args: Any, **kwargs: Any) -> Any:
    return _in_use.handle(name, args, kwargs)
