"""An allocation that fails inside a call of the modules is a MemoryError in
the caller (or, where a failure is handled, a call that finishes), never an
abort or a crash of the host's process.

Each call is played with the failing malloc of failing_malloc.py failing one
of its allocations, over a sample of them; the whole range on demand:
    TESSARO_MALLOC_SWEEP=all tools/test tests/python/test_out_of_memory.py
(or a number: that many allocations per call).
"""
import os
import subprocess
import sys
import textwrap

import pytest

from failing_malloc import CHILD_PRELUDE, environment, failing_malloc, sample, shim_counts  # noqa: F401
from testpaths import MODULES_DIR, STANDIN_DIR

SWEEP = os.environ.get("TESSARO_MALLOC_SWEEP", "40")
PER_CALL = None if SWEEP == "all" else int(SWEEP)


@pytest.fixture(scope="module")
def shim_env(failing_malloc):  # noqa: F811
    env = environment(failing_malloc, dict(os.environ,
                                           PYTHONPATH=os.pathsep.join([str(STANDIN_DIR), str(MODULES_DIR)])))
    if not shim_counts(env):
        pytest.skip("another allocator comes before the failing malloc (a sanitizer's)")
    return env


def child(code, env, **kwargs):
    return subprocess.Popen([sys.executable, "-c", CHILD_PRELUDE + textwrap.dedent(code)], env=env, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


# --- the first throw of a thread ----------------------------------------------------

def test_the_first_throw_of_a_thread_under_lasting_memory_pressure_raises_memory_error(shim_env):
    # Memory runs out for good inside the call, as its progression is read,
    # on a thread that has thrown no C++ exception before: that throw must
    # find the C++ runtime's per-thread state already there.
    process = child("""
        import threading
        import tessaro_odds

        def progression():
            arm(1, 10**12)
            yield 1

        def attempt():
            try:
                tessaro_odds.exact_odds(1, 100, 20, 100, progression=progression())
                outcome = "finished"
            except MemoryError:
                outcome = "MemoryError"
            while True:
                try:
                    disarm()
                    break
                except MemoryError:
                    pass
            print(outcome, failures() > 0)

        thread = threading.Thread(target=attempt)
        thread.start()
        thread.join()
    """, shim_env)
    out, err = process.communicate(timeout=120)
    assert (process.returncode, out, err) == (0, "MemoryError True\n", "")


# --- one failed allocation anywhere in a call -------------------------------------

HOST = """
    import itertools, sys, types
    import Tessaro_Dozens as td, tessaro_odds
    td.print = lambda *args: None
    nothing = lambda *args, **kwargs: None
    results = itertools.cycle([0, 5, 5, 14, 5, 30, 5, 5])
    td.Spinwright = types.SimpleNamespace(
        bet_time_closed=lambda casino, table: True, can_I_bet=lambda casino, table: True,
        is_light=lambda casino, table: False, result_check=lambda casino, table, position: next(results),
        mute=nothing, speak_message=nothing, optimize_bet_placement=lambda *args: "Old way",
        find_best_combination=lambda *args: {1.0: 1}, click_at_base_unit=nothing, click_on_twelve=nothing,
        click_at_double=nothing, max_bets=lambda casino, table: [1000] * 7, get_base_units=lambda *args: [1, 2],
        format_time=lambda seconds: "0 min", save_balance=nothing, save_data=nothing, send_email=nothing)
    td.time = types.SimpleNamespace(time=lambda: 0.0, sleep=nothing)
    SETUP

    # No function is made inside the call: the runtime (3.12.1) frees a code
    # object twice when the allocation of a function from it fails.
    def call():
        CALL

    call()  # first uses (imports, caches) out of the way
    arm(1, 0)
    call()
    print(calls(), flush=True)
    for line in sys.stdin:
        k = int(line)
        arm(k)
        try:
            call()
            outcome = "finished"
        except MemoryError:
            outcome = "MemoryError"
        except BaseException as error:
            outcome = f"{type(error).__name__}: {error}"
        disarm()
        print(k, outcome, flush=True)
"""

# (what is set up once, the call swept)
CALLS = {
    "live run": ("", "td.Tessaro_Dozens_Strategy('c', 't', 'EUR', 1, 100, 5, 100, ['hot', [1, 2, 3], True], 'to', 'v',"
                     " False)"),
    "estimate": ("", "td.Tessaro_Dozens_Percentage(1, 100, 20, 100)"),
    "estimate on the runtime's numbers": ("", "td.Tessaro_Dozens_Percentage(2**60, 2**62, 2**60, 2**62)"),
    "estimate on the runtime's spins": ("td.random = types.SimpleNamespace(randint=lambda low, high: next(results))",
                                        "td.Tessaro_Dozens_Percentage(1, 100, 20, 100)"),
    "search": ("", "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 100, 20, 100)"),
    "search on the runtime's numbers": ("td.Spinwright.get_base_units = lambda *args: [2**60, 2**59]",
                                        "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 2**62, 2**60, 2**62)"),
    "simulator on the runtime's numbers": ("", "td.Tessaro_Dozens_Simulator(2**60, 2**62, 2**60, 2**62)"),
    "exact odds": ("", "tessaro_odds.exact_odds(1, 100, 20, 100)"),
    "many exact odds": ("", "tessaro_odds.exact_odds_many([dict(base_unit=1, balance=100, goal=20, loss_limit=100),"
                            " dict(base_unit=2, balance=100, goal=20, loss_limit=100)])"),
    "monte carlo": ("", "tessaro_odds.simulate(1, 100, 20, 100, runs=5000, threads=2, seed=1)"),
    "best possible": ("", "tessaro_odds.best_possible(100, 20, 100)"),
}


@pytest.mark.parametrize("setup, call", CALLS.values(), ids=CALLS.keys())
def test_a_failed_allocation_is_a_memory_error_or_nothing(shim_env, setup, call):
    process = child(HOST.replace("SETUP", setup).replace("CALL", call), shim_env, stdin=subprocess.PIPE)
    try:
        total = int(process.stdout.readline())
        points = sample(total, PER_CALL)
        out, err = process.communicate("".join(f"{k}\n" for k in points), timeout=600)
    finally:
        process.kill()
        process.wait()
    outcomes = dict(line.split(" ", 1) for line in out.splitlines())
    unexpected = {k: outcome for k, outcome in outcomes.items() if outcome not in ("finished", "MemoryError")}
    assert (process.returncode, err, unexpected) == (0, "", {}), f"of {total} allocations"
    assert len(outcomes) == len(points)
    assert "MemoryError" in outcomes.values()
