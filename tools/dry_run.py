"""The dry run: the real Tessaro Dozens live run played on a virtual table.

The strategy module runs unchanged; the host it talks to is the stand-in in
standin/ with a seeded wheel behind it (standin/virtual_table.py), and time is
virtual, so a run of an hour at the table takes a moment. One run prints the
spin-by-spin log and writes the balance chart, the report that would have been
e-mailed and the stored history to the output folder; many runs print how
often each outcome came, next to the module's own estimate for its simpler
model.

tools/dry-run builds the modules and runs this script with its arguments. It
also runs on its own when the modules are built (TESSARO_MODULES_DIR, else
build/modules).
"""
from __future__ import annotations

import argparse
import csv
import datetime
import email.message
import io
import math
import os
import random
import re
import sys
import time
from collections import Counter
from dataclasses import dataclass, field
from decimal import Decimal, InvalidOperation
from pathlib import Path
from typing import TYPE_CHECKING

ROOT = Path(__file__).resolve().parent.parent
for _folder in (ROOT / "tools", ROOT / "standin", Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules"))):
    if str(_folder) not in sys.path:
        sys.path.insert(0, str(_folder))

import host_table  # noqa: E402  (the stand-in host, found through the path above)
from virtual_table import (RecordedWheel, ReplayExhausted, Round, TableError, VirtualTable, Wheel,  # noqa: E402
                           write_atomically)
from progress import ProgressBar  # noqa: E402  (tools/, this script's folder)
from virtual_time import VirtualClock  # noqa: E402
from host_table import RunawayRun  # noqa: E402

if TYPE_CHECKING:
    from tessaro_odds import ExactOdds
    from matplotlib.figure import Figure

DEFAULT_PROGRESSION = (1, 2, 3, 5, 8, 13, 21, 34)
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
CASINO, TABLE, CURRENCY, VERSION = "Virtual Casino", "Dozens 1", "EUR", "dry-run"
TO_ADDR = "player@example.com"
DEFAULT_OUT = ROOT / "out" / "dry-run"
Z_95 = 1.959963984540054


# --- settings ------------------------------------------------------------------

@dataclass(frozen=True)
class Settings:
    """The user's options: the form's four, the money and the table maximum."""

    mode: str = "hot"
    progression: tuple = DEFAULT_PROGRESSION
    auto_switch: bool = True
    static_pair: tuple = (1, 3)
    base_unit: float = 1
    balance: float = 100
    goal: float = 20
    loss_limit: float = 100
    table_max: float = 500

    def number(self) -> list:
        """The settings as the live run takes them in its `number` argument."""
        if self.mode == "hot":
            return ["hot", list(self.progression), self.auto_switch]
        if self.mode == "static":
            return ["static", list(self.progression), list(self.static_pair)]
        return ["ftw", list(self.progression)]

    def describe(self) -> str:
        mode = {"hot": f"hot, auto switch {'on' if self.auto_switch else 'off'}",
                "static": f"static, dozens {self.static_pair[0]} and {self.static_pair[1]}",
                "ftw": "ftw"}[self.mode]
        return (f"mode {mode}; progression {', '.join(map(fmt_number, self.progression))}\n"
                f"base unit {self.base_unit:.2f}, balance {self.balance:.2f}, goal +{self.goal:.2f}, "
                f"loss limit {self.loss_limit:.2f}, table maximum {self.table_max:.2f} ({CURRENCY})")


def fmt_number(x) -> str:
    return f"{x:g}"


def amount(text: str):
    """A positive money amount: an int when written as one, else a float."""
    try:
        value = Decimal(text)
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount") from None
    if not value.is_finite() or value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive amount")
    return int(value) if re.fullmatch(r"\s*\d+\s*", text) else float(value)


def progression(text: str) -> tuple:
    parts = [part.strip() for part in text.split(",")]
    try:
        values = tuple(amount(part) for part in parts)
    except argparse.ArgumentTypeError:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a list of positive multipliers such as 1,2,3,5") from None
    return values


def static_pair(text: str) -> tuple:
    parts = [part.strip() for part in text.split(",")]
    if len(parts) != 2 or not all(part in ("1", "2", "3") for part in parts) or parts[0] == parts[1]:
        raise argparse.ArgumentTypeError(f"{text!r} is not two different dozens such as 1,3")
    return int(parts[0]), int(parts[1])


def yes_no(text: str) -> bool:
    answer = text.strip().lower()
    if answer in ("yes", "y", "true", "on", "1"):
        return True
    if answer in ("no", "n", "false", "off", "0"):
        return False
    raise argparse.ArgumentTypeError(f"{text!r} is neither yes nor no")


def whole_number(minimum: int, below_minimum: str):
    """An argparse type for whole numbers of at least `minimum`."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if value < minimum:
            raise argparse.ArgumentTypeError(f"{text!r} {below_minimum}")
        return value

    return parse


count = whole_number(1, "is not at least 1")
seed = whole_number(0, "is negative")


def add_settings_arguments(parser: argparse.ArgumentParser) -> None:
    """The form's options and the money options, shared with tools/odds."""
    d = Settings()
    strategy = parser.add_argument_group("strategy (the form's options)")
    strategy.add_argument("--mode", choices=("hot", "ftw", "static"),
                          help="hot: the two dozens that hit most in the last 13 results; ftw: the two "
                               "that hit most recently; static: the two you name (default: hot)")
    strategy.add_argument("--progression", type=progression, default=d.progression, metavar="LIST",
                          help="stake multipliers, extended by the Fibonacci rule "
                               f"(default: {','.join(map(fmt_number, d.progression))})")
    strategy.add_argument("--auto-switch", type=yes_no, metavar="yes|no",
                          help="hot mode: choose the hottest pair again before every bet (default: yes)")
    strategy.add_argument("--static-pair", type=static_pair, metavar="D1,D2",
                          help="static mode: the two dozens to play, 1 to 3 (default: 1,3); "
                               "implies --mode static")
    money = parser.add_argument_group("money (in the table's currency)")
    money.add_argument("--base-unit", type=amount, default=d.base_unit, metavar="AMOUNT",
                       help=f"stake on each dozen at the first step (default: {d.base_unit})")
    money.add_argument("--balance", type=amount, default=d.balance, metavar="AMOUNT",
                       help=f"balance at the start (default: {d.balance})")
    money.add_argument("--goal", type=amount, default=d.goal, metavar="AMOUNT",
                       help=f"profit at which the run stops (default: {d.goal})")
    money.add_argument("--loss-limit", type=amount, metavar="AMOUNT",
                       help="loss at which the run stops, at most the balance (default: the whole balance)")
    money.add_argument("--table-max", type=amount, default=d.table_max, metavar="AMOUNT",
                       help=f"the table's maximum stake on a dozen (default: {d.table_max})")


def settings_from_arguments(parser: argparse.ArgumentParser, args: argparse.Namespace) -> Settings:
    mode = args.mode or ("static" if args.static_pair else "hot")
    if args.static_pair and mode != "static":
        parser.error(f"--static-pair applies to --mode static, not --mode {mode}")
    if args.auto_switch is not None and mode != "hot":
        parser.error(f"--auto-switch applies to --mode hot, not --mode {mode}")
    loss_limit = args.loss_limit if args.loss_limit is not None else args.balance
    if loss_limit > args.balance:
        parser.error(f"--loss-limit {loss_limit} is more than the balance {args.balance}: "
                     "the table cannot take the balance below zero")
    smallest = min(round(args.base_unit * m, 2) for m in args.progression)
    if smallest < 0.01:
        parser.error(f"--base-unit {args.base_unit} with the multiplier {min(args.progression):g} "
                     "stakes less than one cent")
    return Settings(mode=mode, progression=args.progression,
                    auto_switch=True if args.auto_switch is None else args.auto_switch,
                    static_pair=args.static_pair or (1, 3), base_unit=args.base_unit,
                    balance=args.balance, goal=args.goal, loss_limit=loss_limit,
                    table_max=args.table_max)


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tools/dry-run",
        description="Plays the Tessaro Dozens live run on a virtual roulette table: a seeded wheel,\n"
                    "instant answers and a virtual clock. One run prints the spin-by-spin log and\n"
                    "writes the balance chart (PNG and SVG), the report e-mail and the history;\n"
                    "many runs print how often each outcome came.",
        epilog="examples:\n"
               "  tools/dry-run\n"
               "  tools/dry-run --mode static --static-pair 2,3 --seed 7\n"
               "  tools/dry-run --mode ftw --progression 1,1,2,3 --goal 10 --runs 1000\n"
               "  tools/dry-run --replay spins.txt",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add_settings_arguments(parser)
    run = parser.add_argument_group("the dry run")
    run.add_argument("--seed", type=seed, metavar="N",
                     help="seed of the wheel, to replay a run (default: a new one, printed)")
    run.add_argument("--replay", type=Path, metavar="FILE",
                     help="play recorded results instead of the seeded wheel: one number 0 to 36 a line, "
                          "or a CSV with a 'result' column, oldest first")
    run.add_argument("--runs", type=count, default=1, metavar="N",
                     help="play N runs one after another and summarise them (default: 1)")
    run.add_argument("--out", type=Path, default=DEFAULT_OUT, metavar="DIR",
                     help="folder for the chart, the report and the history (default: out/dry-run)")
    return parser


def parse_args(argv) -> tuple[Settings, argparse.Namespace]:
    parser = build_parser()
    args = parser.parse_args(argv)
    settings = settings_from_arguments(parser, args)
    if args.replay is not None and args.seed is not None:
        parser.error("--replay plays the recorded results; --seed applies to the seeded wheel")
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1_000_000)
    return settings, args


# --- one run ---------------------------------------------------------------------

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

    def drawdown(self, initial_balance: float) -> float:
        """The largest fall of the balance from a high point, over the run's spins."""
        peak, worst = initial_balance, 0.0
        for r in self.played:
            peak = max(peak, r.balance)
            worst = max(worst, peak - r.balance)
        return round(worst, 2)


def clock_datetime(clock: VirtualClock):
    """A `datetime` class whose now() is the virtual clock's moment."""

    class ClockDatetime(datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return datetime.datetime.fromtimestamp(clock.now, tz)

    return ClockDatetime


def play(td, settings: Settings, wheel: Wheel, *, live_stats: bool, folder: Path | None = None) -> RunResult:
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
    floor = initial - round(settings.loss_limit, 2)
    if result.final_balance < floor:
        return "lost"
    if limits_asked > result.bets:
        return "table_max_stop"
    if result.final_balance >= initial + round(settings.goal, 2):
        if result.bets == 0 and initial - first_bet_amount(settings) < floor:
            return "loss_limit_stop"
        return "goal"
    return "loss_limit_stop"


def first_bet_amount(settings: Settings) -> float:
    """Both stakes of the first pass, sized at the ladder's first step."""
    first_step = float(settings.progression[0]) if settings.progression else 1.0
    return round(2 * round(settings.base_unit * first_step, 2), 2)


def stop_text(reason: str, outcome: str) -> str:
    """The real reason of a stop next to the label the host recorded."""
    return f"{STOP_REASONS[reason]} (recorded as {outcome})"


def exact_odds(settings: Settings) -> ExactOdds | str:
    """The exact odds of the strategy as it plays, or why the solver refused them."""
    import tessaro_odds

    try:
        return tessaro_odds.exact_odds(settings.base_unit, settings.balance, settings.goal, settings.loss_limit,
                                       settings.table_max, settings.progression)
    except ValueError as error:
        return str(error)


def exact_lines(settings: Settings) -> list[str]:
    odds = exact_odds(settings)
    if isinstance(odds, str):
        return [f"exact odds          not solved: {odds}"]
    return [f"exact goal chance   {odds['goal']:.2%} for the strategy as it plays (every pass bet, fair wheel)",
            f"exact expectation   final balance {odds['mean_final_balance']:.2f} "
            f"({odds['mean_final_balance'] - settings.balance:+.2f}), {odds['mean_spins']:.1f} spins per run"]


# --- the single run's log, chart and files -------------------------------------

LOG_COLUMNS = ("spin", "result", "pair", "stake", "balance")


def log_rows(result: RunResult) -> list[tuple]:
    """(spin, result, pair, stake, balance) for each spin played, as text."""
    rows = []
    for spin, r in enumerate(result.played, 1):
        number = f"{r.result} ({(r.result - 1) // 12 + 1})" if 1 <= r.result <= 36 else str(r.result)
        pair = "+".join(map(str, r.pair)) if r.stakes else "-"
        stake = f"{r.stake:.2f}" if r.stakes else "-"
        rows.append((str(spin), number, pair, stake, f"{r.balance:.2f}"))
    return rows


def print_log(result: RunResult, out) -> None:
    if result.watched:
        print(f"watched {len(result.watched)} spins before the first bet: "
              f"{', '.join(str(r.result) for r in result.watched)}", file=out)
    widths = (5, 8, 5, 9, 10)
    print("  ".join(c.rjust(w) for c, w in zip(LOG_COLUMNS, widths)) + "   (result (dozen); stake on each dozen)",
          file=out)
    for row in log_rows(result):
        print("  ".join(c.rjust(w) for c, w in zip(row, widths)), file=out)


def write_log_csv(result: RunResult, path: Path) -> None:
    text = io.StringIO()
    writer = csv.writer(text)
    writer.writerow(["spin", "result", "dozen_1", "dozen_2", "stake_per_dozen", "payout", "balance"])
    for spin, r in enumerate(result.played, 1):
        pair = r.pair + [""] * (2 - len(r.pair))
        writer.writerow([spin, r.result, *pair, f"{r.stake:.2f}", f"{r.payout / 100:.2f}", f"{r.balance:.2f}"])
    write_atomically(path, text.getvalue().encode())


def draw_chart(result: RunResult, settings: Settings, seed_value: int | None, folder: Path) -> list[Path]:
    """The statistics window's picture: the balance over the spins, as PNG and SVG."""
    from matplotlib.figure import Figure

    spins, balances = result.graph
    start, goal_line = settings.balance, settings.balance + settings.goal
    floor = settings.balance - settings.loss_limit
    figure = Figure(figsize=(9, 4.8), layout="constrained")
    axes = figure.add_subplot()
    axes.fill_between(spins, balances, start, where=[b >= start for b in balances], interpolate=True,
                      color="#2e7d32", alpha=0.15, linewidth=0)
    axes.fill_between(spins, balances, start, where=[b <= start for b in balances], interpolate=True,
                      color="#c62828", alpha=0.15, linewidth=0)
    axes.plot(spins, balances, color="#1a237e", linewidth=1.6, marker="o" if len(spins) <= 60 else None,
              markersize=3, label="balance")
    axes.axhline(goal_line, color="#2e7d32", linestyle="--", linewidth=1, label=f"goal {goal_line:.2f}")
    axes.axhline(start, color="#757575", linestyle=":", linewidth=1, label=f"start {start:.2f}")
    axes.axhline(floor, color="#c62828", linestyle="--", linewidth=1,
                 label=f"loss limit {floor:.2f} (-{settings.loss_limit:.2f})")
    source = f"seed {seed_value}" if seed_value is not None else "replayed results"
    axes.set_title(f"Live Stats · Tessaro Dozens\n{result.outcome}: {result.final_balance:.2f} {CURRENCY} "
                   f"after {len(result.played)} spins ({source})", fontsize=11)
    axes.set_xlabel("spin")
    axes.set_ylabel(f"balance ({CURRENCY})")
    axes.grid(True, alpha=0.3)
    figure.legend(loc="outside lower center", ncols=4, fontsize=9, frameon=False)
    return save_figure(figure, folder / "balance", dpi=120)


def save_figure(figure: Figure, stem: Path, *, dpi: int) -> list[Path]:
    """The figure as STEM.png and STEM.svg, each written whole or not at all,
    without the time or the software version, so the same run draws the same files."""
    paths = []
    for kind, metadata in (("png", {"Software": None}), ("svg", {"Date": None})):
        path = stem.with_name(f"{stem.name}.{kind}")
        partial = path.with_name(path.name + ".partial")
        figure.savefig(partial, format=kind, dpi=dpi, metadata=metadata)
        os.replace(partial, path)
        paths.append(path)
    return paths


def shown(path: Path) -> str:
    """A path as the user would type it from here."""
    try:
        return str(path.resolve().relative_to(Path.cwd().resolve()))
    except ValueError:
        return str(path)


def single_run(td, settings: Settings, wheel, folder: Path, out) -> int:
    print(f"Tessaro Dozens dry run on a virtual table, {wheel_text(wheel)}", file=out)
    print(settings.describe(), file=out)
    print(file=out)
    try:
        result = play(td, settings, wheel, live_stats=True, folder=folder)
    except ReplayExhausted as error:
        print(f"The replay stopped: {error}, before the run ended; nothing was recorded.", file=out)
        return 1
    seed_value = getattr(wheel, "seed", None)
    write_log_csv(result, folder / "spins.csv")
    chart = draw_chart(result, settings, seed_value, folder)
    print_log(result, out)
    change = result.final_balance - settings.balance
    print(file=out)
    print(f"Outcome: {result.outcome}, balance {result.final_balance:.2f} ({change:+.2f}) after "
          f"{len(result.played)} spins and {result.bets} bets, {result.duration} at the table", file=out)
    print(f"Stopped: {stop_text(result.reason, result.outcome)}", file=out)
    for line in exact_lines(settings):
        print(line, file=out)
    print(f"Chart:   {shown(chart[0])} (also {chart[1].name})", file=out)
    print(f"Report:  {shown(folder / 'report.eml')}", file=out)
    print(f"History: {shown(folder / 'history.csv')} (one row per run), log: {shown(folder / 'spins.csv')}",
          file=out)
    if seed_value is not None:
        print(f"Replay it with --seed {seed_value}.", file=out)
    return 0


def wheel_text(wheel) -> str:
    return f"seed {wheel.seed}" if isinstance(wheel, Wheel) else f"replaying {wheel.source}"


# --- many runs -------------------------------------------------------------------

@dataclass(frozen=True, slots=True)
class RunRecord:
    """What a summary keeps of one run (its spins are let go)."""

    outcome: str
    final_balance: float
    spins: int
    bets: int
    drawdown: float
    duration: str
    reason: str = "goal"

    @classmethod
    def of(cls, result: RunResult, initial_balance: float) -> "RunRecord":
        return cls(result.outcome, result.final_balance, len(result.played), result.bets,
                   result.drawdown(initial_balance), result.duration, result.reason)


@dataclass
class Summary:
    runs: int
    outcomes: Counter
    stops: Counter        # (outcome, reason) -> runs
    mean_final_balance: float
    worst_drawdown: float
    worst_drawdown_run: int
    mean_spins: float
    most_spins: int

    @property
    def goal_rate(self) -> float:
        return self.outcomes["Won"] / self.runs

    @property
    def goal_interval(self) -> tuple[float, float]:
        return wilson_interval(self.outcomes["Won"], self.runs)


def wilson_interval(successes: int, trials: int, z: float = Z_95) -> tuple[float, float]:
    """The Wilson score interval for a proportion: sound near 0 and 1 and for small counts."""
    p = successes / trials
    centre = (p + z * z / (2 * trials)) / (1 + z * z / trials)
    half = z / (1 + z * z / trials) * math.sqrt(p * (1 - p) / trials + z * z / (4 * trials * trials))
    return max(0.0, centre - half), min(1.0, centre + half)


def summarise(records: list[RunRecord]) -> Summary:
    worst = max(range(len(records)), key=lambda i: records[i].drawdown)
    lengths = [r.spins for r in records]
    return Summary(runs=len(records), outcomes=Counter(r.outcome for r in records),
                   stops=Counter((r.outcome, r.reason) for r in records),
                   mean_final_balance=sum(r.final_balance for r in records) / len(records),
                   worst_drawdown=records[worst].drawdown, worst_drawdown_run=worst + 1,
                   mean_spins=sum(lengths) / len(lengths), most_spins=max(lengths))


def module_estimate(td, settings: Settings) -> float:
    """The module's goal probability, in percent, for its simpler model."""
    return td.Tessaro_Dozens_Percentage(settings.base_unit, settings.balance, settings.goal, settings.loss_limit)


def write_runs_csv(records: list[RunRecord], path: Path) -> None:
    text = io.StringIO()
    writer = csv.writer(text)
    writer.writerow(["run", "outcome", "stopped_by", "final_balance", "spins", "bets", "drawdown", "duration"])
    for i, r in enumerate(records, 1):
        writer.writerow([i, r.outcome, r.reason, f"{r.final_balance:.2f}", r.spins, r.bets, f"{r.drawdown:.2f}",
                         r.duration])
    write_atomically(path, text.getvalue().encode())


def many_runs(td, settings: Settings, wheel, runs: int, folder: Path, out) -> int:
    print(f"Tessaro Dozens dry run: {runs} runs on a virtual table, {wheel_text(wheel)}", file=out)
    print(settings.describe(), file=out)
    # One table's wheel, the runs one after another.
    results: list[RunRecord] = []
    progress = ProgressBar(runs, "runs")
    stopped, interrupted = None, False
    try:
        for i in range(runs):
            results.append(RunRecord.of(play(td, settings, wheel, live_stats=False), settings.balance))
            won = sum(r.outcome == "Won" for r in results) if progress.shown else 0
            progress.update(i + 1, f"goal reached in {won / (i + 1):.1%}")
    except KeyboardInterrupt:
        stopped, interrupted = f"interrupted: {len(results)} of {runs} runs played, summarised below", True
    except ReplayExhausted as error:
        stopped = (f"the replay stopped: {error}, during run {len(results) + 1}; "
                   f"{len(results)} of {runs} runs played" + (", summarised below" if results else ""))
    progress.close()
    if not results:
        print("interrupted before the first run ended" if interrupted else
              f"{stopped}, before the first run ended", file=out)
        return 130 if interrupted else 1
    if stopped:
        print(stopped, file=out)
    summary = summarise(results)
    write_runs_csv(results, folder / "runs.csv")
    print(file=out)
    print(f"{'outcome':<12} {'runs':>7} {'share':>7}   why the run stopped", file=out)
    for outcome in OUTCOMES:
        reasons = [(reason, n) for (o, reason), n in sorted(summary.stops.items()) if o == outcome]
        if not reasons:
            print(f"{outcome:<12} {0:>7} {0:>7.1%}", file=out)
        for reason, n in reasons:
            print(f"{outcome:<12} {n:>7} {n / summary.runs:>7.1%}   {stop_text(reason, outcome)}", file=out)
    print(f"({STOP_LEGEND})", file=out)
    print(file=out)
    low, high = summary.goal_interval
    print(f"mean final balance  {summary.mean_final_balance:.2f} (from {settings.balance:.2f})", file=out)
    print(f"worst drawdown      {summary.worst_drawdown:.2f} (run {summary.worst_drawdown_run})", file=out)
    print(f"spins per run       {summary.mean_spins:.1f} on average, {summary.most_spins} at most", file=out)
    print(f"goal reached        {summary.goal_rate:.1%} of runs, 95% interval {low:.1%} to {high:.1%}", file=out)
    out.flush()
    print(f"module estimate     {module_estimate(td, settings):.2f}% for its simpler model: dozens 1 and 3, "
          "the stake tripled after each loss", file=out)
    for line in exact_lines(settings):
        print(line, file=out)
    print(f"Runs:    {shown(folder / 'runs.csv')}", file=out)
    return 130 if interrupted else 0


# --- recorded results ----------------------------------------------------------------

class ReplayFileError(Exception):
    pass


def read_replay(path: Path) -> RecordedWheel:
    """Recorded results, oldest first: one whole number 0 to 36 a line, or a CSV
    file with a 'result' column. Blank lines are skipped."""
    try:
        text = path.read_text(encoding="utf-8-sig")
    except (OSError, UnicodeDecodeError) as error:
        raise ReplayFileError(f"cannot read {path}: {getattr(error, 'strerror', None) or error}") from None
    lines = text.splitlines()
    first = next((line for line in lines if line.strip()), "")
    if "," in first or (first.strip() and not first.strip().lstrip("-").isdigit()):
        reader = csv.DictReader(io.StringIO(text))
        fields = [name.strip().lower() for name in reader.fieldnames or []]
        if "result" not in fields:
            raise ReplayFileError(f"{path}: a CSV file needs a 'result' column (found {', '.join(fields) or 'none'})")
        column = (reader.fieldnames or [])[fields.index("result")]
        entries = [(reader.line_num, (row.get(column) or "").strip()) for row in reader]
    else:
        entries = [(n, line.strip()) for n, line in enumerate(lines, 1)]
    results = []
    for line_number, value in entries:
        if not value:
            continue
        if not (value.isascii() and value.isdigit()) or int(value) > 36:
            raise ReplayFileError(f"{path} line {line_number}: {value!r} is not a result 0 to 36")
        results.append(int(value))
    if not results:
        raise ReplayFileError(f"{path} holds no results")
    return RecordedWheel(results, shown(path))


# --- command line ----------------------------------------------------------------

def main(argv=None, out=None) -> int:
    out = out or sys.stdout
    settings, args = parse_args(argv)
    try:
        import Tessaro_Dozens as td
    except ImportError as error:
        print(f"error: the strategy module could not be loaded ({error}); tools/dry-run builds it first",
              file=sys.stderr)
        return 1
    folder = args.out
    try:
        folder.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        print(f"error: cannot make the output folder {folder}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        wheel = read_replay(args.replay) if args.replay is not None else Wheel(args.seed)
    except ReplayFileError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    try:
        if args.runs == 1:
            return single_run(td, settings, wheel, folder, out)
        return many_runs(td, settings, wheel, args.runs, folder, out)
    except (TableError, RunawayRun) as error:
        print(f"error: the run stopped at the virtual table: {error} ({wheel_text(wheel)})", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader went away (| head): the files are written, the rest of the log is not wanted.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
