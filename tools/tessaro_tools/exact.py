"""The exact odds of the strategy as it plays, for the tools' settings."""
from __future__ import annotations

from typing import TYPE_CHECKING

from tessaro_tools.settings import Settings

if TYPE_CHECKING:
    from tessaro_odds import ExactOdds


def solve(settings: Settings) -> ExactOdds:
    """tessaro_odds.exact_odds for these settings; ValueError when the solver refuses them."""
    import tessaro_odds

    return tessaro_odds.exact_odds(settings.base_unit, settings.balance, settings.goal, settings.loss_limit,
                                   settings.table_max, settings.progression, wheel=settings.wheel)


def try_solve(settings: Settings) -> dict | str:
    """The exact odds as a plain dict, or why the solver refused them."""
    try:
        return dict(solve(settings))
    except ValueError as error:
        return str(error)
