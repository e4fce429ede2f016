"""Benchmark of the exact odds and of the live strategy's Monte Carlo.

    python bench/odds_bench.py            # full
    python bench/odds_bench.py --quick    # short, for CI

The modules come from TESSARO_MODULES_DIR, else build/modules. Printed: the
exact solve's time (best of its repeats, without the distributions of the
run's length and lowest balance), its states and its time per state for the
defaults, for base unit 0.1, for a flat ladder of 60 equal steps, for one of
10**4 equal steps, on the double-zero wheel and for base unit 0.05 over a wide
range, for a cent and for base units with a fraction of a cent; then the
time with those distributions; the distributions beside the solve at base
units 0.2 and 0.1 and beyond; 48 solves at balance 200 one
at a time beside one exact_odds_many call on every core, and how soon that
call stops after a SIGINT, and the same for best_possible; the Monte Carlo's runs per
second on one thread beside the dry run's own runs per second through the
virtual table, for the same settings, and the Monte Carlo on every core beside
one thread. Targets: the defaults solved in under 1 ms, base unit 0.1 in under
0.25 s, the ladder of 10**4 steps in under 1 s, a cent in under 5 s, at most
30 ns a state on the solves of 100,000 states or more, the distributions at
base units 0.2 and 0.1 and at 0.333 (12, 3, 12) in under 2 s each, the batch
at least 5 times the single calls (on 15 cores or more) and it and
best_possible stopped within 50 ms of Ctrl-C, the Monte Carlo on one thread at
least 1000 times the dry run's runs per second, and (on a machine of 15 cores
or more) every core at least 8 times one thread. The exit status is 1 when a figure misses its target, which
tools/bench reports.
"""
import argparse
import os
import signal
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULES_DIR = Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules")).resolve()
for folder in (ROOT / "standin", MODULES_DIR):
    sys.path.insert(0, str(folder))

from tessaro_tools.dry_run import main as dry_run  # noqa: E402
import tessaro_odds  # noqa: E402
import Tessaro_Dozens  # noqa: E402
from virtual_table import Wheel  # noqa: E402

DEFAULTS = (1, 100, 20, 100)
# (name, settings, target in seconds or None); a flat ladder's last step never
# covers the shortfall, so its balance goes both ways there.
SOLVES = [("defaults (1, 100, 20, 100)", DEFAULTS, {}, 1e-3),
          ("base unit 0.1", (0.1, 100, 20, 100), {}, 0.25),
          ("flat ladder, base unit 0.05", (0.05, 30, 5, 30, 500, [1] * 60), {}, None),
          ("10**4 equal steps", (1, 100, 20, 60, 500, [1.0] * 10**4), {}, 1.0),
          ("base unit 0.1, double-zero", (0.1, 100, 20, 100), {"wheel": "double-zero"}, 0.25),
          ("base unit 0.05, (200, 40, 200)", (0.05, 200, 40, 200), {}, None),
          ("base unit 0.01 (a cent)", (0.01, 100, 20, 100), {}, 5.0),
          ("base unit 19.996", (19.996, 100, 20, 100), {}, None),
          ("base unit 1.004", (1.004, 100, 20, 100), {}, None),
          ("base unit 2.333", (2.333, 100, 20, 100), {}, None)]
NS_PER_STATE_TARGET = 30
# The per-state target is read on solves large enough to dwarf a call's fixed costs.
NS_PER_STATE_FROM = 100_000


def best_time(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), result


def show(seconds):
    return f"{seconds * 1e3:9.3f} ms" if seconds < 1 else f"{seconds:9.2f} s "


# (name, chip, target in seconds) of the best possible chance at the defaults.
BEST_SOLVES = [("best possible, whole chips", 1.0, 10e-3), ("best possible, chips of 0.1", 0.1, 1.0)]


def best_possible_figures(quick, missed):
    """The best chance of any one-bet-per-spin system at the defaults: time
    (best of its repeats), balances solved, the chance and its first bet.
    Targets: under 10 ms in whole chips, under 1 s in chips of 0.1."""
    print(f"{'best possible at the defaults':<32} {'time':>12} {'states':>10} {'goal':>9}   first bet")
    for name, chip, target in BEST_SOLVES:
        repeats = (3 if quick else 10) if chip < 1 else (20 if quick else 100)
        seconds, best = best_time(lambda: tessaro_odds.best_possible(100, 20, 100, chip=chip), repeats)
        kind, stake = best["first_bet"]
        print(f"{name:<32} {show(seconds):>12} {best['states']:>10,} {best['goal']:>9.4%}   {stake:.2f} on {kind}")
        if seconds > target:
            missed.append(f"{name} solved in {show(seconds).strip()} (target {target * 1e3:g} ms)")
    print("targets: best possible < 10 ms in whole chips, < 1 s in chips of 0.1")


# (name, settings, target in seconds or None for a figure only reported): the
# run's length and lowest balance beside the solve alone.
DISTRIBUTIONS = [("base unit 0.2", (0.2, 100, 20, 100), 2.0),
                 ("base unit 0.1", (0.1, 100, 20, 100), 2.0),
                 ("0.333, (12, 3, 12), ladder 1, 2, 3", (0.333, 12, 3, 12, 500, (1, 2, 3)), 2.0),
                 ("base unit 1.004", (1.004, 100, 20, 100), None),
                 ("base unit 0.1, (500, 100, 500)", (0.1, 500, 100, 500), None),
                 ("base unit 0.01 (a cent)", (0.01, 100, 20, 100), None)]


def distribution_figures(quick, missed):
    """A whole exact_odds call with the distributions beside one without
    them (best of its repeats), their ratio, and which distribution passed
    the budget. Targets: the first three each under 2 s; the others are
    reported only (the aim is 10 s, and about 3 times the solve)."""
    print(f"{'distributions':<36} {'solve':>12} {'with them':>12} {'ratio':>8}   over the budget")
    for name, settings, target in DISTRIBUTIONS:
        repeats = 1 if quick or target is None else 3
        alone, _ = best_time(lambda: tessaro_odds.exact_odds(*settings, distributions=False), 3 * repeats)
        whole, odds = best_time(lambda: tessaro_odds.exact_odds(*settings), repeats)
        over = ", ".join(odds["distributions_over_budget"]) or "-"
        print(f"{name:<36} {show(alone):>12} {show(whole):>12} {whole / alone:>7.0f}x   {over}")
        if target is not None and (whole > target or odds["distributions_over_budget"]):
            missed.append(f"the distributions of {name} in {show(whole).strip()} (target {target:g} s), over: {over}")
    print(f"targets: the first three < 2 s each with both distributions; budget {tessaro_odds.DISTRIBUTION_BUDGET:,}"
          " state passes each")


def best_possible_stop(quick, missed):
    """How soon best_possible stops after a SIGINT while it solves chips of
    0.008 (seconds of work). Target: within 50 ms."""
    stops = []
    for _ in range(3 if quick else 10):
        signalled = time.perf_counter() + 0.2  # not when the handler ran: that waits for the solve to let it
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        raised = None
        try:
            tessaro_odds.best_possible(100, 20, 100, chip=0.008)
        except KeyboardInterrupt:
            raised = time.perf_counter()
        stops.append(raised - signalled)
    worst = max(stops)
    print(f"{'Ctrl-C during best_possible':<32} stopped {worst * 1e3:.1f} ms after the signal at worst "
          f"(median {sorted(stops)[len(stops) // 2] * 1e3:.1f} ms), chips of 0.008")
    if worst > STOP_TARGET:
        missed.append(f"best_possible stopped {worst * 1e3:.0f} ms after Ctrl-C (target 50 ms)")


# The batch's yardstick: 48 solves at balance 200 / loss limit 200, each alone
# and all in one exact_odds_many call.
BATCH = [{"base_unit": b, "balance": 200, "goal": g, "loss_limit": 200, "distributions": False}
         for b in (0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.75) for g in (10, 20, 40, 60, 80, 100)]
BATCH_RATIO_TARGET = 5
STOP_TARGET = 0.05


def batch_figures(quick, missed):
    """The 48 solves one at a time and in one call on every core (best of its
    repeats), their ratio, and how long the call takes to stop after SIGINT
    while it solves settings of hours. Targets: the call at least 5 times
    faster (on 15 cores or more), stopped within 50 ms."""
    repeats = 2 if quick else 5
    alone, _ = best_time(lambda: [tessaro_odds.exact_odds(**entry) for entry in BATCH], repeats)
    together, _ = best_time(lambda: tessaro_odds.exact_odds_many(BATCH), repeats)
    ratio = alone / together
    print(f"{'48 solves (balance 200)':<32} {'one at a time':>14} {'in one call':>12} {'ratio':>7}")
    print(f"{'':<32} {show(alone):>14} {show(together):>12} {ratio:>6.1f}x   on {os.cpu_count()} cores")
    if (os.cpu_count() or 1) >= 15 and ratio < BATCH_RATIO_TARGET:
        missed.append(f"exact_odds_many only {ratio:.1f}x the single calls")

    hours = {"base_unit": 0.01, "balance": 1000, "goal": 200, "loss_limit": 1000, "max_states": 10**15}
    stops = []
    for _ in range(3 if quick else 10):
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        raised = None
        try:
            tessaro_odds.exact_odds_many([hours] * 64)
        except KeyboardInterrupt:
            raised = time.perf_counter()
        stops.append(raised - sent[-1])
    worst = max(stops)
    print(f"{'Ctrl-C during exact_odds_many':<32} stopped {worst * 1e3:.1f} ms after the signal at worst "
          f"(median {sorted(stops)[len(stops) // 2] * 1e3:.1f} ms)")
    if worst > STOP_TARGET:
        missed.append(f"exact_odds_many stopped {worst * 1e3:.0f} ms after Ctrl-C (target 50 ms)")
    print("targets: the batch >= 5x the single calls on 15 cores or more; stopped within 50 ms of Ctrl-C")


sent = []


def interrupt(*_):
    """SIGALRM's handler: Ctrl-C's error, its time noted."""
    sent.append(time.perf_counter())
    raise KeyboardInterrupt


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer repeats and runs; for CI")
    args = parser.parse_args(argv)
    missed = []

    print(f"{'exact solve':<32} {'time':>12} {'states':>10} {'ns/state':>9} {'goal':>9} {'+ distributions':>16}")
    for name, settings, keywords, target in SOLVES:
        repeats = (2 if args.quick else 5) if "200" in name else (5 if args.quick else 20)
        seconds, odds = best_time(lambda: tessaro_odds.exact_odds(*settings, distributions=False, **keywords),
                                  repeats)
        with_distributions, full = best_time(lambda: tessaro_odds.exact_odds(*settings, **keywords), 1)
        per_state = seconds / odds["states"] * 1e9
        over = " over the budget" if full["distributions_over_budget"] else ""
        print(f"{name:<32} {show(seconds):>12} {odds['states']:>10,} {per_state:>9.0f} {odds['goal']:>9.4%}"
              f" {show(with_distributions):>16}{over}")
        if target is not None and seconds > target:
            missed.append(f"{name} solved in {show(seconds).strip()} (target {target * 1e3:g} ms)")
        if odds["states"] >= NS_PER_STATE_FROM and per_state > NS_PER_STATE_TARGET:
            missed.append(f"{name}: {per_state:.0f} ns a state (target {NS_PER_STATE_TARGET})")

    print()
    distribution_figures(args.quick, missed)

    print()
    signal.signal(signal.SIGALRM, interrupt)
    batch_figures(args.quick, missed)

    print()
    best_possible_figures(args.quick, missed)
    best_possible_stop(args.quick, missed)

    mc_runs = 100_000 if args.quick else 1_000_000
    dry_runs = 20 if args.quick else 200
    print()
    print(f"{'runs of the defaults':<32} {'runs':>12} {'time':>12} {'runs/s':>12}")
    rates = {}
    for mode in ("hot", "ftw", "static"):
        seconds, sim = best_time(lambda: tessaro_odds.simulate(*DEFAULTS, mode=mode, runs=mc_runs, seed=1,
                                                               threads=1), 2 if args.quick else 3)
        rates[mode] = mc_runs / seconds
        print(f"{'Monte Carlo, ' + mode:<32} {mc_runs:>12,} {show(seconds):>12} {rates[mode]:>12,.0f}"
              f"   goal {sim['goal'] / mc_runs:.2%}")
    wheel, settings = Wheel(1), dry_run.Settings()
    start = time.perf_counter()
    for _ in range(dry_runs):
        dry_run.play(Tessaro_Dozens, settings, wheel, live_stats=False)
    dry_seconds = time.perf_counter() - start
    dry_rate = dry_runs / dry_seconds
    print(f"{'dry run, virtual table (hot)':<32} {dry_runs:>12,} {show(dry_seconds):>12} {dry_rate:>12,.0f}")
    ratio = min(rates.values()) / dry_rate
    print(f"Monte Carlo / dry run: {ratio:,.0f}x (slowest mode)")
    if ratio < 1000:
        missed.append(f"Monte Carlo only {ratio:,.0f}x the dry run")

    cores = os.cpu_count() or 1
    threaded_runs = 4 * mc_runs
    seconds, _ = best_time(lambda: tessaro_odds.simulate(*DEFAULTS, runs=threaded_runs, seed=1, threads=0),
                           2 if args.quick else 3)
    threaded_rate = threaded_runs / seconds
    print(f"{f'Monte Carlo, hot, {cores} cores':<32} {threaded_runs:>12,} {show(seconds):>12} {threaded_rate:>12,.0f}")
    speedup = threaded_rate / rates["hot"]
    print(f"every core / one thread: {speedup:.1f}x")
    if cores >= 15 and speedup < 8:
        missed.append(f"every core only {speedup:.1f}x one thread")
    print("targets: defaults < 1 ms, base unit 0.1 < 250 ms, 10**4 equal steps < 1 s, a cent < 5 s,"
          f" <= {NS_PER_STATE_TARGET} ns a state from"
          " 100,000 states; Monte Carlo >= 1000x the dry run's runs per second;"
          " every core >= 8x one thread on 15 cores or more")
    if missed:
        print("missed a target:", "; ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
