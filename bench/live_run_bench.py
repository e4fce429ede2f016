"""Benchmark of the live run's spin cycle: the module beside plain Python.

    python bench/live_run_bench.py            # full: timings, a million passes for memory
    python bench/live_run_bench.py --quick    # short, for CI

The modules come from TESSARO_MODULES_DIR, else build/modules (tools/test and
tools/dry-run build them).

The host here does as little as it can: every operation is a lambda giving a
constant answer, the clock never sleeps, and the results keep the run going
for as many passes as asked: a loss (0) and then a win (5, dozen 1) bring the
balance back to its peak, over and over, until a last win reaches the goal.
Each pass is a full cycle: stake sizing and the end checks, the table limit,
the hot pair chosen again, an "Old way" placement with one chip on each dozen,
the wait for the result, the reading and the settlement: 13 host calls.

Three figures per pass: the host calls alone (the same 13 calls in a Python
loop, the floor that no implementation can go under), the module's run, and
the pure-Python rendering of the same run in live_run_baseline.py. The own
cost is a run's time less that floor.

Memory: a million passes played as runs of a thousand must leave the resident
size and the traced Python memory where they were after the first runs. Within
one run the two statistics lists (a spin number and a balance per bet) grow by
design; the last check sets what one long run holds at its end beside the
size of those lists, for the module and the baseline alike. The command
fails (exit status 1) when memory grows across runs.
"""
from __future__ import annotations

import argparse
import gc
import itertools
import os
import random
import statistics
import sys
import time
import tracemalloc
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
for folder in (ROOT / "standin", Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules")),
               ROOT / "bench"):
    sys.path.insert(0, str(folder))

import Tessaro_Dozens  # noqa: E402
import live_run_baseline  # noqa: E402

CASINO, TABLE, CURRENCY, VERSION, TO = "Casino", "T1", "EUR", "v1", "player@example.com"
NUMBER = ["hot", [1, 2, 3, 5, 8, 13, 21, 34], True]
LOSS, WIN = 0, 5          # against the hot pair [1, 2]: the zero loses, 5 (dozen 1) wins
WARM_UP_READS = 14        # 13 results of the history, then the latest once more
IMPLEMENTATIONS = {"Tessaro_Dozens (C++)": Tessaro_Dozens, "pure Python baseline": live_run_baseline}


def do_nothing(*args, **kwargs):
    return None


def null_host(passes: int) -> types.SimpleNamespace:
    """A host that answers at once, with results for about `passes` passes."""
    results = itertools.chain(itertools.repeat(LOSS, WARM_UP_READS),
                              itertools.islice(itertools.cycle((LOSS, WIN)), passes),
                              itertools.repeat(WIN))
    next_result = results.__next__
    chips = {1.0: 1}
    limits = [1e9] * 7
    return types.SimpleNamespace(
        bet_time_closed=lambda casino, table: True,
        can_I_bet=lambda casino, table: True,
        result_check=lambda casino, table, position: next_result(),
        is_light=lambda casino, table: False,
        mute=do_nothing, speak_message=do_nothing,
        optimize_bet_placement=lambda casino, table, currency, areas, amount, version: "Old way",
        find_best_combination=lambda casino, table, currency, amount, version: chips,
        click_at_base_unit=do_nothing,
        click_on_twelve=lambda casino, table, dozen: None,
        click_at_double=do_nothing,
        max_bets=lambda casino, table: limits,
        format_time=lambda seconds: "0 min",
        save_balance=do_nothing, save_data=do_nothing, send_email=do_nothing,
    )


NULL_CLOCK = types.SimpleNamespace(time=lambda: 0.0, sleep=lambda seconds: None)


def play(module, host, *, goal=1, max_loss=50) -> None:
    module.Spinwright, module.time = host, NULL_CLOCK
    module.Tessaro_Dozens_Strategy(CASINO, TABLE, CURRENCY, 1, 100, goal, max_loss, NUMBER, TO, VERSION, False)


def host_calls_only(host, passes: int) -> None:
    """The 13 host calls of a pass and nothing else."""
    clock = NULL_CLOCK
    for _ in range(passes):
        host.max_bets(CASINO, TABLE)
        host.can_I_bet(CASINO, TABLE)
        host.optimize_bet_placement(CASINO, TABLE, CURRENCY, 2, 4.0, VERSION)
        host.find_best_combination(CASINO, TABLE, CURRENCY, 2.0, VERSION)
        host.click_at_base_unit(CASINO, TABLE, CURRENCY, 1.0, 100, 100, VERSION)
        host.click_on_twelve(CASINO, TABLE, 1)
        clock.sleep(0.05)
        host.click_on_twelve(CASINO, TABLE, 2)
        clock.sleep(0.05)
        host.bet_time_closed(CASINO, TABLE)
        clock.sleep(0.2)
        host.can_I_bet(CASINO, TABLE)
        host.result_check(CASINO, TABLE, 1)


# --- the two runs make the same calls -----------------------------------------------

def recording_host(seed: int, calls: list) -> types.SimpleNamespace:
    """A host that records every call and answers from a seeded script."""
    rng = random.Random(seed)

    def answer(name):
        def operation(*args, **kwargs):
            calls.append((name, [list(a) if isinstance(a, list) else a for a in args], kwargs))
            if name in ("bet_time_closed", "can_I_bet"):
                return rng.random() < 0.9
            if name == "result_check":
                return rng.choice([*range(37), "17", " 5 ", "x", None])
            if name == "optimize_bet_placement":   # asked twice for a plan: the same answer both times
                amount = args[4]
                return "Old way" if round(amount * 100) % 3 else ([round(amount / 4, 2), 0], [0, 1])
            if name == "find_best_combination":
                return {args[3]: 1} if round(args[3] * 100) % 2 else {1: 2, 0.5: 1}
            if name == "max_bets":
                return [50] * 7
            if name == "is_light":
                return rng.random() < 0.3
            return None
        return operation

    names = ("bet_time_closed", "can_I_bet", "result_check", "is_light", "mute", "speak_message",
             "optimize_bet_placement", "find_best_combination", "click_at_base_unit", "click_on_twelve",
             "click_at_double", "max_bets", "format_time", "save_balance", "save_data", "send_email")
    return types.SimpleNamespace(**{name: answer(name) for name in names})


def check_same_calls() -> None:
    clock = types.SimpleNamespace(time=lambda: 0.0, sleep=lambda seconds: None)
    for seed, number in itertools.product(range(8), (NUMBER, ["hot", [1, 1, 2], False], ["ftw", [2, 3]],
                                                     ["static", [1], [2, 2]], ["static", [], 3])):
        logs = []
        for module in IMPLEMENTATIONS.values():
            calls = []
            module.Spinwright, module.time = recording_host(seed, calls), clock
            module.Tessaro_Dozens_Strategy(CASINO, TABLE, CURRENCY, 1, 100, 15, 60, number, TO, VERSION, False)
            logs.append(calls)
        if logs[0] != logs[1]:
            first = next(i for i, (a, b) in enumerate(zip(*logs)) if a != b) if len(logs[0]) == len(logs[1]) \
                else min(len(logs[0]), len(logs[1]))
            raise SystemExit(f"the baseline and the module differ (seed {seed}, number {number}) at call "
                             f"{first}: {logs[0][first:first + 1]} against {logs[1][first:first + 1]}")


# --- timing ----------------------------------------------------------------------

def per_pass_ns(run, passes: int, repeats: int) -> tuple[float, float]:
    """(best, median) nanoseconds per pass of `run(passes)` over `repeats` tries."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter_ns()
        run(passes)
        times.append((time.perf_counter_ns() - start) / passes)
    return min(times), statistics.median(times)


def timings(passes: int, repeats: int) -> None:
    print(f"cost per pass, {passes} passes per run, best of {repeats} (median)")
    floor, floor_median = per_pass_ns(lambda n: host_calls_only(null_host(n), n), passes, repeats)
    print(f"  {'host calls only':<24} {floor / 1000:7.3f} µs ({floor_median / 1000:.3f})")
    own = {}
    for name, module in IMPLEMENTATIONS.items():
        best, median = per_pass_ns(lambda n: play(module, null_host(n)), passes, repeats)
        own[name] = best - floor
        print(f"  {name:<24} {best / 1000:7.3f} µs ({median / 1000:.3f}), own cost {own[name] / 1000:.3f} µs")
    module_own, python_own = own.values()
    print(f"  own cost: the module {python_own / module_own:.1f} times below plain Python")


# --- memory ----------------------------------------------------------------------

def resident_bytes() -> int:
    try:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except OSError:
        import resource
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


MB = 1024 * 1024


def memory_across_runs(total_passes: int, passes_per_run: int = 1000) -> bool:
    runs = total_passes // passes_per_run
    settle = max(1, runs // 10)
    print(f"memory over {runs * passes_per_run} passes, {runs} runs of {passes_per_run} (module)")
    ok = True
    for traced in (False, True):
        if traced:
            tracemalloc.start()
        for i in range(runs):
            play(Tessaro_Dozens, null_host(passes_per_run))
            if i + 1 == settle:
                gc.collect()
                rss_then = resident_bytes()
                traced_then = tracemalloc.get_traced_memory()[0] if traced else 0
        gc.collect()
        if traced:
            growth = tracemalloc.get_traced_memory()[0] - traced_then
            tracemalloc.stop()
            # Anything kept per pass would add up to a byte or more per pass.
            limit = (runs - settle) * passes_per_run
            print(f"  traced Python memory after run {settle} and after run {runs}: {growth:+,d} bytes")
        else:
            growth = resident_bytes() - rss_then
            limit = max(4 * MB, (runs - settle) * passes_per_run)
            print(f"  resident size after run {settle} and after run {runs}: {growth / MB:+.2f} MB "
                  f"(of {resident_bytes() / MB:.1f} MB)")
        if growth > limit:
            print("  MEMORY GREW: something is kept from run to run")
            ok = False
    return ok


def memory_in_one_run(passes: int) -> None:
    """Traced memory at the end of one long run, beside the size of its two lists."""
    print(f"one run of {passes} passes, traced Python memory at its end")
    for name, module in IMPLEMENTATIONS.items():
        sizes, at_end = [], []

        def measure_lists(values):
            seen = {id(values)}
            size = sys.getsizeof(values)
            for value in values:
                if id(value) not in seen:
                    seen.add(id(value))
                    size += sys.getsizeof(value)
            sizes.append(size)

        host = null_host(passes)
        host.save_balance = measure_lists
        host.save_data = lambda row: at_end.append(tracemalloc.get_traced_memory()[0])
        gc.collect()
        tracemalloc.start()
        before = tracemalloc.get_traced_memory()[0]
        play(module, host)
        tracemalloc.stop()
        print(f"  {name:<24} {(at_end[0] - before) / MB:+7.1f} MB; its spins and balances lists hold "
              f"{sum(sizes) / MB:.1f} MB")


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer passes, for CI")
    args = parser.parse_args(argv)
    passes, repeats, memory_passes = (20_000, 3, 50_000) if args.quick else (200_000, 5, 1_000_000)
    check_same_calls()
    print("the module and the baseline make the same host calls")
    timings(passes, repeats)
    ok = memory_across_runs(memory_passes)
    memory_in_one_run(memory_passes // 4)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
