"""A host that quits while one of its daemon threads is inside a long call of
the modules ends normally: the thread is stopped or parked by the runtime's
finalization, never aborting the process.

TESSARO_EXIT_ROUNDS sets the exits per call (a few in the suite; 20 by hand)."""
import os
import subprocess
import sys
import textwrap

import pytest

from testpaths import MODULES_DIR, STANDIN_DIR

ROUNDS = int(os.environ.get("TESSARO_EXIT_ROUNDS", "3"))

# Calls that do not end by themselves (or are repeated until the exit).
LONG_CALLS = {
    "estimate": "td.Tessaro_Dozens_Percentage(1, 100, math.inf, math.inf)",
    "estimate on the runtime's numbers": "td.Tessaro_Dozens_Percentage(2**60, 2**80, 2**90, 2**89)",
    "search": "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 100, 20, 100)",
    "simulator on the runtime's numbers": "td.Tessaro_Dozens_Simulator(0, 2**80, 2**90, 2**89)",
    "exact odds": "while True: tessaro_odds.exact_odds(0.1, 100, 50, 100)",
    "monte carlo": "tessaro_odds.simulate(1, 100, 20, 100, runs=10**12)",
    "monte carlo on one thread": "tessaro_odds.simulate(1, 100, 20, 100, runs=10**12, threads=1)",
    "best base unit": "while True: tessaro_odds.best_base_unit([0.1, 0.2], 100, 50, 100)",
    "many exact odds": "while True: tessaro_odds.exact_odds_many([dict(base_unit=0.1, balance=100, goal=50, "
                       "loss_limit=100)] * 8)",
    "best possible": "while True: tessaro_odds.best_possible(1000, 200, 1000, chip=0.1)",
}

HOST = """
    import itertools, math, random, sys, threading, time, types
    import Tessaro_Dozens as td, tessaro_odds
    td.print = lambda *args: None
    td.Spinwright = types.SimpleNamespace(get_base_units=lambda *args: itertools.repeat(1))
    started = threading.Event()

    def long_call():
        started.set()
        {call}

    threading.Thread(target=long_call, daemon=True).start()
    started.wait()
    time.sleep(random.uniform(0.01, 0.2))
    print("quitting", flush=True)
"""


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_the_host_quits_normally_during_a_long_call(call):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(STANDIN_DIR), str(MODULES_DIR)]))
    code = textwrap.dedent(HOST).format(call=call)
    children = [subprocess.Popen([sys.executable, "-c", code], env=environment, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(ROUNDS)]
    outcomes = []
    for child in children:
        try:
            out, err = child.communicate(timeout=120)
        finally:
            child.kill()
        outcomes.append((child.returncode, out, err))
    assert outcomes == [(0, "quitting\n", "")] * ROUNDS
