"""The exact odds of the strategy as it plays, for the tools' settings: one
solve, or many at once on every core."""
from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING, Any

from tessaro_tools import modules
from tessaro_tools.settings import Settings

if TYPE_CHECKING:
    from tessaro_odds import ExactOdds, _ExactKey


def arguments(settings: Settings) -> dict[str, Any]:
    """tessaro_odds.exact_odds's keyword arguments for these settings."""
    return {"base_unit": settings.base_unit, "balance": settings.balance, "goal": settings.goal,
            "loss_limit": settings.loss_limit, "table_max": settings.table_max,
            "progression": settings.progression, "wheel": settings.wheel}


def solve(settings: Settings, distributions: bool = True) -> ExactOdds:
    """tessaro_odds.exact_odds for these settings; ValueError when the solver refuses them.
    The run's length and lowest balance only with `distributions`: they cost tens of solves."""
    return modules.odds().exact_odds(**arguments(settings), distributions=distributions)


# The label the host records for each way of stopping, where the odds do not say.


def recorded_as_text(odds: dict, stop: str) -> str:
    """The label the host records for a way of stopping, from the odds'
    recorded_as; with several, each with its share of the way's chance."""
    labels = odds["recorded_as"].get(stop, {})
    if len(labels) <= 1:
        return next(iter(labels), "-")
    return ", ".join(f"{label} {chance / odds[stop]:.0%}" for label, chance in labels.items())


def try_solve(settings: Settings, distributions: bool = True) -> dict | str:
    """The exact odds as a plain dict, or why the solver refused them."""
    try:
        return dict(solve(settings, distributions))
    except ValueError as error:
        return str(error)


def solve_many(cells: Iterable[Settings], keys: Iterable[_ExactKey]) -> list[dict | str]:
    """tessaro_odds.exact_odds_many for these settings on every core, in their
    order: each the dict of the named `keys`, or why the solver refused it."""
    answers: list[dict | str] = []
    for answer in modules.odds().exact_odds_many([arguments(cell) for cell in cells], keys=keys):
        if isinstance(answer, ValueError):
            answers.append(str(answer))
        elif isinstance(answer, BaseException):
            raise answer   # a setting the tools made that no solve can read: a fault of the tools
        else:
            answers.append(dict(answer))
    return answers
