"""A host that quits while one of its daemon threads is inside a long call of
the modules ends normally, whatever that thread is doing when the runtime
finalizes: working with the interpreter lock released, waiting in a sleep of
the live run, or inside a callback of the host's (an operation of the table,
a replaced randint, a number's float()) that sleeps or runs Python code.

TESSARO_EXIT_ROUNDS sets the exits per case (a few in the suite; 20 by hand):
    TESSARO_EXIT_ROUNDS=20 tools/test tests/python/test_exit_during_long_calls.py
"""
import contextlib
import os
import subprocess
import sys
import textwrap

import pytest

from testpaths import MODULES_DIR, STANDIN_DIR

ROUNDS = int(os.environ.get("TESSARO_EXIT_ROUNDS", "3"))
AT_ONCE = 4  # children quitting at the same time

HOST = """
    import itertools, math, random, sys, threading, time, types
    import Tessaro_Dozens as td, tessaro_odds
    td.print = lambda *args: None
    td.Spinwright = types.SimpleNamespace(get_base_units=lambda *args: itertools.repeat(1))
    {setup}
    started = threading.Event()

    def long_call():
        started.set()
        {call}

    threading.Thread(target=long_call, daemon=True).start()
    started.wait()
    time.sleep(random.uniform(0.01, 0.2))
    print("quitting", flush=True)
"""

# Calls that do not end by themselves (or are repeated until the exit), doing
# their work in C++ with the lock released or on the runtime's numbers.
WORKING = {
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
    "best progression": "tessaro_odds.best_progression(0.1, 500, 20, 500)",
}

# The host's callbacks take a host's time, sleeping with the lock released:
# every spin of the module's runs is a replaced randint, and every amount of
# tessaro_odds a number whose float() does the same.
SLOW_CALLBACKS = textwrap.dedent("""
    def slow_randint(low, high):
        time.sleep(0.0005)
        return random.randint(low, high)
    td.random = types.SimpleNamespace(randint=slow_randint)

    class SlowNumber:
        def __init__(self, value):
            self.value = value
        def __float__(self):
            time.sleep(0.001)
            return float(self.value)
""")
RUNTIME_CANDIDATES = "\ntd.Spinwright.get_base_units = lambda *args: itertools.repeat(2**60)"

IN_CALLBACKS = {
    "estimate": ("", "while True: td.Tessaro_Dozens_Percentage(1, 100, 20, 100)"),
    "estimate on the runtime's numbers": ("", "td.Tessaro_Dozens_Percentage(2**60, 2**80, 2**90, 2**89)"),
    "search": ("", "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 100, 20, 100)"),
    "search on the runtime's numbers": (RUNTIME_CANDIDATES,
                                        "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 2**80, 2**90, 2**89)"),
    "simulator": ("", "while True: td.Tessaro_Dozens_Simulator(1, 100, 20, 100)"),
    "simulator on the runtime's numbers": ("", "while True: td.Tessaro_Dozens_Simulator(2**60, 2**80, 2**90, 2**89)"),
    "exact odds": ("", "while True: tessaro_odds.exact_odds(SlowNumber(1), 100, 20, SlowNumber(100))"),
    "monte carlo": ("", "while True: tessaro_odds.simulate(SlowNumber(1), 100, 20, 100, runs=100, threads=1)"),
    "best base unit": ("", "while True: tessaro_odds.best_base_unit([SlowNumber(1), SlowNumber(2)], 100, 20, 100)"),
    "many exact odds": ("", "while True: tessaro_odds.exact_odds_many([dict(base_unit=SlowNumber(1), balance=100,"
                            " goal=20, loss_limit=SlowNumber(100))] * 4)"),
    "best possible": ("", "while True: tessaro_odds.best_possible(SlowNumber(100), 20, SlowNumber(100))"),
}

# A table whose every operation takes a millisecond, and the run's own waits
# really sleeping, a hundred times shorter than on a real table so that many
# of them fall in the moment the runtime ends.
PACED_TABLE = textwrap.dedent("""
    def operation(answer):
        def operate(*args):
            time.sleep(0.001)
            return answer() if callable(answer) else answer
        return operate
    td.Spinwright = types.SimpleNamespace(
        bet_time_closed=operation(True), can_I_bet=operation(True), is_light=operation(False),
        result_check=operation(lambda: random.randrange(37)), mute=operation(None), speak_message=operation(None),
        optimize_bet_placement=operation("Old way"), find_best_combination=operation({1.0: 1}),
        click_at_base_unit=operation(None), click_on_twelve=operation(None), click_at_double=operation(None),
        max_bets=operation([10**9] * 7), format_time=operation("0 min"), save_balance=operation(None),
        save_data=operation(None), send_email=operation(None))
    td.time = types.SimpleNamespace(time=time.time, sleep=lambda seconds: time.sleep(seconds / 100))
""")
LIVE_RUN = ("while True: td.Tessaro_Dozens_Strategy('c', 't', 'EUR', 1, 10**9, 10**8, 10**8,"
            " ['hot', [1, 2, 3], True], 'to', 'v', False)")


@contextlib.contextmanager
def ended_afterwards():
    """A list for the children a test starts; each still running when the
    test ends, by a failure or a timeout, is killed."""
    children = []
    try:
        yield children
    finally:
        for child in children:
            if child.poll() is None:
                child.kill()
            child.wait()


def quit_rounds(setup, call):
    """(exit status, stdout, stderr) of each round's host."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(STANDIN_DIR), str(MODULES_DIR)]))
    code = textwrap.dedent(HOST.format(setup=textwrap.indent(setup, " " * 4).strip(), call=call))
    outcomes = []
    with ended_afterwards() as children:
        while len(outcomes) < ROUNDS:
            batch = [subprocess.Popen([sys.executable, "-c", code], env=environment, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
                     for _ in range(min(AT_ONCE, ROUNDS - len(outcomes)))]
            children += batch
            for child in batch:
                out, err = child.communicate(timeout=120)
                outcomes.append((child.returncode, out, err))
    return outcomes


@pytest.mark.parametrize("call", WORKING.values(), ids=WORKING.keys())
def test_the_host_quits_normally_during_a_long_call(call):
    assert quit_rounds("", call) == [(0, "quitting\n", "")] * ROUNDS


@pytest.mark.parametrize("setup, call", IN_CALLBACKS.values(), ids=IN_CALLBACKS.keys())
def test_the_host_quits_normally_during_a_callback_of_a_long_call(setup, call):
    assert quit_rounds(SLOW_CALLBACKS + setup, call) == [(0, "quitting\n", "")] * ROUNDS


@pytest.mark.parametrize("finalizer", ["", "sleeping"])
def test_the_host_quits_normally_during_a_paced_live_run(finalizer):
    # With "sleeping", the table's answers sleep as they are freed: the run is
    # then also ended inside one of its own releases.
    setup = PACED_TABLE
    if finalizer:
        setup += textwrap.dedent("""
            class Answer:
                def __bool__(self):
                    return True
                def __del__(self):
                    time.sleep(0.0005)
            td.Spinwright.can_I_bet = td.Spinwright.bet_time_closed = lambda casino, table: Answer()
        """)
    assert quit_rounds(setup, LIVE_RUN) == [(0, "quitting\n", "")] * ROUNDS
