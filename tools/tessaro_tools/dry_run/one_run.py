"""One live run of the real strategy module on a new virtual table, and why it
stopped; or, when a recording ran out before the run ended, what it played."""
from __future__ import annotations

import datetime
import email.message
import time
from dataclasses import dataclass, field
from collections.abc import Mapping
from typing import Any

import host_table
from tessaro_tools import modules
from tessaro_tools.settings import CURRENCY, Settings
from tessaro_tools.stats import WAYS
from virtual_table import RecordedWheel, ReplayExhausted, Round, VirtualTable, Wheel
from virtual_time import VirtualClock


CASINO, TABLE, VERSION = "Virtual Casino", "Dozens 1", "dry-run"
TO_ADDR = "player@example.com"


@dataclass
class RunResult:
    outcome: str | None    # the label the host recorded; None when the run did not end
    final_balance: float
    duration: str
    rounds: list[Round]
    spins: list            # what the host stored: the spin numbers of the bets and of the end
    balances: list         # and the balance before each bet and at the end
    report: email.message.EmailMessage | None
    graph: tuple = field(default=([], []))   # the statistics window's last series
    reason: str = "goal"                     # one of tessaro_odds.STOPS
    cut_short: str | None = None             # why the run did not end: the recording ran out

    @property
    def watched(self) -> list[Round]:
        """The spins before the first bet, when the run reads the table's history."""
        first_bet = next((i for i, r in enumerate(self.rounds) if r.stakes), len(self.rounds))
        return self.rounds[:first_bet]

    @property
    def played(self) -> list[Round]:
        """The spins from the first bet on: spin 1 is the first the run bet on."""
        return self.rounds[len(self.watched):]

    @property
    def bets(self) -> int:
        return sum(1 for r in self.rounds if r.stakes)

    @property
    def staked(self) -> float:
        """All the money put on the table over the run."""
        return sum(sum(r.stakes.values()) for r in self.rounds) / 100

    def drawdown(self, initial_balance: float) -> float:
        """The largest fall of the balance from the highest balance reached before it."""
        return self.worst_fall(initial_balance)[0]

    def worst_fall(self, initial_balance: float) -> tuple[float, float]:
        """(the drawdown, the highest balance it was measured from)."""
        peak, worst, worst_peak = initial_balance, 0.0, initial_balance
        for r in self.played:
            peak = max(peak, r.balance)
            if peak - r.balance > worst:
                worst, worst_peak = peak - r.balance, peak
        return round(worst, 2), worst_peak

    def lowest_balance(self, initial_balance: float) -> float:
        """The lowest balance after a settled result, the starting balance included."""
        return min([initial_balance, *(r.balance for r in self.played)])


def clock_datetime(clock: VirtualClock):
    """A `datetime` class whose now() is the virtual clock's moment."""

    class ClockDatetime(datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return datetime.datetime.fromtimestamp(clock.now, tz)

    return ClockDatetime


def play(td, settings: Settings, wheel: Wheel | RecordedWheel, *, live_stats: bool, folder=None,
         partial: bool = False) -> RunResult:
    """Plays one live run on a new virtual table that draws from `wheel`. A
    recording that runs out raises ReplayExhausted, or with `partial` gives
    what the run played until then."""
    clock = VirtualClock(start=time.time())
    try:
        table = VirtualTable(wheel, balance=settings.balance, table_max=settings.table_max, clock=clock,
                             folder=folder)
    except ReplayExhausted as error:    # the board's first results
        if not partial:
            raise
        return unfinished(settings, [], str(error))
    previous = host_table.in_use(), td.time, td.datetime
    host_table.use(table)
    td.time, td.datetime = clock, clock_datetime(clock)
    try:
        td.Tessaro_Dozens_Strategy(CASINO, TABLE, CURRENCY, settings.base_unit, settings.balance, settings.goal,
                                   settings.loss_limit, settings.number(), TO_ADDR, VERSION, live_stats)
    except ReplayExhausted as error:
        if not partial:
            raise
        return unfinished(settings, table.rounds, str(error))
    finally:
        host_table.use(previous[0])
        td.time, td.datetime = previous[1], previous[2]
    row = table.stored.rows[-1]
    spins, balances = table.stored.lists[-2:]
    result = RunResult(outcome=row[7], final_balance=row[6], duration=row[8], rounds=table.rounds, spins=spins,
                       balances=balances, report=table.stored.reports[-1], graph=table.graph)
    result.reason = stop_reason(settings, result, table.tally["max_bets"])
    return result


def unfinished(settings: Settings, rounds: list[Round], why: str) -> RunResult:
    """The spins a run played before its recording ran out: nothing was stored or sent,
    so the balances are the table's after each result, from the start."""
    result = RunResult(outcome=None, final_balance=settings.balance, duration="", rounds=rounds, spins=[],
                       balances=[], report=None, cut_short=why)
    balances = [settings.balance, *(r.balance for r in result.played)]
    result.graph, result.final_balance = (list(range(len(balances))), balances), balances[-1]
    return result


def stop_reason(settings: Settings, result: RunResult, limits_asked: int) -> str:
    """Why the run stopped, which the host's label does not always tell, from what
    the host saw. "Lost" is a balance past the loss limit. The run asks for the
    table's limits once per pass that passed the loss-limit and goal checks: one
    ask more than bets means the table maximum refused the stake. "Won" is the goal,
    checked after every result; only before the first bet can the loss limit
    refuse a run already at its goal (a goal that rounds to 0), and then every run
    of these settings stops so: one run of the module's Monte Carlo tells which.
    Every other end is the loss limit refusing the next stake."""
    if result.outcome == "Lost":
        return "lost"
    if limits_asked > result.bets:
        return "table_max_stop"
    if result.outcome == "Won":
        return first_pass_stop(settings) if result.bets == 0 else "goal"
    return "loss_limit_stop"


def first_pass_stop(settings: Settings) -> str:
    """How a run of these settings stops when it stops before its first bet."""
    first = modules.odds().simulate(settings.base_unit, settings.balance, settings.goal, settings.loss_limit,
                                    settings.table_max, settings.progression, runs=1, seed=0, threads=1,
                                    wheel=settings.wheel)
    return next(stop for stop in modules.odds().STOPS if first[stop])


def stop_text(reason: str, outcome: str) -> str:
    """The real reason of a stop next to the label the host recorded."""
    return f"{WAYS[reason]} (recorded as {outcome})"


def exact_summary(odds: Mapping[str, Any] | str) -> dict:
    """The exact odds' headline figures for a JSON summary, or why they were not solved."""
    if isinstance(odds, str):
        return {"refused": odds}
    return {key: odds[key] for key in ("goal", "mean_final_balance", "mean_spins")}


def exact_lines(odds: Mapping[str, Any] | str, settings: Settings) -> list[str]:
    if isinstance(odds, str):
        return [f"exact odds          not solved: {odds}"]
    return [f"exact goal chance   {odds['goal']:.2%} for the strategy as it plays (every pass bet, fair "
            f"{settings.wheel} wheel)",
            f"exact expectation   final balance {odds['mean_final_balance']:.2f} "
            f"({odds['mean_final_balance'] - settings.balance:+.2f}), {odds['mean_spins']:.1f} spins per run"]
