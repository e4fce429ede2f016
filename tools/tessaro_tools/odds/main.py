"""The exact odds of the Tessaro Dozens live run as it plays, on a fair
single-zero or double-zero wheel (--wheel, passed to every solve and sample).

Prints, for the form's options, how likely each way of stopping is, which
label the host records, the expected final balance, the expected number of
spins, the risk, and beside the strategy's goal chance the best any system
placing one standard bet a spin can reach; --json gives the same as a JSON
object; --simulate N plays N runs of each mode in the Monte Carlo beside the
exact figures; --best LIST compares base units on the exact odds beside the
host's estimate; --best-progression searches the progression to type for the
highest exact goal chance; --compare flat sets the same money staked one base
unit per dozen every spin beside them; --sweep solves a grid of base units and goals
and draws the goal probability, the expected loss and the goal probability's
share of the best possible as heatmaps (PNG and SVG); --report FILE.html puts
all of it on one page.

tools/odds builds the modules and runs this script with its arguments.
"""
from __future__ import annotations

import argparse
import json
import sys
from pathlib import Path

from tessaro_tools import modules
from tessaro_tools.odds.best import base_unit_lines, best_goal_chances, best_lines, candidates, compare_base_units, \
    try_best
from tessaro_tools.cli import ROOT, ToolError, ToolParser, add_version_option, one_line_failures, run_tool, \
    warn, writable_file, writable_folder
from tessaro_tools.exact import recorded_as_text, try_solve
from tessaro_tools.odds import progression
from tessaro_tools.odds.simulation import MODES, simulate, simulate_modes
from tessaro_tools.settings import Settings, add_settings_arguments, pointless_settings, seed, settings_from_arguments, \
    whole_number
from tessaro_tools.stats import TIED_NOTE, WAYS, Risk, exact_risk, interval_text, mean_of_lowest, over_budget_note, \
    print_risk, risk_of
from tessaro_tools.odds.sweep import Sweep, draw_sweep, solve_grid, sweep_lines, write_sweep_csv

DEFAULT_OUT = ROOT / "out" / "odds"
runs_count = whole_number(1, "is not at least 1", 2**40, "is above 2**40, the most runs the Monte Carlo plays")
grid_cells = whole_number(1, "is not at least 1", 200, "is above 200 cells on each axis")


def build_parser() -> argparse.ArgumentParser:
    parser = ToolParser(
        prog="tools/odds",
        description="The exact odds of the Tessaro Dozens live run on a fair single-zero or double-zero\n"
                    "wheel: every pass bet, the ladder, the cap below the peak, the loss limit and the table\n"
                    "maximum as the run plays them. The mode does not enter: any two dozens win 24 of 37\n"
                    "(24 of 38 on a double-zero wheel).",
        epilog="examples:\n"
               "  tools/odds\n"
               "  tools/odds --base-unit 0.5 --goal 30 --json\n"
               "  tools/odds --simulate 1000000 --compare flat\n"
               "  tools/odds --best 0.5,1,2,5\n"
               "  tools/odds --best-progression\n"
               "  tools/odds --wheel double-zero\n"
               "  tools/odds --sweep --grid 30\n"
               "  tools/odds --sweep --compare flat --report odds.html",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add_version_option(parser)
    add_settings_arguments(parser)
    odds = parser.add_argument_group("output")
    odds.add_argument("--json", action="store_true", help="print every part asked for as one JSON object")
    odds.add_argument("--simulate", type=runs_count, metavar="N",
                      help="also play N runs of each mode in the Monte Carlo of the live strategy, and fill "
                           "the sweep's cells too large to solve exactly with N runs each")
    odds.add_argument("--seed", type=seed, default=1, metavar="N", help="seed of the Monte Carlo (default: 1)")
    odds.add_argument("--compare", choices=("flat",),
                      help="flat: beside the strategy, the same money staking one base unit per dozen every spin")
    odds.add_argument("--best", type=candidates, metavar="LIST",
                      help="compare these base units (such as 0.5,1,2,5): each one's exact goal chance and "
                           "expected loss beside the host's estimate, and the best on the exact odds")
    progression.add_arguments(parser)
    odds.add_argument("--sweep", action="store_true",
                      help="heatmaps of the goal probability, the expected loss and the goal probability as a "
                           "share of the best possible over base units from half to twice the options' and goals "
                           "from a quarter to four times the options'")
    odds.add_argument("--grid", type=grid_cells, default=20, metavar="N",
                      help="the sweep's resolution: N values on each axis of that range (default: 20)")
    odds.add_argument("--out", type=Path, default=DEFAULT_OUT, metavar="DIR",
                      help="folder for the sweep's pictures and table (default: out/odds)")
    odds.add_argument("--report", type=Path, metavar="FILE.html",
                      help="one self-contained page with the settings, the exact table, the risk, the "
                           "distributions and whatever else was asked for")
    return parser


def print_table(settings: Settings, odds: dict, flat: dict | str | None, out) -> None:
    beside = flat if isinstance(flat, dict) else None

    def flat_cell(read) -> str:
        return "" if beside is None else f" {read(beside):>8.2%}"

    print(f"{'how the run stops':<40} {'chance':>8}" + (f" {'flat':>8}" if beside else "")
          + "   recorded by the host as", file=out)
    for key, text in WAYS.items():
        print(f"{text:<40} {odds[key]:>8.2%}{flat_cell(lambda o: o[key])}   {recorded_as_text(odds, key)}",
              file=out)
    print(file=out)
    print(f"{'outcome recorded':<40} {'chance':>8}" + (f" {'flat':>8}" if beside else ""), file=out)
    for label, p in odds["labels"].items():
        print(f"{label:<40} {p:>8.2%}{flat_cell(lambda o: o['labels'][label])}", file=out)
    print(file=out)
    mean = odds["mean_final_balance"]
    print(f"expected final balance  {mean:.2f} ({mean - settings.balance:+.2f} from the starting balance)", file=out)
    if beside is not None:
        flat_mean = beside["mean_final_balance"]
        print(f"  flat stake            {flat_mean:.2f} ({flat_mean - settings.balance:+.2f})", file=out)
    print(f"expected spins          {odds['mean_spins']:.1f}"
          + (f" (flat stake {beside['mean_spins']:.1f})" if beside else ""), file=out)
    print(f"states solved           {odds['states']}", file=out)
    print(f"({TIED_NOTE})", file=out)
    if isinstance(flat, str):
        print(f"flat stake              not solved: {flat}", file=out)


def print_simulation(odds: dict | str, simulated: dict[str, dict], runs: int, seed: int, interrupted: bool,
                     out) -> None:
    print(file=out)
    played = (f"interrupted: {', '.join(f'{m} {s['runs']}' for m, s in simulated.items()) or 'no'} of {runs} "
              f"runs per mode played" if interrupted else f"{runs} runs per mode")
    print(f"Monte Carlo of the live strategy, {played} (seed {seed}):", file=out)
    print(f"{'mode':<8} {'goal reached':>13}   {'95% Wilson interval':<22} {'mean final':>11} {'spins':>7}",
          file=out)
    for mode in MODES:
        if mode not in simulated:
            continue
        sim = simulated[mode]
        text = interval_text(sim["goal"], sim["runs"]).removesuffix(" (95% Wilson interval)")
        print(f"{mode:<8} {sim['goal'] / sim['runs']:>13.2%}   {text:<22} {sim['mean_final_balance']:>11.2f} "
              f"{sim['mean_spins']:>7.1f}", file=out)
    if isinstance(odds, dict):
        print(f"{'exact':<8} {odds['goal']:>13.2%}   {'':<22} {odds['mean_final_balance']:>11.2f} "
              f"{odds['mean_spins']:>7.1f}", file=out)


def risk_columns(settings: Settings, odds: dict | str, simulated: dict[str, dict]) -> list[tuple[str, Risk]]:
    """The exact risk where the solve gives it, and the Monte Carlo's (of the options' mode) beside it."""
    columns = []
    if isinstance(odds, dict):
        columns.append(("exact", exact_risk(settings, odds)))
    sim = simulated.get(settings.mode)
    if sim:
        columns.append((f"{sim['runs']} runs", risk_of(
            settings, final_balance=sim["final_balance"], spins=sim["spins"], lowest_balance=sim["lowest_balance"],
            mean_final_balance=sim["mean_final_balance"],
            mean_final_balance_missed=mean_of_lowest(sim["final_balance"], sim["runs"] - sim["goal"]),
            mean_staked=sim["mean_staked"], mean_spins=sim["mean_spins"])))
    return columns


def odds_tool(settings: Settings, args: argparse.Namespace, out) -> int:
    for problem in pointless_settings(settings):
        warn(problem)
    modules.odds()
    if args.sweep:
        writable_folder(args.out, make_parents=args.out == DEFAULT_OUT)
    if args.report is not None:
        writable_file(args.report)
    odds = try_solve(settings)
    if isinstance(odds, str) and not (args.simulate or args.sweep or args.best or args.best_progression):
        raise ToolError(f"{odds}; --simulate N plays the Monte Carlo of these settings instead")
    # The flat baseline's run length and lowest balance are shown in the JSON only.
    flat = try_solve(settings.flat(), distributions=args.json) if args.compare == "flat" else None
    best = try_best(settings)
    strategy_goal = odds["goal"] if isinstance(odds, dict) else None
    if not args.json:
        print(f"Tessaro Dozens: the exact odds of the live run on a fair {settings.wheel} wheel", file=out)
        print(settings.describe(), file=out)
        print(file=out)
        if isinstance(odds, str):
            print(f"exact odds not solved: {odds}" + ("; the Monte Carlo stands alone" if args.simulate else ""),
                  file=out)
        else:
            print_table(settings, odds, flat, out)
        for line in best_lines(settings, best, strategy_goal):
            print(line, file=out)
        out.flush()
    found = progression.search(settings, args) if args.best_progression else None
    own = odds if isinstance(odds, dict) else None
    if found is not None and not args.json:
        print(file=out)
        for line in progression.lines(settings, found, own):
            print(line, file=out)
    compared = compare_base_units(settings, args.best) if args.best else None
    if compared and not args.json:
        print(file=out)
        for line in base_unit_lines(*compared, settings.wheel):
            print(line, file=out)
    simulated, interrupted = simulate_modes(settings, args.simulate, args.seed) if args.simulate else ({}, False)
    if args.simulate and not args.json:
        print_simulation(odds, simulated, args.simulate, args.seed, interrupted, out)
    sweep: Sweep | None = None
    if args.sweep and not interrupted:
        sample = (lambda cell: simulate(cell, args.simulate, args.seed)) if args.simulate else None
        sweep = solve_grid(settings, args.grid, args.compare == "flat", sample, best_goal_chances)
        interrupted = sweep.interrupted
        write_sweep_csv(sweep, args.out / "sweep.csv")
        paths = draw_sweep(settings, sweep, args.out)
        if not args.json:
            print(file=out)
            for line in sweep_lines(sweep, paths, args.out / "sweep.csv"):
                print(line, file=out)
    columns = risk_columns(settings, odds, simulated)
    if args.json:
        print_json(settings, args, odds, simulated, flat, sweep, out, best, compared, found)
    elif columns:
        print(file=out)
        print_risk(settings, columns, out, over_budget_note(odds))
    if args.report is not None:
        from tessaro_tools.odds.report import ReportParts, write_report

        write_report(args.report, ReportParts(settings, odds, best_lines(settings, best, strategy_goal), columns,
                                              base_units=compared, simulated=simulated, flat=flat, sweep=sweep,
                                              best_progression=found))
        if not args.json:
            print(f"Report:  {args.report}", file=out)
    return 130 if interrupted else 0


def print_json(settings: Settings, args: argparse.Namespace, odds: dict | str, simulated: dict,
               flat: dict | str | None, sweep: Sweep | None, out, best: dict, compared: tuple | None,
               found: dict | None = None) -> None:
    """The settings and options it ran with, the wheel, the exact odds as tessaro_odds gives
    them, the best possible under `best`, and each further part asked for under its own key.
    Every chance is a fraction; the Monte Carlo's are counts of its runs."""
    document: dict = {"settings": settings.as_dict(),
                      "options": {"simulate": args.simulate, "seed": args.seed if args.simulate else None,
                                  "compare": args.compare, "best": list(args.best) if args.best else None,
                                  "sweep": args.sweep, "grid": args.grid if args.sweep else None,
                                  "best_progression": {"max_length": args.max_length, "largest": args.largest,
                                                       "search_budget": args.search_budget}
                                  if args.best_progression else None},
                      "wheel": settings.wheel}
    document.update(odds if isinstance(odds, dict) else {"exact_refused": odds})
    document["best"] = best
    if compared is not None:
        rows, winner = compared
        document["base_units"] = {"candidates": [row.as_dict() for row in rows], "best": winner}
    if found is not None:
        document["best_progression"] = found
    if simulated:
        document["simulated"] = simulated
    if flat is not None:
        document["flat"] = flat if isinstance(flat, dict) else {"exact_refused": flat}
    if sweep is not None:
        document["sweep"] = sweep.rows()
    json.dump(document, out, indent=2)
    print(file=out)


def main(argv=None, out=None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    settings = settings_from_arguments(parser, args)
    for base_unit in args.best or ():
        if min(round(base_unit * m, 2) for m in settings.progression) < 0.01:
            parser.error(f"--best: the base unit {base_unit} with the multiplier {min(settings.progression):g} "
                         "stakes less than one cent")
    out = out or sys.stdout
    return one_line_failures(lambda: odds_tool(settings, args, out), json_out=out if args.json else None)


def command() -> None:
    """The console command: main's status is the exit status."""
    run_tool(main)
