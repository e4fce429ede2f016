"""The dry run: the real Tessaro Dozens live run played on a virtual table.

The strategy module runs unchanged; the host it talks to is the stand-in in
standin/ with a seeded wheel behind it (standin/virtual_table.py), and time is
virtual, so a run of an hour at the table takes a moment. One run prints the
spin-by-spin log and writes the balance chart, the report that would have been
e-mailed and the stored history to the output folder; many runs print how
often each outcome came, next to the module's own estimate for its simpler
model, the exact odds and the risk. --json prints the same summary as one JSON
document.

tools/dry-run builds the modules and runs this command with its arguments.
"""
from __future__ import annotations

import argparse
import json
import os
import random
import sys
from pathlib import Path
from typing import Any

from host_table import RunawayRun
from tessaro_common.wheels import RecordedWheel, Wheel
from tessaro_tools import modules
from tessaro_tools.cli import (ROOT, ToolError, ToolParser, add_version_option, one_line_failures, run_tool, warn,
                               writable_folder)
from tessaro_tools.dry_run.batch import many_runs, run_seed
from tessaro_tools.dry_run.one_run import exact_lines, exact_summary, play, stop_text
from tessaro_tools.dry_run.replay import read_replay
from tessaro_tools.dry_run.run_files import BATCH_FILES, LOG_COLUMNS, draw_chart, log_rows, print_log, \
    remove_files, write_log_csv
from tessaro_tools.outputs import shown
from tessaro_tools.settings import Settings, add_settings_arguments, pointless_settings, seed, \
    settings_from_arguments, whole_number
from tessaro_tools.exact import try_solve
from tessaro_tools.stats import TIED_NOTE
from virtual_table import TableError

DEFAULT_OUT = ROOT / "out" / "dry-run"
count = whole_number(1, "is not at least 1", 10**9, "is above 1000000000")


def cores() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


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
               "  tools/dry-run --wheel double-zero --replay spins.csv\n"
               "  tools/dry-run --runs 10000 --json > summary.json",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add_version_option(parser)
    add_settings_arguments(parser)
    run = parser.add_argument_group("the dry run")
    run.add_argument("--seed", type=seed, metavar="N",
                     help="seed of the wheel, to replay a run or a batch of runs (default: a new one, printed)")
    run.add_argument("--replay", type=Path, metavar="FILE",
                     help="play recorded results instead of the seeded wheel ('-' reads standard input): one "
                          "number 0 to 36 (or 00 on --wheel double-zero) a line, numbers separated by blanks, "
                          "commas or semicolons, or a CSV with a 'result' column separated by commas, semicolons "
                          "or tabs, oldest first; lines that begin with # are skipped")
    run.add_argument("--runs", type=count, default=1, metavar="N",
                     help="play N runs and summarise them (default: 1)")
    run.add_argument("--jobs", type=whole_number(1, "is not at least 1", 1024, "is above 1024"), metavar="N",
                     help=f"play the runs of --runs on N processes at once, with the same figures for any N "
                          f"(default: one a core, {cores()} here)")
    run.add_argument("--replay-run", type=count, metavar="N",
                     help="play run N of the batch of --seed again by itself, with its log and chart")
    run.add_argument("--out", type=Path, default=DEFAULT_OUT, metavar="DIR",
                     help="folder for the chart, the report and the history (default: out/dry-run)")
    output = parser.add_argument_group("output")
    output.add_argument("--json", action="store_true",
                        help="print the run's or the batch's summary as one JSON document instead")
    output.add_argument("--quiet", action="store_true", help="leave out the spin-by-spin log: the summary only")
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


def single_run(td, settings: Settings, wheel: Wheel | RecordedWheel, source: str, folder: Path, odds,
               args: argparse.Namespace, out) -> int:
    result = play(td, settings, wheel, live_stats=True, folder=folder, partial=True)
    remove_files(folder, BATCH_FILES)
    if result.outcome is None:
        remove_files(folder, ("report.eml",))    # no report was sent: an older one is not this run's
    write_log_csv(result, folder / "spins.csv")
    chart = draw_chart(result, settings, source, folder)
    status = 0 if result.outcome is not None else 1
    if args.json:
        document: dict[str, Any] = {"settings": settings.as_dict(), "source": source,
                    "seed": wheel.seed if isinstance(wheel, Wheel) else None,
                    "outcome": result.outcome, "stopped_by": result.reason if result.outcome else None,
                    "cut_short": result.cut_short, "final_balance": result.final_balance,
                    "spins": len(result.played), "bets": result.bets, "staked": result.staked,
                    "duration": result.duration or None, "exact": exact_summary(odds),
                    "files": {"chart": [str(p) for p in chart], "log": str(folder / "spins.csv")}}
        if result.outcome is not None:
            document["files"] |= {"report": str(folder / "report.eml"), "history": str(folder / "history.csv")}
        if not args.quiet:
            document["log"] = [dict(zip(LOG_COLUMNS, row)) for row in log_rows(result)]
        json.dump(document, out, indent=2)
        print(file=out)
        return status
    print(f"Tessaro Dozens dry run on a virtual table, {source}", file=out)
    print(settings.describe(), file=out)
    print(file=out)
    if not args.quiet:
        print_log(result, out)
        print(file=out)
    change = result.final_balance - settings.balance
    if result.outcome is None:
        print(f"The replay stopped: {result.cut_short}, before the run ended: nothing was stored or sent. "
              f"It played {len(result.played)} spins and {result.bets} bets, balance {result.final_balance:.2f} "
              f"({change:+.2f}).", file=out)
    else:
        print(f"Outcome: {result.outcome}, balance {result.final_balance:.2f} ({change:+.2f}) after "
              f"{len(result.played)} spins and {result.bets} bets, {result.duration} at the table", file=out)
        print(f"Stopped: {stop_text(result.reason, result.outcome)}", file=out)
        if result.outcome == "Tied":
            print(f"({TIED_NOTE})", file=out)
    for line in exact_lines(odds, settings):
        print(line, file=out)
    print(f"Chart:   {shown(chart[0])} (also {chart[1].name})", file=out)
    if result.outcome is not None:
        print(f"Report:  {shown(folder / 'report.eml')}", file=out)
        print(f"History: {shown(folder / 'history.csv')} (one row per run), log: {shown(folder / 'spins.csv')}",
              file=out)
    else:
        print(f"Log:     {shown(folder / 'spins.csv')}", file=out)
    if isinstance(wheel, Wheel):
        print(f"Replay it with --seed {wheel.seed}.", file=out)
    return status


def dry_run(settings: Settings, args: argparse.Namespace, out) -> int:
    for problem in pointless_settings(settings):
        warn(problem)
    td = modules.strategy()
    folder = writable_folder(args.out, make_parents=args.out == DEFAULT_OUT)
    recording = read_replay(args.replay, shown(args.replay), settings.wheel) if args.replay is not None else None
    odds = try_solve(settings)
    try:
        if args.runs > 1:
            return many_runs(td, settings, args.runs, None if recording else args.seed, recording, folder, odds,
                             args.jobs or cores(), args.json, out)
        if recording is not None:
            return single_run(td, settings, recording, f"replaying {recording.source}", folder, odds, args, out)
        if args.replay_run is not None:
            wheel = Wheel(run_seed(args.seed, args.replay_run), settings.wheel)
            source = f"run {args.replay_run} of the batch of seed {args.seed}, seed {wheel.seed}"
        else:
            wheel = Wheel(args.seed, settings.wheel)
            source = f"seed {args.seed}"
        return single_run(td, settings, wheel, source, folder, odds, args, out)
    except (TableError, RunawayRun) as error:
        where = f"seed {args.seed}" if recording is None else f"replaying {recording.source}"
        raise ToolError(f"the run stopped at the virtual table: {error} ({where})") from None


def main(argv=None, out=None) -> int:
    settings, args = parse_args(argv)
    out = out or sys.stdout
    return one_line_failures(lambda: dry_run(settings, args, out), json_out=out if args.json else None)


def command() -> None:
    """The console command: main's status is the exit status."""
    run_tool(main)
