"""The stand-in host program, frozen by standin/freeze_host.py.

It starts the way the host application does: it imports the installer (whose
import writes the strategy into the settings page the program carries in
sys._MEIPASS), then the strategy module with the host's own modules in place,
and plays one live run on the virtual table with the options it is given.
Time at the table is virtual, so a run takes a moment.

It prints where the page lies and how often each of the strategy's blocks
stands in it, then the run's outcome:

    page: /tmp/_MEIxyz entry=1 fields=1 toggle_call=1 toggle_function=1
    outcome: Won balance=120.00 spins=31
"""
from __future__ import annotations

import argparse
import datetime
import sys
import time
from pathlib import Path

import host_table
import Spinwright  # noqa: F401  (the host's main module must be importable before the strategy loads)
import Live_Graph  # noqa: F401
from virtual_table import VirtualTable, Wheel
from virtual_time import VirtualClock

CASINO, TABLE, CURRENCY, VERSION = "Virtual Casino", "Dozens 1", "EUR", "stand-in host"
TO_ADDR = "player@example.com"

# One line of each block the install run writes, found nowhere else on the page.
BLOCK_MARKS = {
    "entry": ("index.html", '<option value="Tessaro Dozens">Tessaro Dozens</option>'),
    "fields": ("index.html", '<div id="td_mode_container" class="hidden">'),
    "toggle_call": ("scripts.js", "toggleTessaroDozensOptions();"),
    "toggle_function": ("scripts.js", "function toggleTessaroDozensOptions()"),
}


def block_counts(folder: Path) -> dict[str, int]:
    """How many lines of each page file carry each block's mark."""
    counts = {}
    for block, (name, mark) in BLOCK_MARKS.items():
        lines = (folder / name).read_text(encoding="utf-8").splitlines()
        counts[block] = sum(mark in line for line in lines)
    return counts


def multipliers(text: str) -> list[float]:
    """The --progression option: numbers separated by commas."""
    try:
        return [float(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not numbers separated by commas: {text[:40]!r}") from None


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description="Stand-in host: install the strategy's form, play one live run.")
    parser.add_argument("--seed", type=int, default=1, help="the virtual wheel's seed (1)")
    parser.add_argument("--mode", choices=("hot", "ftw", "static"), default="hot")
    parser.add_argument("--progression", type=multipliers, default="1,2,3,5,8,13,21,34", help="stake multipliers")
    parser.add_argument("--extra", default=None,
                        help="hot: auto switch yes/no; static: the pair such as 1,3 (the mode's default)")
    parser.add_argument("--base-unit", type=float, default=1)
    parser.add_argument("--balance", type=float, default=100)
    parser.add_argument("--goal", type=float, default=20)
    parser.add_argument("--loss-limit", type=float, default=100)
    parser.add_argument("--table-max", type=float, default=500)
    return parser


def settings_sequence(args: argparse.Namespace) -> list:
    """The run's settings as the host passes them in the `number` argument."""
    progression = args.progression
    if args.mode == "static":
        return ["static", progression, [int(part) for part in (args.extra or "1,3").split(",")]]
    if args.mode == "hot":
        return ["hot", progression, args.extra or "yes"]
    return ["ftw", progression]


def clock_datetime(clock: VirtualClock) -> type[datetime.datetime]:
    """A `datetime` class whose now() is the virtual clock's moment."""

    class ClockDatetime(datetime.datetime):
        @classmethod
        def now(cls, tz: datetime.tzinfo | None = None) -> "ClockDatetime":
            moment = datetime.datetime.fromtimestamp(clock.now, tz)
            return cls.combine(moment.date(), moment.time(), moment.tzinfo)

    return ClockDatetime


def main(argv: list[str] | None = None) -> int:
    args = build_parser().parse_args(argv)

    import Add_strategy_Tessaro_Dozens as installer  # the install run

    print(f"page: {installer.base_path} "
          + " ".join(f"{block}={count}" for block, count in block_counts(Path(installer.base_path)).items()))

    clock = VirtualClock(start=time.time())
    table = VirtualTable(Wheel(args.seed), balance=args.balance, table_max=args.table_max, clock=clock)
    host_table.use(table)
    import Tessaro_Dozens as td

    # The virtual clock stands in for the time module, as the module's names allow.
    td.time = clock  # type: ignore[assignment]
    td.datetime = clock_datetime(clock)
    td.Tessaro_Dozens_Strategy(CASINO, TABLE, CURRENCY, args.base_unit, args.balance, args.goal, args.loss_limit,
                               settings_sequence(args), TO_ADDR, VERSION, False)
    row = table.stored.rows[-1]
    print(f"outcome: {row[7]} balance={row[6]:.2f} spins={len(table.rounds)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
