"""The exact odds of the Tessaro Dozens live run as it plays, on a fair wheel.

Prints, for the form's options, how likely each way of stopping is, which
label the host records, the expected final balance and the expected number of
spins; --json gives the same as a JSON object; --simulate N plays N runs of
each mode in the Monte Carlo beside the exact figures; --sweep solves a grid
of base units and goals and draws the goal probability and the expected loss
as heatmaps (PNG and SVG).

tools/odds builds the modules and runs this script with its arguments.
"""
from __future__ import annotations

import argparse
import csv
import io
import json
import math
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
for _folder in (ROOT / "tools", ROOT / "standin", Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules"))):
    if str(_folder) not in sys.path:
        sys.path.insert(0, str(_folder))

from dry_run import Settings, add_settings_arguments, save_figure, settings_from_arguments, shown  # noqa: E402
from progress import ProgressBar  # noqa: E402
from virtual_table import write_atomically  # noqa: E402

DEFAULT_OUT = ROOT / "out" / "odds"
Z_999 = 3.2905267314919255
WAYS = {
    "goal": "goal reached",
    "loss_limit_stop": "next stake refused by the loss limit",
    "table_max_stop": "next stake above the table maximum",
    "lost": "balance past the loss limit",
}
RECORDED = {"goal": "Won", "loss_limit_stop": "Table Limit", "table_max_stop": "Table Limit", "lost": "Lost"}


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tools/odds",
        description="The exact odds of the Tessaro Dozens live run on a fair single-zero wheel: every\n"
                    "pass bet, the ladder, the cap below the peak, the loss limit and the table maximum\n"
                    "as the run plays them. The mode does not enter: any two dozens win 24 of 37.",
        epilog="examples:\n"
               "  tools/odds\n"
               "  tools/odds --base-unit 0.5 --goal 30 --json\n"
               "  tools/odds --simulate 1000000\n"
               "  tools/odds --sweep",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    add_settings_arguments(parser)
    odds = parser.add_argument_group("output")
    odds.add_argument("--json", action="store_true", help="print the exact odds as a JSON object")
    odds.add_argument("--simulate", type=int, metavar="N",
                      help="also play N runs of each mode in the Monte Carlo of the live strategy")
    odds.add_argument("--seed", type=int, default=1, metavar="N", help="seed of the Monte Carlo (default: 1)")
    odds.add_argument("--sweep", action="store_true",
                      help="heatmaps of the goal probability and the expected loss over base units and goals "
                           "around the options (half to 2.4 times the base unit, a quarter to 5 times the goal)")
    odds.add_argument("--grid", type=int, default=20, metavar="N", help="cells on each axis of the sweep (20)")
    odds.add_argument("--out", type=Path, default=DEFAULT_OUT, metavar="DIR",
                      help="folder for the sweep's pictures and table (default: out/odds)")
    return parser


def solve(settings: Settings, base_unit=None, goal=None):
    import tessaro_odds

    return tessaro_odds.exact_odds(settings.base_unit if base_unit is None else base_unit, settings.balance,
                                   settings.goal if goal is None else goal, settings.loss_limit,
                                   settings.table_max, settings.progression)


def print_table(settings: Settings, odds, out) -> None:
    print("Tessaro Dozens: the exact odds of the live run on a fair single-zero wheel", file=out)
    print(settings.describe(), file=out)
    print(file=out)
    print(f"{'how the run stops':<40} {'chance':>8}   recorded by the host as", file=out)
    for key, text in WAYS.items():
        print(f"{text:<40} {odds[key]:>8.2%}   {RECORDED[key]}", file=out)
    print(file=out)
    print(f"{'outcome recorded':<40} {'chance':>8}", file=out)
    for label, p in odds["labels"].items():
        print(f"{label:<40} {p:>8.2%}", file=out)
    print(file=out)
    mean = odds["mean_final_balance"]
    print(f"expected final balance  {mean:.2f} ({mean - settings.balance:+.2f} on average)", file=out)
    print(f"expected spins          {odds['mean_spins']:.1f}", file=out)
    print(f"states solved           {odds['states']}", file=out)
    print('(a stop by the loss limit or the table maximum before any bet is recorded as "Tied")', file=out)


def print_simulation(settings: Settings, odds: dict, runs: int, seed: int, out) -> None:
    import tessaro_odds

    print(file=out)
    print(f"Monte Carlo of the live strategy, {runs} runs per mode (seed {seed}):", file=out)
    print(f"{'mode':<8} {'goal reached':>13} {'99.9% interval':>19} {'mean final':>11} {'spins':>7}", file=out)
    for mode in ("hot", "ftw", "static"):
        sim = tessaro_odds.simulate(settings.base_unit, settings.balance, settings.goal, settings.loss_limit,
                                    settings.table_max, settings.progression, mode=mode,
                                    auto_switch=settings.auto_switch, static_pair=settings.static_pair,
                                    runs=runs, seed=seed)
        rate = sim["goal"] / runs
        half = Z_999 * math.sqrt(rate * (1 - rate) / runs)
        print(f"{mode:<8} {rate:>13.2%} {max(rate - half, 0):>9.2%} to {min(rate + half, 1):>6.2%} "
              f"{sim['mean_final_balance']:>11.2f} {sim['mean_spins']:>7.1f}", file=out)
    print(f"{'exact':<8} {odds['goal']:>13.2%} {'':>19} {odds['mean_final_balance']:>11.2f} "
          f"{odds['mean_spins']:>7.1f}", file=out)


def grid_values(centre: float, low: float, step: float, n: int) -> list[float]:
    return sorted({round(centre * (low + step * i), 2) for i in range(n)} - {0.0})


def sweep(settings: Settings, n: int, folder: Path, out) -> int:
    base_units = grid_values(settings.base_unit, 0.5, 0.1, n)
    goals = grid_values(settings.goal, 0.25, 0.25, n)
    cells = len(base_units) * len(goals)
    goal_chance = [[math.nan] * len(base_units) for _ in goals]
    expected_loss = [[math.nan] * len(base_units) for _ in goals]
    progress = ProgressBar(cells, "solving")
    skipped = 0
    for j, goal in enumerate(goals):
        for i, base_unit in enumerate(base_units):
            try:
                odds = solve(settings, base_unit, goal)
            except ValueError:
                skipped += 1
            else:
                goal_chance[j][i] = odds["goal"]
                expected_loss[j][i] = settings.balance - odds["mean_final_balance"]
            progress.update(j * len(base_units) + i + 1)
    progress.close()
    folder.mkdir(parents=True, exist_ok=True)
    write_sweep_csv(base_units, goals, goal_chance, expected_loss, folder / "sweep.csv")
    paths = draw_sweep(settings, base_units, goals, goal_chance, expected_loss, folder)
    print(f"Solved {cells - skipped} of {cells} settings exactly"
          + (f" ({skipped} too large to solve, left blank)" if skipped else ""), file=out)
    print(f"Heatmaps: {shown(paths[0])} (also {paths[1].name}), table: {shown(folder / 'sweep.csv')}", file=out)
    return 0


def write_sweep_csv(base_units, goals, goal_chance, expected_loss, path: Path) -> None:
    text = io.StringIO()
    writer = csv.writer(text)
    writer.writerow(["base_unit", "goal", "goal_probability", "expected_loss"])
    for j, goal in enumerate(goals):
        for i, base_unit in enumerate(base_units):
            writer.writerow([base_unit, goal, f"{goal_chance[j][i]:.12g}", f"{expected_loss[j][i]:.6f}"])
    write_atomically(path, text.getvalue().encode())


def draw_sweep(settings: Settings, base_units, goals, goal_chance, expected_loss, folder: Path) -> list[Path]:
    from matplotlib.figure import Figure

    figure = Figure(figsize=(12, 5), layout="constrained")
    panels = ((goal_chance, "chance of reaching the goal", "viridis", lambda v: f"{v:.0%}"),
              (expected_loss, f"expected loss ({'balance minus mean final balance'})", "magma_r",
               lambda v: f"{v:.1f}"))
    for k, (values, title, colours, label) in enumerate(panels, 1):
        axes = figure.add_subplot(1, 2, k)
        image = axes.pcolormesh(edges(base_units), edges(goals), values, cmap=colours, shading="flat")
        bar = figure.colorbar(image, ax=axes)
        if k == 1:
            bar.ax.yaxis.set_major_formatter(lambda v, _: f"{v:.0%}")
        axes.plot([settings.base_unit], [settings.goal], marker="o", markersize=7, markerfacecolor="none",
                  markeredgecolor="#00bcd4", markeredgewidth=1.5)
        axes.set_title(title, fontsize=11)
        axes.set_xlabel("base unit")
        axes.set_ylabel("goal")
    figure.suptitle(f"Tessaro Dozens, exact odds per cell: balance {settings.balance:g}, loss limit "
                    f"{settings.loss_limit:g}, table maximum {settings.table_max:g}, progression "
                    f"{','.join(f'{m:g}' for m in settings.progression)} (circle: the options given)", fontsize=11)
    return save_figure(figure, folder / "sweep", dpi=80)


def edges(centres: list[float]) -> list[float]:
    """Cell edges halfway between the grid's values."""
    if len(centres) == 1:
        return [centres[0] * 0.9, centres[0] * 1.1]
    middle = [(a + b) / 2 for a, b in zip(centres, centres[1:])]
    return [2 * centres[0] - middle[0], *middle, 2 * centres[-1] - middle[-1]]


def main(argv=None, out=None) -> int:
    out = out or sys.stdout
    parser = build_parser()
    args = parser.parse_args(argv)
    settings = settings_from_arguments(parser, args)
    if args.grid < 1 or args.grid > 200:
        parser.error("--grid takes 1 to 200 cells on each axis")
    if args.simulate is not None and args.simulate < 1:
        parser.error("--simulate takes a number of runs of at least 1")
    try:
        import tessaro_odds  # noqa: F401
    except ImportError as error:
        print(f"error: the odds module could not be loaded ({error}); tools/odds builds it first", file=sys.stderr)
        return 1
    if args.sweep:
        return sweep(settings, args.grid, args.out, out)
    try:
        odds = solve(settings)
    except ValueError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    if args.json:
        json.dump(odds, out, indent=2)
        print(file=out)
        return 0
    print_table(settings, odds, out)
    if args.simulate:
        print_simulation(settings, odds, args.simulate, args.seed, out)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        sys.exit(130)
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
