"""The spins across processes and threads: fresh streams, forks, the interpreter lock, interrupts."""
import math
import os
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

from simulation_rendering import goal_probability
from testpaths import MODULES_DIR

# One stake fits, so each run is one spin: "yes" (1) with chance 24/37.
ANSWER_BITS = textwrap.dedent("""
    import Tessaro_Dozens as td
    def bits(count=256):
        return "".join("1" if td.Tessaro_Dozens_Simulator(1, 100, 1, 2) == "yes" else "0" for _ in range(count))
""")


def test_two_processes_draw_different_spins(fresh_python, standin_dir):
    outputs = []
    for _ in range(2):
        result = fresh_python(ANSWER_BITS + "\nprint(bits())", path=[standin_dir])
        assert result.returncode == 0, result.stderr
        outputs.append(result.stdout.strip())
    assert len(outputs[0]) == 256 and set(outputs[0]) == {"0", "1"}
    assert outputs[0] != outputs[1]


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
def test_a_forked_child_does_not_replay_its_parents_spins(fresh_python, standin_dir):
    result = fresh_python(ANSWER_BITS + textwrap.dedent("""
    import os
    bits(1)  # the generator is seeded in the parent before the fork
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        os.write(write_end, bits().encode())
        os._exit(0)
    os.waitpid(child, 0)
    print(bits())
    print(os.read(read_end, 1000).decode())
    """), path=[standin_dir])
    assert result.returncode == 0, result.stderr
    parent, child = result.stdout.split()
    assert len(parent) == len(child) == 256
    assert parent != child


SUB_INTERPRETER_RUN = "import Tessaro_Dozens as td; assert td.Tessaro_Dozens_Simulator(1, 100, 1, 2) in ('yes', 'no')"


@pytest.mark.parametrize("kind, run", [
    ("legacy", "assert _testcapi.run_in_subinterp(code) == 0"),
    ("shared lock", "i = si.create(isolated=False); si.run_string(i, code); si.destroy(i)"),
])
def test_sub_interpreters_sharing_the_lock_load_and_simulate(fresh_python, standin_dir, kind, run):
    result = fresh_python(f"""
    import _testcapi, _xxsubinterpreters as si
    code = {SUB_INTERPRETER_RUN!r}
    {run}
    {run}
    import Tessaro_Dozens as td
    print(td.Tessaro_Dozens_Percentage(1, 100, 0, 100))
    """, path=[standin_dir])
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "100.0"


def test_an_isolated_sub_interpreter_is_refused_with_an_import_error(fresh_python, standin_dir):
    result = fresh_python("""
    import _xxsubinterpreters as si
    i = si.create()
    try:
        si.run_string(i, "import Tessaro_Dozens")
    except si.RunFailedError as error:
        print(error)
    """, path=[standin_dir])
    assert "ImportError" in result.stdout and "Tessaro_Dozens" in result.stdout, result.stderr


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
def test_forks_after_a_sub_interpreters_first_use_get_their_own_spins(fresh_python, standin_dir):
    # The generator is first seeded in a legacy sub-interpreter, which is then
    # destroyed; children forked from the main interpreter must still reseed.
    result = fresh_python(ANSWER_BITS + textwrap.dedent(f"""
    import _testcapi, os
    assert _testcapi.run_in_subinterp({SUB_INTERPRETER_RUN!r}) == 0
    streams = []
    for _ in range(3):
        read_end, write_end = os.pipe()
        child = os.fork()
        if child == 0:
            os.write(write_end, bits().encode())
            os._exit(0)
        os.close(write_end)
        os.waitpid(child, 0)
        streams.append(os.read(read_end, 1000).decode())
    streams.append(bits())
    print(" ".join(streams))
    """), path=[standin_dir])
    assert result.returncode == 0, result.stderr
    streams = result.stdout.split()
    assert len(streams) == 4 and all(len(stream) == 256 for stream in streams)
    assert len(set(streams)) == 4


def test_other_threads_run_while_an_estimate_computes(fresh_python, standin_dir):
    # The estimate never ends (no goal line, no floor); were the interpreter
    # lock held throughout, the main thread would never wake from its sleep.
    result = fresh_python("""
    import math, os, threading, time
    import Tessaro_Dozens as td
    started = threading.Event()
    td.print = lambda *args: started.set()
    threading.Thread(target=td.Tessaro_Dozens_Percentage, args=(1, 100, math.inf, math.inf), daemon=True).start()
    started.wait()
    for _ in range(5):
        time.sleep(0.02)
    print("ran while estimating", flush=True)
    os._exit(0)
    """, path=[standin_dir])
    assert result.stdout == "ran while estimating\n", result.stderr


def test_threads_estimating_at_once_each_get_a_sound_estimate(td):
    settings = (1, 100, 20, 100)
    results = [None] * 4

    def estimate(slot):
        results[slot] = td.Tessaro_Dozens_Percentage(*settings)

    threads = [threading.Thread(target=estimate, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    p = goal_probability(*settings)
    standard_error = 100 * math.sqrt(p * (1 - p) / 10000)
    assert all(abs(result - 100 * p) <= 4 * standard_error for result in results), results


def test_runs_that_never_end_can_be_interrupted(standin_dir):
    # The child announces each call; only then is it sent its SIGINT, so
    # however slow the machine, the signal lands inside the call.
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import math
        import signal
        import Tessaro_Dozens as td
        # A process started in the background of a script inherits SIGINT
        # ignored, and Python then leaves it so.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        for name in ("Tessaro_Dozens_Simulator", "Tessaro_Dozens_Percentage"):
            try:
                print("calling", name, flush=True)
                # No goal line and no floor: the loop never ends by itself.
                getattr(td, name)(1, 100, math.inf, math.inf)
            except KeyboardInterrupt:
                print(name, "interrupted", flush=True)
        """)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join([str(standin_dir), str(MODULES_DIR)])))
    try:
        for name in ("Tessaro_Dozens_Simulator", "Tessaro_Dozens_Percentage"):
            assert child.stdout.readline() == f"calling {name}\n"
            child.send_signal(signal.SIGINT)
            line = child.stdout.readline()
            if line == "Please wait while calculating the probability ...\n":
                line = child.stdout.readline()
            assert line == f"{name} interrupted\n", child.stderr.read()
        assert child.wait(timeout=600) == 0, child.stderr.read()
    finally:
        child.kill()
        child.wait()


# Calls that run on the runtime's numbers (no C++ fast path) and never end:
# big ints, float and Decimal subclasses, and the search over them.
RUNTIME_PATH_CALLS = [
    "td.Tessaro_Dozens_Percentage(2**60, 2**80, 2**90, 2**89)",
    "td.Tessaro_Dozens_Simulator(0, 2**80, 2**90, 2**89)",
    "td.Tessaro_Dozens_Percentage(*map(numpy.float64, (1, 100, math.inf, math.inf)))",
    "td.Tessaro_Dozens_Percentage(*map(Decimal, ('0.1', '200', 'Infinity', 'Infinity')))",
    "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 2**80, 2**90, 2**89)",
    "td.Tessaro_Dozens_Optimal_Base_Unit('c', 't', 'EUR', 100, 20, 100)",  # endless candidates
]


def test_on_the_runtimes_numbers_other_threads_run_and_signals_end_the_call(fresh_python, standin_dir):
    # A ticker thread counts its ticks during each call and, after five, sends
    # the process SIGINT: the call ends only if the ticker got its turns.
    result = fresh_python("""
    import faulthandler, itertools, math, os, signal, threading, time, types
    from decimal import Decimal
    import numpy
    import Tessaro_Dozens as td
    faulthandler.dump_traceback_later(30, exit=True)
    signal.signal(signal.SIGINT, signal.default_int_handler)  # also when started with it ignored
    td.print = lambda *args: None
    candidates = iter([[2**60], itertools.repeat(10**9)])
    td.Spinwright = types.SimpleNamespace(get_base_units=lambda *args: next(candidates))
    during_call = threading.Event()

    def ticker():
        while True:
            during_call.wait()
            for _ in range(5):
                time.sleep(0.01)
            during_call.clear()
            os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=ticker, daemon=True).start()
    for call in %r:
        try:
            during_call.set()
            eval(call)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    """ % RUNTIME_PATH_CALLS, path=[standin_dir])
    assert result.stdout.splitlines() == ["interrupted"] * len(RUNTIME_PATH_CALLS), result.stderr


@pytest.mark.skipif(not hasattr(__import__("signal"), "setitimer"), reason="needs signal.setitimer")
def test_a_substitute_placed_during_an_estimate_plays_the_runs_not_yet_begun(td, monkeypatch):
    import signal

    calls = []

    def substitute(*args):
        calls.append(args)
        return "yes"

    previous = signal.signal(signal.SIGALRM, lambda *_: setattr(td, "Tessaro_Dozens_Simulator", substitute))
    monkeypatch.setattr(td, "Tessaro_Dozens_Simulator", td.Tessaro_Dozens_Simulator)  # restored afterwards
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        percentage = td.Tessaro_Dozens_Percentage(0.01, 100, 50, 100)  # a few hundred milliseconds of runs
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert 0 < len(calls) <= 10000  # below 10000 unless the signal came before the first slice
    assert all(args == (0.01, 100, 50, 100) for args in calls)
    assert percentage >= 100 * len(calls) / 10000
