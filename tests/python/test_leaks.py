"""Every public callable, called tens of thousands of times with valid and
invalid arguments, holds on to nothing: the references to what goes in and
comes out, the live objects and the traced memory are the same after as
before. Calls that raise are counted the same way, so an error raised inside
a call leaves no reference behind either.

TESSARO_LEAK_ROUNDS sets the calls per case (the sanitized run uses fewer,
since there LeakSanitizer does the counting).
"""
import contextlib
import functools
import gc
import itertools
import json
import sys
import tracemalloc

import pytest

import host_table
import virtual_time

ROUNDS = int(__import__("os").environ.get("TESSARO_LEAK_ROUNDS", "20000"))
WARM_UP = 200
# A leak of one small object per call (a float is 24 bytes) stays well above
# these over the windows below (2500 calls and more).
MAX_NEW_OBJECTS = 100
MAX_TRACED_BYTES_PER_CALL = 4


def fresh(text):
    """A text object of our own: never interned, never immortal."""
    return "".join(list(text))


def assert_steady(call, rounds, watched=()):
    """Calls `call` in two windows of `rounds // 2` after a warm-up. Caches of the
    runtime fill up in the warm-up and the first window; a leak grows in the
    second as well."""
    window = max(rounds // 2, 1)
    for _ in range(max(WARM_UP, window // 2)):
        call()
    gc.collect()
    references = [sys.getrefcount(o) for o in watched]
    tracemalloc.start()
    try:
        for _ in range(window):
            call()
        gc.collect()
        objects, traced = len(gc.get_objects()), tracemalloc.get_traced_memory()[0]
        for _ in range(window):
            call()
        gc.collect()
        gained_objects = len(gc.get_objects()) - objects
        gained_bytes = tracemalloc.get_traced_memory()[0] - traced
    finally:
        tracemalloc.stop()
    assert [sys.getrefcount(o) for o in watched] == references, "references to the arguments or answers kept"
    assert gained_objects < MAX_NEW_OBJECTS, f"{gained_objects} more live objects after {window} more calls"
    assert gained_bytes < MAX_TRACED_BYTES_PER_CALL * window + 32768, \
        f"{gained_bytes} more bytes traced after {window} more calls"


def raising(error, function, *args, **kwargs):
    def call():
        try:
            function(*args, **kwargs)
        except error:
            return
        raise AssertionError(f"{function.__name__} did not raise {error.__name__}")
    return call


def returning_fresh(function, *args):
    """Checks that the result is the caller's alone (its only reference is ours)."""
    def call():
        result = function(*args)
        if result is not None and not isinstance(result, (bool, int, str)):
            assert sys.getrefcount(result) == 2
        return result
    return call


# --- form data ----------------------------------------------------------------

@pytest.fixture(scope="module")
def form_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("leaks")
    files = {}
    for name, content in [("form", json.dumps({"td_mode": "static", "td_static_pair": "3,1"})), ("empty", ""),
                          ("broken", '{"td_mode": '), ("deep", "[" * 10_000)]:
        path = folder / f"{name}.txt"
        path.write_text(content)
        files[name] = fresh(str(path))
    files["missing"] = fresh(str(folder / "missing.txt"))
    return files


class TextRaises:
    def __str__(self):
        raise LookupError("no text")


def read_cases(td, files):
    read = td.read_data_from_file
    return {
        "form": (returning_fresh(read, files["form"]), [files["form"]]),
        "empty": (returning_fresh(read, files["empty"]), [files["empty"]]),
        "broken": (raising(json.JSONDecodeError, read, files["broken"]), [files["broken"]]),
        "deep": (raising(RecursionError, read, files["deep"]), [files["deep"]]),
        "missing": (raising(FileNotFoundError, read, files["missing"]), [files["missing"]]),
        "by keyword": (raising(TypeError, read, file_path=files["form"]), [files["form"]]),
    }


@pytest.mark.parametrize("case", ["form", "empty", "broken", "deep", "missing", "by keyword"])
def test_read_data_from_file(td, form_files, case):
    call, watched = read_cases(td, form_files)[case]
    assert_steady(call, ROUNDS // 4, watched)  # file I/O: fewer rounds


PAYLOADS = {
    "static": ({"td_mode": fresh(" Static "), "td_static_pair": fresh("2;2;5")}, None),
    "hot": ({"td_mode": fresh("hot"), "td_dynamic": fresh("OFF "), "td_progression": [1.5, fresh("2")]}, None),
    "literal": ({"td_progression": fresh("[1, 1, 2]"), "td_mode": fresh("ftw")}, None),
    "fallbacks": ({"td_progression": fresh("1, x"), "td_mode": 7.5, "td_static_pair": {3}}, None),
    "nan dynamic": ({"td_dynamic": float("nan")}, ValueError),
    "text raises": ({"td_static_pair": TextRaises()}, LookupError),
    "not a mapping": ([fresh("td_mode")], TypeError),
    "none": (None, TypeError),
}


@pytest.mark.parametrize("case", PAYLOADS)
def test_process_data(td, case):
    payload, error = PAYLOADS[case]
    watched = [payload] + (list(payload.values()) if isinstance(payload, dict) else [])
    watched = [o for o in watched if o is not None and not isinstance(o, (bool, int))]
    if error is None:
        def call():
            result = td.process_data(payload)
            progression = result[1]
            assert sys.getrefcount(result) == 2 and sys.getrefcount(progression) == 3  # the tuple's and ours
        assert_steady(call, ROUNDS, watched)
    else:
        assert_steady(raising(error, td.process_data, payload), ROUNDS, watched)


def test_process_data_keyword_and_count_errors(td):
    payload = {"td_mode": fresh("ftw")}
    assert_steady(raising(TypeError, td.process_data, data=payload), ROUNDS, [payload])
    assert_steady(raising(TypeError, td.process_data, payload, payload), ROUNDS, [payload])


# --- the live run against the stand-in host -------------------------------------

class QuietTable(host_table.ScriptedTable):
    """Answers like a scripted table without recording: thousands of runs."""

    def handle(self, name, args, kwargs):
        return self.answer(name, *args, **kwargs)


class Boom(Exception):
    pass


@pytest.fixture
def quiet_host(td, monkeypatch):
    table = QuietTable()
    previous = host_table.use(table)
    monkeypatch.setattr(td, "time", virtual_time.VirtualClock())
    monkeypatch.setattr(td, "datetime", virtual_time.fixed_datetime(2026, 3, 7))
    yield table
    host_table.use(previous)


def live_run_case(td, table, case, tmp_path, monkeypatch):
    """(call, objects handed in or answered to the run) for one kind of run."""
    casino, table_id, currency = fresh("Casino9"), fresh("T-1"), fresh("USD")
    base_unit, initial_balance, goal = 0.5 + 0.5, 100.0 + 0.0, 1.0 + 0.0
    number = [fresh("hot"), [1.0, 2.0]]
    record = [1000.0 + 0.0] * 7
    table.always("result_check", 5).always("max_bets", record)

    def play(number=number, live_stats=False, **overrides):
        arguments = dict(casino=casino, table=table_id, currency=currency, base_unit=base_unit,
                         initial_balance=initial_balance, goal=goal, max_loss=100, number=number,
                         to_addr=fresh("to@example.com"), version=fresh("v2"), liveStats=live_stats)
        arguments.update(overrides)
        return td.Tessaro_Dozens_Strategy(**arguments)

    watched = [casino, table_id, currency, base_unit, initial_balance, goal, number, record]
    if case == "won":
        return (lambda: play()), watched
    if case == "statistics window and plan":
        plan = ([1.0 + 0.0, 0], [0, 2])
        answers = itertools.cycle([fresh("plan"), plan])
        table.on("optimize_bet_placement", lambda *args: next(answers))
        table.always("result_check", 17).always("max_bets", [1000] * 7)
        return (lambda: play(live_stats=True, goal=5, max_loss=3)), watched + [plan]
    if case == "form file":
        monkeypatch.setenv("APPDATA", str(tmp_path))
        form = tmp_path / "Korvane_Roulette" / "form_data.txt"
        form.parent.mkdir()
        text = json.dumps({"td_mode": "static", "td_static_pair": "3,1", "td_progression": "1,2"})

        def call():
            form.write_text(text)
            play(number=0)
        return call, watched
    if case == "host raises":
        message = fresh("mid-run")

        def click_fails(*args):
            raise Boom(message)  # a new error each time: a re-raised one keeps every traceback
        table.on("click_on_twelve", click_fails)
        return raising(Boom, play), watched + [message]
    if case == "plan does not unpack":
        plan = (1.0 + 0.0,)
        answers = itertools.cycle([fresh("plan"), plan])
        table.on("optimize_bet_placement", lambda *args: next(answers))
        return raising(ValueError, play), watched + [plan]
    if case == "counts not integers":
        counts = {1.0 + 0.0: 1.5}
        table.always("find_best_combination", counts)
        return raising(TypeError, play), watched + [counts]
    if case == "settings without a length":
        return raising(TypeError, play, number=5.5), watched
    if case == "wrong arguments":
        return raising(TypeError, td.Tessaro_Dozens_Strategy, casino, table_id, currency), watched
    raise AssertionError(case)


@pytest.mark.parametrize("case", ["won", "statistics window and plan", "form file", "host raises",
                                  "plan does not unpack", "counts not integers", "settings without a length",
                                  "wrong arguments"])
def test_live_run(td, quiet_host, tmp_path, monkeypatch, case):
    call, watched = live_run_case(td, quiet_host, case, tmp_path, monkeypatch)
    module_objects = [td.Spinwright, td.Live_Graph, td.time, td.os, td.json]
    assert_steady(call, ROUNDS // 4, watched + module_objects)


# --- simulator, estimate and search, once they are built ---------------------------

def simulation_cases(td):
    cases = []
    if hasattr(td, "Tessaro_Dozens_Simulator"):
        s = td.Tessaro_Dozens_Simulator
        cases += [("simulator", lambda: s(1.0, 100.0, 10.0, 100.0), ROUNDS),
                  ("simulator by keyword", lambda: s(base_unit=0.5, initial_balance=100, goal=5, max_loss=50), ROUNDS),
                  ("simulator text", raising(TypeError, s, fresh("1"), 100, 1, 100), ROUNDS),
                  ("simulator missing", raising(TypeError, s, 1, 100), ROUNDS)]
    if hasattr(td, "Tessaro_Dozens_Percentage"):
        p = td.Tessaro_Dozens_Percentage
        cases += [("estimate", lambda: p(1.0, 100.0, 0, 100.0, fresh("extra"), more=1), ROUNDS // 20),
                  ("estimate text", raising(TypeError, p, 1, fresh("100"), 1, 100), ROUNDS)]
    if hasattr(td, "Tessaro_Dozens_Optimal_Base_Unit"):
        o = td.Tessaro_Dozens_Optimal_Base_Unit
        cases += [("search", lambda: o(fresh("C"), fresh("T"), fresh("USD"), 100.0, 0.05, 50.0), ROUNDS // 4),
                  ("search empty", raising(ValueError, o, "C", "T", "USD", 100.0, 1.0, 50.0, empty=True), ROUNDS // 4)]
    return cases


class Discard:
    """Standard output that keeps nothing (a capture buffer would grow with the progress lines)."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def test_simulator_estimate_and_search(td, quiet_host):
    cases = simulation_cases(td)
    if not cases:
        pytest.skip("the simulator is not built yet")
    units = [0.1 + 0.0, 0.2 + 0.0, 1.0 + 0.0]
    with contextlib.redirect_stdout(Discard()):
        for name, call, rounds in cases:
            quiet_host.always("get_base_units", [] if name == "search empty" else units)
            assert_steady(call, rounds, units)


def test_results_are_new_objects_of_the_caller(td, form_files):
    """What a callable hands out is referenced by the caller alone."""
    result = td.process_data({"td_mode": "static", "td_static_pair": [3, 1]})
    mode, progression, pair = result
    assert [sys.getrefcount(result), sys.getrefcount(progression), sys.getrefcount(pair)] == [2, 3, 3]
    data = td.read_data_from_file(form_files["form"])
    assert sys.getrefcount(data) == 2


@pytest.mark.parametrize("case", ["exact", "simulate", "bad progression", "over the cap", "bad option", "many",
                                  "many refused", "best progression", "best progression refused"])
def test_odds(case):
    import tessaro_odds

    progression = [1.0 + 0.0, fresh("2"), 3.0 + 0.0]   # the text is not a number
    numbers = progression[::2]
    calls = {
        "exact": (returning_fresh(tessaro_odds.exact_odds, 1.0, 30.0, 5.0, 30.0, 500.0, numbers), ROUNDS // 4),
        "simulate": (lambda: tessaro_odds.simulate(1.0, 30.0, 5.0, 30.0, progression=numbers, runs=3, seed=5),
                     ROUNDS // 4),
        "bad progression": (raising(TypeError, tessaro_odds.exact_odds, 1.0, 30.0, 5.0, 30.0, 500.0, progression),
                            ROUNDS),
        "over the cap": (raising(ValueError, tessaro_odds.exact_odds, 1.0, 30.0, 5.0, 30.0, max_states=1), ROUNDS),
        "bad option": (raising(ValueError, tessaro_odds.simulate, 1.0, 30.0, 5.0, 30.0, mode=fresh("Static "),
                               static_pair=[fresh("2")], runs=0), ROUNDS),
        # Solved entries beside the error objects of bad ones; `keys` of fresh texts.
        "many": (returning_fresh(tessaro_odds.exact_odds_many, [
            {"base_unit": 1.0, "balance": 30.0, "goal": 5.0, "loss_limit": 30.0, "progression": numbers},
            {"base_unit": 1.0, "balance": 30.0, "goal": 5.0, "loss_limit": 30.0, "progression": progression},
            {"base_unit": 1.0, "balance": 30.0, "goal": 5.0, "loss_limit": 30.0, "max_states": 1}, {fresh("bogus"): 1}, 7]),
            ROUNDS // 4),
        "many refused": (raising(ValueError, tessaro_odds.exact_odds_many, [{"base_unit": 1.0}],
                                 keys=[fresh("goal"), fresh("nothing")]), ROUNDS),
        "best progression": (returning_fresh(functools.partial(tessaro_odds.best_progression, max_length=2, largest=4,
                                                               threads=2, wheel=fresh("double-zero")),
                                             1.0, 30.0, 5.0, 30.0), ROUNDS // 4),
        "best progression refused": (raising(ValueError, tessaro_odds.best_progression, 1.0, 30.0, 5.0, 30.0,
                                             max_length=1, largest=3, threads=1, max_states=1), ROUNDS // 4),
    }
    call, rounds = calls[case]
    assert_steady(call, rounds, progression)
