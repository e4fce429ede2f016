"""The dry run: the real Tessaro Dozens live run played on a virtual table.

The strategy module runs unchanged; the host it talks to is the stand-in in
standin/ with a seeded wheel behind it (standin/virtual_table.py), and time is
virtual, so a run of an hour at the table takes a moment. One run prints the
spin-by-spin log and writes the balance chart, the report that would have been
e-mailed and the stored history to the output folder; many runs print how
often each outcome came, next to the module's own estimate for its simpler
model, the exact odds and the risk.

tools/dry-run builds the modules and runs this script with its arguments. It
also runs on its own when the modules are built (TESSARO_MODULES_DIR, else
build/modules).
"""
from __future__ import annotations

import argparse
import random
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]

from tessaro_tools import modules
from tessaro_tools.dry_run.batch import many_runs, run_seed
from tessaro_tools.cli import ToolError, ToolParser, one_line_failures, run_tool, warn, writable_folder
from host_table import RunawayRun
from tessaro_tools.exact import try_solve
from tessaro_tools.dry_run.one_run import exact_lines, play, stop_text
from tessaro_tools.outputs import remove_figures, shown
from tessaro_tools.dry_run.replay import read_replay
from tessaro_tools.dry_run.run_files import draw_chart, print_log, write_log_csv
from tessaro_tools.stats import TIED_NOTE
from tessaro_tools.settings import Settings, add_settings_arguments, pointless_settings, seed, settings_from_arguments, \
    whole_number
from virtual_table import TableError
from tessaro_common.wheels import RecordedWheel, ReplayExhausted, Wheel

DEFAULT_OUT = ROOT / "out" / "dry-run"
count = whole_number(1, "is not at least 1", 10**9, "is above 1000000000")


def build_parser() -> argparse.ArgumentParser:
    parser = ToolParser(
        prog="tools/dry-run",
        description="Plays the Tessaro Dozens live run on a virtual roulette table: a seeded wheel,\n"
                    "instant answers and a virtual clock. One run prints the spin-by-spin log and\n"
                    "writes the balance chart (PNG and SVG), the report e-mail and the history;\n"
                    "many runs print how often each outcome came and the risk.",
        epilog="examples:\n"
               "  tools/dry-run\n"
               "  tools/dry-run --mode static --static-pair 2,3 --seed 7\n"
               "  tools/dry-run --mode ftw --progression 1,1,2,3 --goal 10 --runs 1000 --seed 5\n"
               "  tools/dry-run --seed 5 --replay-run 17\n"
               "  tools/dry-run --replay spins.txt",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add_settings_arguments(parser)
    run = parser.add_argument_group("the dry run")
    run.add_argument("--seed", type=seed, metavar="N",
                     help="seed of the wheel, to replay a run or a batch of runs (default: a new one, printed)")
    run.add_argument("--replay", type=Path, metavar="FILE",
                     help="play recorded results instead of the seeded wheel: one number 0 to 36 a line, "
                          "numbers separated by blanks, commas or semicolons, or a CSV with a 'result' "
                          "column, oldest first")
    run.add_argument("--runs", type=count, default=1, metavar="N",
                     help="play N runs one after another and summarise them (default: 1)")
    run.add_argument("--replay-run", type=count, metavar="N",
                     help="play run N of the batch of --seed again by itself, with its log and chart")
    run.add_argument("--out", type=Path, default=DEFAULT_OUT, metavar="DIR",
                     help="folder for the chart, the report and the history (default: out/dry-run)")
    return parser


def parse_args(argv) -> tuple[Settings, argparse.Namespace]:
    parser = build_parser()
    args = parser.parse_args(argv)
    settings = settings_from_arguments(parser, args)
    if args.replay is not None and args.seed is not None:
        parser.error("--replay plays the recorded results; --seed applies to the seeded wheel")
    if args.replay_run is not None:
        if args.seed is None or args.replay is not None:
            parser.error("--replay-run N plays run N of a seeded batch: give the batch's --seed")
        if args.runs != 1:
            parser.error("--replay-run plays one run of a batch; leave out --runs")
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1_000_000)
    return settings, args


def single_run(td, settings: Settings, wheel: Wheel | RecordedWheel, source: str, folder: Path, odds, out) -> int:
    print(f"Tessaro Dozens dry run on a virtual table, {source}", file=out)
    print(settings.describe(), file=out)
    print(file=out)
    try:
        result = play(td, settings, wheel, live_stats=True, folder=folder)
    except ReplayExhausted as error:
        print(f"The replay stopped: {error}, before the run ended; nothing was recorded.", file=out)
        return 1
    write_log_csv(result, folder / "spins.csv")
    remove_figures(folder, "runs")
    chart = draw_chart(result, settings, source, folder)
    print_log(result, out)
    change = result.final_balance - settings.balance
    print(file=out)
    print(f"Outcome: {result.outcome}, balance {result.final_balance:.2f} ({change:+.2f}) after "
          f"{len(result.played)} spins and {result.bets} bets, {result.duration} at the table", file=out)
    print(f"Stopped: {stop_text(result.reason, result.outcome)}", file=out)
    if result.outcome == "Tied":
        print(f"({TIED_NOTE})", file=out)
    for line in exact_lines(odds, settings):
        print(line, file=out)
    print(f"Chart:   {shown(chart[0])} (also {chart[1].name})", file=out)
    print(f"Report:  {shown(folder / 'report.eml')}", file=out)
    print(f"History: {shown(folder / 'history.csv')} (one row per run), log: {shown(folder / 'spins.csv')}",
          file=out)
    if isinstance(wheel, Wheel):
        print(f"Replay it with --seed {wheel.seed}.", file=out)
    return 0


def dry_run(settings: Settings, args: argparse.Namespace, out) -> int:
    for problem in pointless_settings(settings):
        warn(problem)
    td = modules.strategy()
    folder = writable_folder(args.out)
    recording = read_replay(args.replay, shown(args.replay)) if args.replay is not None else None
    odds = try_solve(settings)
    try:
        if args.runs > 1:
            return many_runs(td, settings, args.runs, None if recording else args.seed, recording, folder, odds,
                             out)
        if recording is not None:
            return single_run(td, settings, recording, f"replaying {recording.source}", folder, odds, out)
        if args.replay_run is not None:
            wheel = Wheel(run_seed(args.seed, args.replay_run))
            source = f"run {args.replay_run} of the batch of seed {args.seed}, seed {wheel.seed}"
        else:
            wheel = Wheel(args.seed)
            source = f"seed {args.seed}"
        return single_run(td, settings, wheel, source, folder, odds, out)
    except (TableError, RunawayRun) as error:
        where = f"seed {args.seed}" if recording is None else f"replaying {recording.source}"
        raise ToolError(f"the run stopped at the virtual table: {error} ({where})") from None


def main(argv=None, out=None) -> int:
    settings, args = parse_args(argv)
    return one_line_failures(lambda: dry_run(settings, args, out or sys.stdout))


def command() -> None:
    """The console command: main's status is the exit status."""
    run_tool(main)
