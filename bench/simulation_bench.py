"""Benchmark of the goal probability estimate and the base unit search beside plain Python.

    python bench/simulation_bench.py            # full: the baseline plays all 10000 runs
    python bench/simulation_bench.py --quick    # short, for CI: the baseline plays fewer, scaled up

The modules come from TESSARO_MODULES_DIR, else build/modules; the bench-only
module simulation_floor from the bench_modules folder beside it (built with
the bench targets).

For each case, in one process: the module's call, the same work in the plain
Python of simulation_baseline.py (random.randint spins), and the floor that no
implementation can go under, a C++ loop that only draws as many spins as the
module's runs draw (counted by playing the same runs in C++, which also shows
the runs' own time without the interpreter). The module's call and the floor
are timed in turns and each is the best of its turns, so that a busy machine
weighs on both alike. Printed: each
time and the ratios plain Python / module (target at least 100) and module /
floor (target at most 3). The exit status is 1 when a ratio misses its
target, which tools/bench reports; nothing else is judged.
"""
import argparse
import contextlib
import io
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULES_DIR = Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules")).resolve()
for folder in (ROOT / "standin", MODULES_DIR, MODULES_DIR.parent / "bench_modules", ROOT / "bench"):
    sys.path.insert(0, str(folder))

import host_table  # noqa: E402
import simulation_baseline  # noqa: E402
import simulation_floor  # noqa: E402
import Tessaro_Dozens  # noqa: E402

RUNS = 10000
ESTIMATES = [(1, 100, 20, 100), (0.1, 100, 50, 100)]
SEARCH = (100, 20, 100)
BASE_UNITS = [0.1, 0.2, 0.5, 1, 2, 5]


def in_turns(function, estimates, repeats):
    """Best times, timed in turns, of `function`, of the bare loop drawing as
    many spins as the runs of `estimates` draw, and of those runs in C++."""
    spins = sum(round(statistics.mean(simulation_floor.play_runs(*settings, RUNS)[0] for _ in range(3)))
                for settings in estimates)
    module_times, floor_times, cpp_times = [], [], []
    for _ in range(repeats):
        with contextlib.redirect_stdout(io.StringIO()):
            start = time.perf_counter()
            result = function()
            module_times.append(time.perf_counter() - start)
        floor_times.append(simulation_floor.draw_spins(spins, 1))
        cpp_times.append(sum(simulation_floor.play_runs(*settings, RUNS)[1] for settings in estimates))
    return min(module_times), min(floor_times), min(cpp_times), spins, result


def admitted(base_unit, initial_balance, goal, max_loss):
    return base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss


def show(seconds):
    return f"{seconds * 1e3:9.2f} ms" if seconds < 1 else f"{seconds:9.2f} s "


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="the baseline plays fewer runs, scaled up; for CI")
    args = parser.parse_args(argv)
    repeats = 5 if args.quick else 15
    baseline_runs = 1000 if args.quick else RUNS
    scale = RUNS / baseline_runs
    host_table.use(host_table.ScriptedTable().always("get_base_units", BASE_UNITS))

    cases = []
    for settings in ESTIMATES:
        module_seconds, floor_seconds, cpp_seconds, spins, module_result = in_turns(
            lambda: Tessaro_Dozens.Tessaro_Dozens_Percentage(*settings), [settings], repeats)
        start = time.perf_counter()
        baseline_result = simulation_baseline.percentage(*settings, repetition=baseline_runs)
        baseline_seconds = (time.perf_counter() - start) * scale
        cases.append((f"estimate {settings}", module_seconds, baseline_seconds, floor_seconds, cpp_seconds, spins,
                      f"{module_result:.2f} % / {baseline_result:.2f} %"))

    candidates = [(base_unit, *SEARCH) for base_unit in BASE_UNITS if admitted(base_unit, *SEARCH)]
    module_seconds, floor_seconds, cpp_seconds, spins, (chosen, best) = in_turns(
        lambda: Tessaro_Dozens.Tessaro_Dozens_Optimal_Base_Unit("Casino", "T1", "EUR", *SEARCH), candidates, repeats)
    search_runs = 500 if args.quick else RUNS
    start = time.perf_counter()
    baseline_chosen, baseline_best = simulation_baseline.optimal_base_unit(BASE_UNITS, *SEARCH, repetition=search_runs)
    baseline_seconds = (time.perf_counter() - start) * RUNS / search_runs
    cases.append((f"search {BASE_UNITS} {SEARCH}", module_seconds, baseline_seconds, floor_seconds, cpp_seconds,
                  spins, f"{chosen} at {best:.2f} % / {baseline_chosen} at {baseline_best:.2f} %"))

    print(f"{RUNS} runs per estimate; module, bare loop and C++ runs best of {repeats}; plain Python once"
          + (f", scaled from {baseline_runs} runs ({search_runs} for the search)" if args.quick else "") + ".")
    header = (f"{'case':<48} {'module':>12} {'plain Python':>12} {'Python/module':>14} "
              f"{'bare loop':>12} {'module/bare':>12} {'C++ runs':>12} {'spins':>11}")
    print(header)
    missed = []
    for name, module_seconds, baseline_seconds, floor_seconds, cpp_seconds, spins, results in cases:
        if baseline_seconds / module_seconds < 100 or module_seconds / floor_seconds > 3:
            missed.append(name)
        print(f"{name:<48} {show(module_seconds):>12} {show(baseline_seconds):>12} "
              f"{baseline_seconds / module_seconds:13.0f}x {show(floor_seconds):>12} "
              f"{module_seconds / floor_seconds:11.2f}x {show(cpp_seconds):>12} {spins:>11,}")
        print(f"{'':<48} result, module / plain Python: {results}")
    print("targets: plain Python / module >= 100x; module / bare loop <= 3x")
    if missed:
        print("missed a target:", "; ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
