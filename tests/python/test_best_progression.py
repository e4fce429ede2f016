"""tessaro_odds.best_progression: on spaces small enough to solve one by one its
answer is their optimum, its front is theirs, and every figure it reports is
exact_odds' own; on larger ones the same holds of whatever it reports."""
import inspect
import itertools
import os
import random
import signal
import subprocess
import sys
import textwrap

import pytest

import tessaro_odds
from testpaths import MODULES_DIR

DEFAULT_LADDER = (1, 2, 3, 5, 8, 13, 21, 34)
EXACT = 1e-12


def figures(settings, progression):
    odds = tessaro_odds.exact_odds(**settings, progression=progression, distributions=False)
    return odds["goal"], odds["mean_final_balance"]


def assert_exact(settings, solved):
    goal, mean = figures(settings, solved["progression"])
    assert solved["goal"] == pytest.approx(goal, abs=EXACT)
    assert solved["mean_final_balance"] == pytest.approx(mean, abs=EXACT)


def assert_non_dominated(front):
    goals = [entry["goal"] for entry in front]
    means = [entry["mean_final_balance"] for entry in front]
    assert goals == sorted(goals, reverse=True) and len(set(goals)) == len(goals)
    assert means == sorted(means) and len(set(means)) == len(means)
    assert all(goal > 0 for goal in goals)


def front_by_hand(solved):
    """The non-dominated (goal, mean) pairs of `solved`, from the best goal chance down."""
    front = []
    for goal, mean in sorted(solved, reverse=True):
        if goal > 0 and (not front or mean > front[-1][1] + 1e-9):
            front.append((goal, mean))
    return front


SMALL_SPACES = [
    pytest.param(dict(base_unit=1, balance=100, goal=20, loss_limit=100), 2, 10, id="defaults"),
    pytest.param(dict(base_unit=1, balance=100, goal=20, loss_limit=100, wheel="double-zero"), 3, 6,
                 id="double-zero"),
    pytest.param(dict(base_unit=1, balance=100, goal=20, loss_limit=100, table_max=13), 3, 8, id="table-max-13"),
    pytest.param(dict(base_unit=0.5, balance=40, goal=15, loss_limit=30, table_max=6, wheel="double-zero"), 3, 7,
                 id="low-everything"),
]


@pytest.mark.parametrize("settings, max_length, largest", SMALL_SPACES)
def test_a_small_space_is_solved_whole_to_its_optimum_and_front(settings, max_length, largest):
    found = tessaro_odds.best_progression(**settings, max_length=max_length, largest=largest)
    every = [p for n in range(1, max_length + 1) for p in itertools.product(range(1, largest + 1), repeat=n)]
    answers = tessaro_odds.exact_odds_many([dict(settings, progression=p) for p in every],
                                           keys=["goal", "mean_final_balance"])
    solved = [(a["goal"], a["mean_final_balance"]) for a in answers]
    assert found["exhaustive"] and found["local_searches"] == 0
    assert found["goal"] == pytest.approx(max(goal for goal, _ in solved), abs=EXACT)
    assert_exact(settings, found)
    assert len(found["progression"]) <= max_length and max(found["progression"]) <= largest
    assert [x for e in found["front"] for x in (e["goal"], e["mean_final_balance"])] == \
        pytest.approx([x for pair in front_by_hand(solved) for x in pair], abs=EXACT)
    for entry in found["front"]:
        assert_exact(settings, entry)


@pytest.mark.parametrize("settings", [
    dict(base_unit=1, balance=100, goal=20, loss_limit=100),
    dict(base_unit=1, balance=200, goal=100, loss_limit=100, table_max=100, wheel="double-zero"),
    dict(base_unit=0.5, balance=60, goal=30, loss_limit=45, table_max=13),
])
def test_a_large_space_reports_only_exact_figures_within_its_budget_and_the_best_possible(settings):
    found = tessaro_odds.best_progression(**settings, budget=3000)
    assert not found["exhaustive"]
    assert found["evaluated"] <= 3000
    assert found["local_searches_at_best"] <= found["local_searches"]
    assert_exact(settings, found)
    assert_non_dominated(found["front"])
    assert found["front"][0] == {key: found[key] for key in ("progression", "goal", "mean_final_balance")}
    for entry in found["front"]:
        assert_exact(settings, entry)
    # The default ladder is (1, 2) of the space, so the answer is never worse.
    assert found["default"]["progression"] == DEFAULT_LADDER
    assert (found["default"]["goal"], found["default"]["mean_final_balance"]) == \
        pytest.approx(figures(settings, DEFAULT_LADDER), abs=EXACT)
    assert found["goal"] >= found["default"]["goal"]
    # Every stake of the space is a whole number of base units.
    best = tessaro_odds.best_possible(settings["balance"], settings["goal"], settings["loss_limit"],
                                      chip=settings["base_unit"], table_max=settings.get("table_max", 500),
                                      wheel=settings.get("wheel", "single-zero"))
    assert found["best_possible"] == best["goal"]
    assert found["goal"] <= found["best_possible"]


def test_the_answer_is_the_same_on_any_threads_and_the_default_stands_outside_the_space():
    settings = dict(base_unit=1, balance=100, goal=20, loss_limit=100, max_length=4, largest=12, budget=2500)
    one, many = (tessaro_odds.best_progression(**settings, threads=n) for n in (1, 5))
    assert one == many
    assert max(one["progression"]) <= 12
    assert one["default"]["progression"] == DEFAULT_LADDER   # 34 is above 12: solved apart


# Settings where every run stops before its first bet, so that no typed
# progression can beat (1): answered with one solve, not the whole budget.
@pytest.mark.parametrize("settings", [
    pytest.param(dict(base_unit=1, balance=100, goal=0, loss_limit=100), id="goal-0"),
    pytest.param(dict(base_unit=0.5, balance=100, goal=0.004, loss_limit=100), id="goal-rounds-to-0"),
    pytest.param(dict(base_unit=1, balance=100, goal=0, loss_limit=30), id="goal-0-large-stakes-refused"),
    pytest.param(dict(base_unit=1, balance=100, goal=0, loss_limit=1), id="goal-0-every-stake-refused"),
    pytest.param(dict(base_unit=1, balance=100, goal=20, loss_limit=1.99), id="loss-limit-refuses-the-first-bet"),
    pytest.param(dict(base_unit=5, balance=100, goal=20, loss_limit=100, table_max=4.99), id="table-refuses"),
    pytest.param(dict(base_unit=0.1, balance=500, goal=20, loss_limit=0.15, wheel="double-zero"),
                 id="small-base-unit"),
])
def test_a_run_that_never_bets_is_answered_at_once(settings):
    found = tessaro_odds.best_progression(**settings)
    assert (found["progression"], found["evaluated"], found["local_searches"]) == ((1,), 1, 0)
    assert found["exhaustive"]
    assert_exact(settings, found)
    assert (found["default"]["goal"], found["default"]["mean_final_balance"]) == \
        pytest.approx(figures(settings, DEFAULT_LADDER), abs=EXACT)
    assert found["goal"] <= found["best_possible"]
    assert found["front"] == ([] if found["goal"] == 0 else
                              [{key: found[key] for key in ("progression", "goal", "mean_final_balance")}])
    # No progression of the space does better, nor ties with a higher mean.
    rng = random.Random(2)
    others = [tuple(rng.randint(1, 50) for _ in range(rng.randint(1, 8))) for _ in range(300)]
    answers = tessaro_odds.exact_odds_many([dict(settings, progression=p) for p in others],
                                           keys=["goal", "mean_final_balance"])
    assert max((a["goal"], a["mean_final_balance"]) for a in answers) <= \
        (found["goal"], found["mean_final_balance"])
    # The same dict as a search's.
    assert found.keys() == tessaro_odds.best_progression(1, 100, 20, 100, max_length=1, largest=3).keys()


def test_a_small_base_unit_finds_at_least_the_answer_of_a_larger_one_scaled():
    # Multiples of 10 at base unit 0.1 stake what the multipliers do at base
    # unit 1, so the best of that space, times 10, is in this one.
    amounts = dict(balance=100, goal=20, loss_limit=100)
    whole = tessaro_odds.best_progression(1, **amounts, max_length=3, largest=50, budget=200_000)
    found = tessaro_odds.best_progression(0.1, **amounts, max_length=3, largest=500, budget=5000)
    assert whole["exhaustive"] and not found["exhaustive"]
    assert found["goal"] >= whole["goal"] - EXACT
    assert_exact(dict(base_unit=0.1, **amounts), found)
    assert max(found["progression"]) <= 500 and found["goal"] <= found["best_possible"]


def test_a_base_unit_of_no_whole_cents_is_compared_in_cents():
    found = tessaro_odds.best_progression(0.333, 30, 10, 30, max_length=2, largest=6)
    assert found["best_possible"] == tessaro_odds.best_possible(30, 10, 30, chip=0.01)["goal"]
    assert found["goal"] <= found["best_possible"]


def test_progressions_the_state_cap_refuses_are_left_out():
    # Small stakes on a base unit of 0.05 reach many states: only large first
    # entries are solved, and the default ladder is refused.
    found = tessaro_odds.best_progression(0.05, 100, 20, 100, max_length=1, largest=60, max_states=20_000)
    assert found["default"] is None
    assert not found["exhaustive"]
    assert 0 < found["evaluated"] < 60
    assert_exact(dict(base_unit=0.05, balance=100, goal=20, loss_limit=100), found)
    with pytest.raises(ValueError, match="no progression of the space could be solved: .*over the limit of 10;"):
        tessaro_odds.best_progression(1, 100, 20, 100, max_length=2, largest=5, max_states=10)


# exact_odds's own refusals: the same type and text.
@pytest.mark.parametrize("arguments, keywords", [
    ((0, 100, 20, 100), {}),
    ((1, float("nan"), 20, 100), {}),
    ((1, 100, -1, 100), {}),
    ((1, 100, 20, 100, float("inf")), {}),
    ((0.001, 100, 20, 100), {}),
    (("1", 100, 20, 100), {}),
    ((1, 100, 20, [100]), {}),
    ((1, 100, 20, 10**400), {}),
    ((1, 100, 20, 100), {"wheel": "triple-zero"}),
    ((1, 100, 20, 100), {"wheel": 37}),
    ((1, 100, 20, 100), {"max_states": 0}),
    ((1, 100, 20, 100), {"max_states": 2.5}),
])
def test_bad_amounts_are_refused_as_exact_odds_refuses_them(arguments, keywords):
    with pytest.raises((TypeError, ValueError)) as ours:
        tessaro_odds.best_progression(*arguments, **keywords)
    with pytest.raises((TypeError, ValueError)) as theirs:
        tessaro_odds.exact_odds(*arguments, **keywords)
    assert (type(ours.value), str(ours.value)) == (type(theirs.value), str(theirs.value))


@pytest.mark.parametrize("keywords, error, message", [
    ({"max_length": 0}, ValueError, "max_length must be a whole number from 1 to 60"),
    ({"max_length": 61}, ValueError, "max_length must be a whole number from 1 to 60"),
    ({"max_length": 3.0}, TypeError, "max_length must be a whole number"),
    ({"largest": 0}, ValueError, "largest must be a whole number from 1 to 1000000"),
    ({"largest": 10**6 + 1}, ValueError, "largest"),
    ({"budget": 0}, ValueError, "budget must be a whole number of solves from 1 to 2000000"),
    ({"budget": 10**400}, ValueError, "budget"),
    ({"threads": -1}, ValueError, "threads"),
])
def test_bad_options_are_refused_with_a_clear_error(keywords, error, message):
    with pytest.raises(error, match=message):
        tessaro_odds.best_progression(1, 100, 20, 100, **keywords)


def python_twin(function):
    namespace = {}
    exec(f"def {function.__name__}{inspect.signature(function)}: pass", namespace)
    return namespace[function.__name__]


@pytest.mark.parametrize("arguments, keywords", [
    ((1, 100, 20, 100, 500, 8), {}),  # an option by position
    ((1, 100, 20, 100), {"progression": (1, 2)}),
    ((1, 100, 20, 100), {"balance": 100}),
    ((1, 100, 20), {}),
])
def test_a_wrong_call_is_refused_as_the_runtime_refuses_it(arguments, keywords):
    with pytest.raises(TypeError) as ours:
        tessaro_odds.best_progression(*arguments, **keywords)
    with pytest.raises(TypeError) as runtime:
        python_twin(tessaro_odds.best_progression)(*arguments, **keywords)
    assert str(ours.value) == str(runtime.value)


def test_ctrl_c_stops_a_long_search():
    # Tens of milliseconds a solve: minutes of searching, unless stopped.
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import signal
        import tessaro_odds
        signal.signal(signal.SIGINT, signal.default_int_handler)
        try:
            print("searching", flush=True)
            tessaro_odds.best_progression(0.1, 500, 20, 500)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        """)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=dict(os.environ, PYTHONPATH=str(MODULES_DIR)))
    try:
        assert child.stdout.readline() == "searching\n"
        child.send_signal(signal.SIGINT)
        assert child.stdout.readline() == "interrupted\n", child.stderr.read()
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()
