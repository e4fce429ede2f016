"""Benchmark of tessaro_odds.best_progression, the search for the progression to type.

    python bench/progression_bench.py            # full
    python bench/progression_bench.py --quick    # short, for CI

The modules come from TESSARO_MODULES_DIR, else build/modules. Printed, for
four settings: the default ladder's goal chance and mean final balance, the
best of 20,000 random progressions of 1 to 6 multipliers from 1 to 50 (seed 1,
solved with exact_odds_many), the search's answer with its defaults, its time
(with the machine's load), its solves and local searches, and the best
possible with the share of it; then how close the search comes to the optimum
of sub-spaces small enough to solve whole (the search with a budget below
their size beside their exhaustive optimum), the search with ten times the
budget beside the default one, the search at small base units (0.1 with
`largest` 500, 0.2 with 250, 0.5 with 100) beside the answer at base unit 1
scaled to them (each multiplier times 10, 5, 2: the same stakes), and how soon
a search stops after a SIGINT.
Targets: each search under 30 s, its goal chance at least the random search's
and at least the figures the issue measured (79.65%, 46.62%, 77.85%, 67.24%)
and at a small base unit the scaled answer's, never above the best possible,
its figures equal to exact_odds of its progression within 1e-12, and stopped
within 100 ms. The exit status is 1 when a figure misses its target, which
tools/bench reports.
"""
import argparse
import os
import random
import signal
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULES_DIR = Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules")).resolve()
sys.path.insert(0, str(MODULES_DIR))

import tessaro_odds  # noqa: E402

# (name, settings, the best random progression's goal chance the issue measured)
SETTINGS = [
    ("100 / 20 / 100 / 500", dict(base_unit=1, balance=100, goal=20, loss_limit=100, table_max=500), 0.7965),
    ("200 / 100 / 100 / 100", dict(base_unit=1, balance=200, goal=100, loss_limit=100, table_max=100), 0.4662),
    ("100 / 20 / 100 / 500, 00", dict(base_unit=1, balance=100, goal=20, loss_limit=100, table_max=500,
                                      wheel="double-zero"), 0.7785),
    ("100 / 20 / 100 / 13", dict(base_unit=1, balance=100, goal=20, loss_limit=100, table_max=13), 0.6724),
]
SECONDS_TARGET = 30
STOP_TARGET = 0.1
RANDOM_PROGRESSIONS = 20_000


def random_best(settings, count):
    rng = random.Random(1)
    progressions = [tuple(rng.randint(1, 50) for _ in range(rng.randint(1, 6))) for _ in range(count)]
    answers = tessaro_odds.exact_odds_many([dict(settings, progression=p) for p in progressions],
                                           keys=["goal", "mean_final_balance"])
    return max((a["goal"], a["mean_final_balance"], p) for a, p in zip(answers, progressions)
               if isinstance(a, dict))


def typed(progression):
    return ",".join(map(str, progression))


def timed(**arguments):
    start = time.perf_counter()
    found = tessaro_odds.best_progression(**arguments)
    return found, time.perf_counter() - start


def table(settings_list, missed):
    print(f"{'balance / goal / loss limit / table max':<27} {'default ladder':>16} {'random best':>18} "
          f"{'search':>17} {'best possible':>16}  {'time':>6}  {'load':>5}  solves, local searches at the best")
    for name, settings, measured in settings_list:
        random_goal, random_mean, random_progression = random_best(settings, RANDOM_PROGRESSIONS)
        load = os.getloadavg()[0]
        found, seconds = timed(**settings)
        exact = tessaro_odds.exact_odds(**settings, progression=found["progression"], distributions=False)
        default = found["default"]
        share = found["goal"] / found["best_possible"]
        print(f"{name:<27} {default['goal']:>8.2%}, {default['mean_final_balance']:6.2f} "
              f"{random_goal:>9.2%}, {random_mean:6.2f}  {found['goal']:>8.2%}, {found['mean_final_balance']:6.2f} "
              f"{found['best_possible']:>8.2%} ({share:.1%})  {seconds:5.1f}s  {load:5.1f}  "
              f"{found['evaluated']}, {found['local_searches_at_best']} of {found['local_searches']}")
        print(f"{'':<27} {'':>16}  {typed(random_progression):>17}  {typed(found['progression'])}")
        if seconds > SECONDS_TARGET:
            missed.append(f"{name}: {seconds:.1f} s, over {SECONDS_TARGET} s")
        if found["goal"] < max(random_goal, measured):
            missed.append(f"{name}: {found['goal']:.4%} below the random search's {max(random_goal, measured):.4%}")
        if found["goal"] > found["best_possible"]:
            missed.append(f"{name}: above the best possible")
        if abs(exact["goal"] - found["goal"]) > 1e-12 or \
                abs(exact["mean_final_balance"] - found["mean_final_balance"]) > 1e-12:
            missed.append(f"{name}: its figures are not exact_odds' own")


def sub_spaces(spaces, missed):
    print("\nThe search on sub-spaces of the defaults (100 / 20 / 100 / 500) beside their exhaustive optimum:")
    print(f"{'space':<34} {'progressions':>12} {'optimum':>9} {'search':>9} {'budget':>7}  search's answer")
    for max_length, largest, budget in spaces:
        settings = dict(base_unit=1, balance=100, goal=20, loss_limit=100, max_length=max_length, largest=largest)
        whole, _ = timed(**settings, budget=2_000_000)
        searched, _ = timed(**settings, budget=budget)
        assert whole["exhaustive"] and not searched["exhaustive"]
        print(f"{f'1 to {max_length} multipliers from 1 to {largest}':<34} {whole['evaluated']:>12} "
              f"{whole['goal']:>9.4%} {searched['goal']:>9.4%} {budget:>7}  {typed(searched['progression'])}"
              + ("" if searched["goal"] == whole["goal"] else f"  (optimum {typed(whole['progression'])})"))


def small_base_units(cases, missed):
    """The search at small base units with a `largest` that reaches the same
    stakes, beside the answer at base unit 1 and `largest` 50 scaled to them."""
    print("\nSmall base units (100 / 20 / 100 / 500) beside the answer at base unit 1 scaled to them:")
    print(f"{'base unit, largest':<19} {'scaled':>9} {'search':>9}  {'time':>6}  {'load':>5}  search's answer")
    amounts = dict(balance=100, goal=20, loss_limit=100, table_max=500)
    unit = tessaro_odds.best_progression(1, **amounts)
    for base_unit, largest in cases:
        load = os.getloadavg()[0]
        found, seconds = timed(base_unit=base_unit, **amounts, largest=largest)
        exact = tessaro_odds.exact_odds(base_unit, **amounts, progression=found["progression"], distributions=False)
        print(f"{f'{base_unit}, {largest}':<19} {unit['goal']:>9.4%} {found['goal']:>9.4%}  {seconds:5.1f}s  "
              f"{load:5.1f}  {typed(found['progression'])}")
        name = f"base unit {base_unit}, largest {largest}"
        if found["goal"] < unit["goal"] - 1e-12:
            missed.append(f"{name}: {found['goal']:.4%} below the scaled answer's {unit['goal']:.4%}")
        if seconds > SECONDS_TARGET:
            missed.append(f"{name}: {seconds:.1f} s, over {SECONDS_TARGET} s")
        if abs(exact["goal"] - found["goal"]) > 1e-12 or found["goal"] > found["best_possible"]:
            missed.append(f"{name}: its figures are not exact_odds' own or pass the best possible")


def larger_budget(factor):
    print(f"\nThe defaults with {factor} times the default budget:")
    for name, settings, _ in SETTINGS:
        found, seconds = timed(**settings, budget=50_000 * factor)
        print(f"  {name:<27} {found['goal']:.4%} {typed(found['progression']):<28} {seconds:6.1f}s  "
              f"{found['evaluated']} solved, {found['local_searches_at_best']} of {found['local_searches']} "
              "local searches at the best")


def stop_after_sigint(missed):
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sent = []

    def interrupt():
        time.sleep(0.5)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt).start()
    try:
        tessaro_odds.best_progression(0.1, 500, 20, 500)
        stopped = None
    except KeyboardInterrupt:
        stopped = time.perf_counter() - sent[0]
    print(f"\nstopped {stopped * 1e3:.1f} ms after a SIGINT (a search at base unit 0.1, balance 500)"
          if stopped is not None else "\nthe search ended before its SIGINT")
    if stopped is None or stopped > STOP_TARGET:
        missed.append("the search did not stop within 100 ms of a SIGINT")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="one setting and one sub-space, for CI")
    quick = parser.parse_args().quick
    print(f"best_progression on {os.cpu_count()} cores, defaults: max_length 8, largest 50, budget 50000\n")
    missed = []
    table(SETTINGS[:1] if quick else SETTINGS, missed)
    sub_spaces([(3, 20, 2000)] if quick else [(3, 50, 20_000), (4, 20, 20_000), (3, 50, 5000)], missed)
    small_base_units([(0.2, 250)] if quick else [(0.1, 500), (0.2, 250), (0.5, 100)], missed)
    if not quick:
        larger_budget(10)
    stop_after_sigint(missed)
    for problem in missed:
        print(f"target missed: {problem}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
