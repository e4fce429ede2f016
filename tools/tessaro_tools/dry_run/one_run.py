"""One live run of the real strategy module on a new virtual table, and why it stopped."""
from __future__ import annotations

import datetime
import email.message
import time
from dataclasses import dataclass, field
from collections.abc import Mapping
from typing import Any

import host_table
from tessaro_tools.settings import CURRENCY, Settings
from tessaro_tools.stats import TIED_NOTE  # noqa: F401  (the dry run's and the batch's note)
from tessaro_common.table_pace import SECONDS_PER_SPIN
from virtual_table import RecordedWheel, Round, VirtualTable, Wheel
from virtual_time import VirtualClock


OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")
# Why a run stopped, by the names tessaro_odds gives the ways of stopping.
STOP_REASONS = {
    "goal": "goal",
    "loss_limit_stop": "loss limit",
    "table_max_stop": "table maximum",
    "lost": "past the loss limit",
}
STOP_LEGEND = ("loss limit: the next stake would take the balance past the loss limit; "
               "table maximum: the next stake per dozen is above the table's maximum")
CASINO, TABLE, VERSION = "Virtual Casino", "Dozens 1", "dry-run"
TO_ADDR = "player@example.com"


@dataclass
class RunResult:
    outcome: str
    final_balance: float
    duration: str
    rounds: list[Round]
    spins: list            # what the host stored: the spin numbers of the bets and of the end
    balances: list         # and the balance before each bet and at the end
    report: email.message.EmailMessage
    graph: tuple = field(default=([], []))   # the statistics window's last series
    reason: str = "goal"                     # a key of STOP_REASONS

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


def play(td, settings: Settings, wheel: Wheel | RecordedWheel, *, live_stats: bool, folder=None) -> RunResult:
    """Plays one live run on a new virtual table that draws from `wheel`."""
    clock = VirtualClock(start=time.time())
    table = VirtualTable(wheel, balance=settings.balance, table_max=settings.table_max, clock=clock,
                         folder=folder)
    previous = host_table.in_use(), td.time, td.datetime
    host_table.use(table)
    td.time, td.datetime = clock, clock_datetime(clock)
    try:
        td.Tessaro_Dozens_Strategy(CASINO, TABLE, CURRENCY, settings.base_unit, settings.balance, settings.goal,
                                   settings.loss_limit, settings.number(), TO_ADDR, VERSION, live_stats)
    finally:
        host_table.use(previous[0])
        td.time, td.datetime = previous[1], previous[2]
    row = table.stored.rows[-1]
    spins, balances = table.stored.lists[-2:]
    result = RunResult(outcome=row[7], final_balance=row[6], duration=row[8], rounds=table.rounds, spins=spins,
                       balances=balances, report=table.stored.reports[-1], graph=table.graph)
    result.reason = stop_reason(settings, result, table.tally["max_bets"])
    return result


def stop_reason(settings: Settings, result: RunResult, limits_asked: int) -> str:
    """Why the run stopped, which the host's label does not tell. The run asks
    for the table's limits once per pass that passed the loss-limit and goal
    checks: one ask more than bets means the table maximum refused the stake.
    A balance at the goal before any bet (a goal that rounds to 0) still meets
    the loss-limit check first, which refuses a first bet that would pass it."""
    initial = round(settings.balance, 2)
    # The run compares whole cents: 36.74 - 10 is the floor 26.74, not 26.740000000000002.
    floor = round(initial - round(settings.loss_limit, 2), 2)
    if result.final_balance < floor:
        return "lost"
    if limits_asked > result.bets:
        return "table_max_stop"
    if result.final_balance >= round(initial + round(settings.goal, 2), 2):
        if result.bets == 0 and round(initial - settings.first_bet(), 2) < floor:
            return "loss_limit_stop"
        return "goal"
    return "loss_limit_stop"


def stop_text(reason: str, outcome: str) -> str:
    """The real reason of a stop next to the label the host recorded."""
    return f"{STOP_REASONS[reason]} (recorded as {outcome})"


def exact_lines(odds: Mapping[str, Any] | str, settings: Settings) -> list[str]:
    if isinstance(odds, str):
        return [f"exact odds          not solved: {odds}"]
    return [f"exact goal chance   {odds['goal']:.2%} for the strategy as it plays (every pass bet, fair wheel)",
            f"exact expectation   final balance {odds['mean_final_balance']:.2f} "
            f"({odds['mean_final_balance'] - settings.balance:+.2f}), {odds['mean_spins']:.1f} spins per run"]
