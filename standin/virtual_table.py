"""A virtual roulette table: what the host would see on screen, without a screen.

The dry run plays the real strategy against this table through the stand-in
host modules (`Spinwright.py`, `Live_Graph.py`). It behaves like a live table as
the host shows it to the strategy:

* A seeded wheel draws the winning numbers 0 to 36, so a run can be replayed;
  a double-zero wheel also draws 00, which the board shows as 37: a number
  the strategy counts in no dozen, as it counts 0 (see tessaro_common.wheels).
* The results board shows the last 13 numbers; position 1 is the latest.
* Each round is a betting window, then the spin, then the number on the board.
  `bet_time_closed` waits until betting time is over and the wheel turns;
  `can_I_bet` waits until the ball has landed and the next betting window is
  open. The window stays open while the player is still placing chips.
* Chips go down the way the host clicks them: select a chip, click a dozen,
  press the double control. The table keeps the player's account in cents,
  refuses a stake over its maximum or beyond the account, and pays a winning
  dozen 2 to 1 (the stake comes back with it).
* What the host stores at the end of a run is kept in memory; with a folder,
  history rows are appended to `history.csv` there and the report e-mail that
  would have been sent is written to `report.eml`.
* The statistics window keeps the balance series it was given, for the chart.

Time is virtual: the table moves a `VirtualClock` forward instead of waiting,
so a run of hours of play takes a moment.
"""
from __future__ import annotations

import csv
import datetime as _datetime
import email.message
import email.utils
from collections import Counter, deque
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

from tessaro_common.atomic_files import write_atomically
from host_table import RunawayRun, Table
from tessaro_common.table_pace import BETTING_SECONDS, SPIN_SECONDS
from virtual_time import VirtualClock
from tessaro_common.wheels import RecordedWheel, ReplayExhausted, Wheel  # noqa: F401  (callers take the wheels from here too)

BOARD_SIZE = 13
CHIPS = (0.01, 0.05, 0.1, 0.5, 1, 2, 5, 10, 25, 100, 500, 1000, 5000)

# The host's operations this table answers, by the names the strategy calls.
OPERATIONS = (
    "bet_time_closed", "can_I_bet", "result_check", "is_light", "mute", "speak_message",
    "optimize_bet_placement", "find_best_combination", "click_at_base_unit", "click_on_twelve",
    "click_at_double", "max_bets", "get_base_units", "format_time", "save_balance", "save_data",
    "send_email",
)
WINDOW_OPERATIONS = {"LiveGraph": "open_window", "LiveGraph.update_graph": "update_graph",
                     "LiveGraph.keep_alive": "nothing", "LiveGraph.run": "nothing"}


class TableError(Exception):
    """The player did something a real table would refuse."""


def cents(amount: float) -> int:
    return round(amount * 100)


def money(amount_in_cents: int) -> float:
    return amount_in_cents / 100


def dozen_of(number: int) -> int:
    return (number - 1) // 12 + 1 if 1 <= number <= 36 else 0


def format_duration(seconds: int) -> str:
    minutes, seconds = divmod(int(seconds), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours} h {minutes:02d} min {seconds:02d} s" if hours else f"{minutes} min {seconds:02d} s"


@dataclass
class Round:
    """One spin of the wheel while the player sat at the table."""

    number: int                      # 1 for the first spin after the player sat down
    result: int
    stakes: dict[int, int]           # dozen -> stake in cents, in the order the chips went down
    payout: int                      # cents paid back on the winning dozen (stake included)
    account: int                     # the player's account in cents after the payout

    @property
    def pair(self) -> list[int]:
        return list(self.stakes)

    @property
    def stake(self) -> float:
        """The stake on each dozen (the strategy puts the same on both)."""
        return money(next(iter(self.stakes.values()), 0))

    @property
    def balance(self) -> float:
        return money(self.account)


@dataclass
class StoredRun:
    """What the host stores at the end of a run."""

    lists: list[list] = field(default_factory=list)   # save_balance: spin numbers, then balances
    rows: list[list] = field(default_factory=list)    # save_data: one history row per run
    reports: list[email.message.EmailMessage] = field(default_factory=list)


class VirtualTable(Table):
    """A roulette table answering the host's operations.

    `balance` is the player's account when they sit down, `table_max` the
    table's maximum stake on one dozen (or column). With `folder`, the history
    and the report go to files there as well.
    """

    def __init__(self, wheel: Wheel | RecordedWheel, *, balance: float, table_max: float, clock: VirtualClock,
                 folder: Path | None = None, max_spins: int = 100_000) -> None:
        super().__init__()
        self.wheel = wheel
        self.clock = clock
        self.table_max = table_max
        self.folder = Path(folder) if folder is not None else None
        self.max_spins = max_spins

        self.board: deque[int] = deque(maxlen=BOARD_SIZE)   # latest first
        for _ in range(BOARD_SIZE):
            self.board.appendleft(wheel.spin())
        self.betting_open = True
        self.closes_at = clock.now + BETTING_SECONDS

        self.account = cents(balance)
        self.layout: dict[int, int] = {}                    # dozen -> cents on it this round
        self.selected_chip: int | None = None
        self.rounds: list[Round] = []

        self.tally: Counter[str] = Counter()
        self.stored = StoredRun()
        self.window: tuple | None = None                    # LiveGraph's arguments once it is made
        self.graph: tuple[list, list] = ([], [])            # the last series the window was given

    # --- the host's calls ------------------------------------------------------

    def handle(self, name: str, args: tuple, kwargs: dict) -> Any:
        # A long run makes many thousand calls: count them instead of keeping each.
        self.tally[name] += 1
        return self.answer(name, *args, **kwargs)

    def answer(self, name: str, *args: Any, **kwargs: Any) -> Any:
        if name in OPERATIONS:
            return getattr(self, name)(*args, **kwargs)
        if name in WINDOW_OPERATIONS:
            return getattr(self, WINDOW_OPERATIONS[name])(*args, **kwargs)
        if name == "time.sleep":
            return None   # the clock moves itself
        raise AttributeError(f"the virtual table has no operation {name!r}")

    @staticmethod
    def nothing(*args: Any, **kwargs: Any) -> None:
        return None

    # --- watching the table ----------------------------------------------------

    def bet_time_closed(self, casino, table) -> bool:
        """Waits until betting time is over: no more bets, the wheel turns."""
        if self.betting_open:
            self._wait_until(self.closes_at)
            self.betting_open = False
        return True

    def can_I_bet(self, casino, table) -> bool:
        """Waits until the number is on the board and the next betting window is open."""
        if not self.betting_open:
            self._wait_until(self.closes_at + SPIN_SECONDS)
            self._land(self.wheel.spin())
            self.betting_open = True
            self.closes_at = self.clock.now + BETTING_SECONDS
        return True

    def result_check(self, casino, table, position) -> int:
        if not 1 <= position <= BOARD_SIZE:
            raise ValueError(f"the results board shows positions 1 to {BOARD_SIZE}, not {position!r}")
        return self.board[position - 1]

    def is_light(self, casino, table) -> bool:
        return False

    def mute(self, casino, table) -> None:
        pass

    def speak_message(self) -> None:
        pass

    # --- placing chips ---------------------------------------------------------

    def optimize_bet_placement(self, casino, table, currency, areas, amount, version):
        """A stake per area that is one chip doubled k times is placed as that chip
        and k presses of the double control; any other stake the old way."""
        per_area, rest = divmod(cents(amount), areas)
        if rest == 0 and per_area not in map(cents, CHIPS):
            for chip in sorted(map(cents, CHIPS), reverse=True):
                doubles = (per_area // chip).bit_length() - 1
                if doubles >= 1 and chip << doubles == per_area:
                    return [money(chip)], [doubles]
        return "Old way"

    def find_best_combination(self, casino, table, currency, amount, version) -> dict:
        """The fewest chips that make `amount` on one area: chip value -> count."""
        left, combination = cents(amount), {}
        for chip in sorted(CHIPS, reverse=True):
            count, left = divmod(left, cents(chip))
            if count:
                combination[chip] = count
        return combination

    def click_at_base_unit(self, casino, table, currency, unit, balance, initial_balance, version) -> None:
        self._betting_must_be_open("select a chip")
        if cents(unit) not in map(cents, CHIPS):
            raise TableError(f"the table has no chip of {unit!r}")
        self.selected_chip = cents(unit)

    def click_on_twelve(self, casino, table, dozen) -> None:
        self._betting_must_be_open("place a chip")
        if dozen not in (1, 2, 3):
            raise TableError(f"there is no dozen {dozen!r}")
        if self.selected_chip is None:
            raise TableError("a dozen was clicked before any chip was selected")
        stake = self.layout.get(dozen, 0) + self.selected_chip
        self._within_maximum(dozen, stake)
        self._take(self.selected_chip)
        self.layout[dozen] = stake

    def click_at_double(self, casino, table, initial_balance, version) -> None:
        self._betting_must_be_open("double the bets")
        for dozen, stake in self.layout.items():
            self._within_maximum(dozen, 2 * stake)
        self._take(sum(self.layout.values()))
        self.layout = {dozen: 2 * stake for dozen, stake in self.layout.items()}

    # --- limits and base units -------------------------------------------------

    def max_bets(self, casino, table) -> list:
        """The maximum stake per bet kind: inside bets take a tenth of the outside maximum."""
        inside = round(self.table_max / 10, 2)
        return [inside, inside, inside, inside, inside, self.table_max, self.table_max]

    def get_base_units(self, casino, table, currency) -> list:
        return [unit for unit in (0.1, 0.5, 1, 2, 5) if unit <= self.table_max]

    # --- history and report ----------------------------------------------------

    def format_time(self, seconds) -> str:
        return format_duration(seconds)

    def save_balance(self, values) -> None:
        self.stored.lists.append(list(values))

    def save_data(self, row) -> None:
        self.stored.rows.append(list(row))
        if self.folder is not None:
            path = self.folder / "history.csv"
            new = not path.exists()
            with path.open("a", newline="", encoding="utf-8") as file:
                writer = csv.writer(file)
                if new:
                    writer.writerow(["date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                                     "balance", "outcome", "duration"])
                writer.writerow(row)

    def send_email(self, casino, table, to_addr, outcome, currency, base_unit, initial_balance, balance, goal,
                   total_time, label, from_addr=None) -> None:
        message = email.message.EmailMessage()
        message["From"] = from_addr or ""
        message["To"] = to_addr
        message["Date"] = email.utils.format_datetime(
            _datetime.datetime.fromtimestamp(self.clock.now).astimezone())
        message["Subject"] = f"{label}: {outcome} at {casino}, table {table}"
        profit = balance - initial_balance
        message.set_content("\n".join([
            f"{label} finished a run at {casino}, table {table}.",
            "",
            f"Outcome:          {outcome}",
            f"Base unit:        {base_unit:.2f} {currency}",
            f"Initial balance:  {initial_balance:.2f} {currency}",
            f"Goal:             +{goal:.2f} {currency}",
            f"Final balance:    {balance:.2f} {currency} ({profit:+.2f})",
            f"Duration:         {total_time}",
        ]))
        self.stored.reports.append(message)
        if self.folder is not None:
            write_atomically(self.folder / "report.eml", bytes(message))

    # --- the statistics window -------------------------------------------------

    def open_window(self, title, label, icon_path, initial_balance) -> None:
        self.window = (title, label, icon_path, initial_balance)

    def update_graph(self, label, spins, balances, amount) -> None:
        if self.window is None:
            raise TableError("the statistics window was updated before it was made")
        self.graph = (list(spins), list(balances))

    # --- the table's own bookkeeping -------------------------------------------

    @property
    def balance(self) -> float:
        return money(self.account)

    def _wait_until(self, moment: float) -> None:
        self.clock.now = max(self.clock.now, moment)

    def _betting_must_be_open(self, action: str) -> None:
        if not self.betting_open:
            raise TableError(f"tried to {action} after betting time closed")

    def _take(self, amount: int) -> None:
        if amount > self.account:
            raise TableError(f"a stake of {money(amount):.2f} is more than the account of {self.balance:.2f}")
        self.account -= amount

    def _within_maximum(self, dozen: int, stake: int) -> None:
        if stake > cents(self.table_max):
            raise TableError(f"{money(stake):.2f} on dozen {dozen} is over the table maximum "
                             f"of {self.table_max:.2f}")

    def _land(self, result: int) -> None:
        if len(self.rounds) >= self.max_spins:
            raise RunawayRun(f"the run did not end within {self.max_spins} spins")
        payout = 3 * self.layout.get(dozen_of(result), 0)
        self.account += payout
        self.board.appendleft(result)
        self.rounds.append(Round(len(self.rounds) + 1, result, self.layout, payout, self.account))
        self.layout, self.selected_chip = {}, None
