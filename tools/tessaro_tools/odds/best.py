"""The odds tool's two yardsticks: the best goal chance any system that places
one standard bet a spin can reach (beside the strategy's own), and the base
units of --best compared on the exact odds and on the host's estimate."""
from __future__ import annotations

import argparse
import contextlib
import io
import math
import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, replace
from decimal import Decimal
from functools import reduce

from tessaro_tools import modules
from tessaro_tools.cli import quote
from tessaro_tools.exact import solve_many
from tessaro_tools.settings import Settings, amount

KINDS = {
    "straight_up": "a number",
    "split": "a split",
    "street": "a street",
    "corner": "a corner",
    "double_street": "a six-line",
    "dozen_or_column": "a dozen or column",
    "even_chance": "an even chance",
    "two_dozens": "two dozens",
}
BEST_LABEL = "best any one-bet-per-spin system"
MOST_CANDIDATES = 100


def cents(x) -> Decimal:
    return Decimal(str(x)) * 100


def chip_of(settings: Settings) -> tuple[float, str]:
    """The chip the best system bets in, and what it is: the base unit when every
    stake of the ladder is a whole number of base units, else the greatest common
    divisor of the stakes in cents, so the strategy stays one of the systems compared."""
    base = cents(settings.base_unit)
    stakes = [cents(round(settings.base_unit * float(m), 2)) for m in settings.progression]
    if base == base.to_integral_value() and all(s % base == 0 for s in stakes):
        return float(settings.base_unit), "the base unit"
    common = reduce(math.gcd, (int(s) for s in stakes))
    return common / 100, "the greatest common divisor of the ladder's stakes"


def solve_best(settings: Settings, chip: float) -> dict:
    return dict(modules.odds().best_possible(settings.balance, settings.goal, settings.loss_limit, chip=chip,
                                           table_max=settings.table_max, wheel=settings.wheel))


def try_best(settings: Settings) -> dict:
    """The best possible for the options, without its policy: the module's dict
    and the chip, or {"exact_refused": why, "chip": ...} when the solver refuses."""
    chip, _ = chip_of(settings)
    try:
        best = solve_best(settings, chip)
    except ValueError as error:
        return {"exact_refused": str(error), "chip": chip}
    best.pop("policy", None)
    best["chip"] = chip
    return best


def best_lines(settings: Settings, best: dict, strategy_goal: float | None) -> list[str]:
    """The best chance and its first bet, then the chip and the strategy's share of
    it; one line when the solver refuses."""
    if "exact_refused" in best:
        return [f"{BEST_LABEL}: not solved: {best['exact_refused']}"]
    first = best["first_bet"]
    bet = "no bet to place" if first is None else f"first bet {first[1]:.2f} on {KINDS.get(first[0], first[0])}"
    detail = f"  in chips of {best['chip']:.2f}, {chip_of(settings)[1]}"
    if strategy_goal is not None and best["goal"] > 0:
        detail += f"; the strategy's {strategy_goal:.2%} is {strategy_goal / best['goal']:.1%} of it"
    return [f"{BEST_LABEL}: {best['goal']:.2%}, {bet}", detail]


def best_goal_chances(cells: list[Settings]) -> list[float]:
    """The best chance of each cell of the sweep, nan where the solver refuses it.
    tessaro_odds.best_possible lets go of the interpreter lock while it solves, so
    the cells are solved on a thread each core."""

    def best_goal_chance(cell: Settings) -> float:
        try:
            return solve_best(cell, chip_of(cell)[0])["goal"]
        except ValueError:
            return math.nan

    pool = ThreadPoolExecutor(max_workers=os.cpu_count() or 1)
    try:
        return list(pool.map(best_goal_chance, cells))
    finally:
        pool.shutdown(cancel_futures=True)   # on Ctrl-C, the cells not yet begun are dropped


def candidates(text: str) -> tuple:
    """The base units of --best: a comma-separated list of amounts."""
    parts = text.split(",")
    if len(parts) > MOST_CANDIDATES:
        raise argparse.ArgumentTypeError(f"{quote(text)} has {len(parts)} base units, over {MOST_CANDIDATES}")
    values = []
    for part in parts:
        try:
            values.append(amount(part))
        except argparse.ArgumentTypeError as error:
            raise argparse.ArgumentTypeError(f"{quote(text)} is not a list of base units such as 0.5,1,2: {error}") \
                from None
    return tuple(values)


@dataclass
class Candidate:
    base_unit: float
    skipped: str | None = None          # why the host's admission rule leaves it out
    goal: float | None = None           # exact goal chance
    expected_loss: float | None = None  # balance - mean final balance
    host_estimate: float | None = None  # the host's estimate for its simpler single-zero model, as a fraction
    refused: str | None = None          # why the exact solve refused it

    def as_dict(self) -> dict:
        return {k: v for k, v in vars(self).items() if v is not None or k in ("base_unit", "skipped")}


def skipped_because(settings: Settings, base_unit: float) -> str | None:
    """The host's admission rule: a base unit above the goal, the balance or the loss limit is not played."""
    for name, limit in (("goal", settings.goal), ("balance", settings.balance), ("loss limit", settings.loss_limit)):
        if base_unit > limit:
            return f"above the {name}"
    return None


def compare_base_units(settings: Settings, base_units: tuple) -> tuple[list[Candidate], dict]:
    """Each candidate's exact figures (solved together on every core) and the host's
    estimate, and the winner of tessaro_odds.best_base_unit: {"base_unit", "goal"} or
    {"refused"}."""
    tessaro_odds, td = modules.odds(), modules.strategy()
    rows = [Candidate(u, skipped_because(settings, u)) for u in base_units]
    played = [row for row in rows if row.skipped is None]
    solved = solve_many([replace(settings, base_unit=row.base_unit) for row in played], ("goal", "mean_final_balance"))
    for row, odds in zip(played, solved):
        if isinstance(odds, str):
            row.refused = odds
        else:
            row.goal, row.expected_loss = odds["goal"], settings.balance - odds["mean_final_balance"]
        with contextlib.redirect_stdout(io.StringIO()):   # its "Please wait" line
            row.host_estimate = td.Tessaro_Dozens_Percentage(row.base_unit, settings.balance, settings.goal,
                                                             settings.loss_limit) / 100
    try:
        unit, chance = tessaro_odds.best_base_unit(list(base_units), settings.balance, settings.goal,
                                                   settings.loss_limit, settings.table_max,
                                                   progression=settings.progression, wheel=settings.wheel)
        winner = {"base_unit": unit, "goal": chance}
    except ValueError as error:
        winner = {"refused": str(error)}
    return rows, winner


def base_unit_lines(rows: list[Candidate], winner: dict, wheel: str) -> list[str]:
    # The host's estimate knows one wheel only, whichever the exact odds are solved on.
    lines = [f"base units compared on the exact odds of the {wheel} wheel, beside the host's estimate "
             "(its simpler model, single-zero):",
             f"{'base unit':>10} {'goal chance':>12} {'expected loss':>14} {'host estimate':>14}"]
    marked = next((i for i, row in enumerate(rows) if row.skipped is None and "refused" not in winner
                   and row.base_unit == winner["base_unit"]), None)
    for i, row in enumerate(rows):
        start = f"{row.base_unit:>10.2f} "
        if row.skipped:
            lines.append(start + f"skipped: {row.skipped}, as the host's search skips it")
            continue
        estimate = f"{row.host_estimate:>14.2%}"
        if row.refused:
            lines.append(start + f"{'-':>12} {'-':>14} {estimate}   not solved: {row.refused}")
            continue
        mark = "   <- best" if i == marked else ""
        lines.append(start + f"{row.goal:>12.2%} {row.expected_loss:>14.2f} {estimate}{mark}")
    lines.append(winner_text(winner, rows))
    return lines


def winner_text(winner: dict, rows: list[Candidate]) -> str:
    if "refused" in winner:
        return f"best base unit on the exact odds: not found: {winner['refused']}"
    if all(row.skipped for row in rows):
        return "best base unit on the exact odds: none, every candidate is skipped"
    return f"best base unit on the exact odds: {winner['base_unit']:.2f} ({winner['goal']:.2%})"
