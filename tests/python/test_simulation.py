"""Tessaro_Dozens_Simulator: its arguments, and its runs against the plain Python rendering.

The runs are compared through the test-only module simulation_probe, which
plays the module's own run code on scripted spins and also reports the final
balance and which path (C++ throughout, the runtime's objects, or a hand-over
between them) the run took.
"""
import inspect
import math
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from simulation_probe_path import simulation_probe
from simulation_rendering import ScriptedSpins, simulate

probe = simulation_probe()

SIMULATOR = "Tessaro_Dozens_Simulator"


def outcome(function, *args):
    try:
        return "returned", function(*args)
    except Exception as error:  # noqa: BLE001 - the exception is the result under test
        return "raised", type(error), str(error)


def rendered(base_unit, initial_balance, goal, max_loss, spins):
    spin = ScriptedSpins(spins)
    result = outcome(simulate, base_unit, initial_balance, goal, max_loss, spin)
    if result[0] == "raised":
        return result
    answer, balance = result[1]
    return "returned", (answer, type(balance), repr(balance), spin.used)


def probed(base_unit, initial_balance, goal, max_loss, spins):
    result = outcome(probe.play, base_unit, initial_balance, goal, max_loss, spins)
    if result[0] == "raised":
        return result
    answer, balance, used, _ = result[1]
    return "returned", (answer, type(balance), repr(balance), used)


# --- arguments ------------------------------------------------------------------

def test_parameters_may_be_passed_by_keyword(td):
    parameters = inspect.signature(td.Tessaro_Dozens_Simulator).parameters
    assert list(parameters) == ["base_unit", "initial_balance", "goal", "max_loss"]
    assert td.Tessaro_Dozens_Simulator(max_loss=100, goal=0, initial_balance=100, base_unit=1) == "yes"
    assert td.Tessaro_Dozens_Simulator(1, 100, goal=20, max_loss=1) == "no"


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 100, 20), {}, "missing 1 required positional argument: 'max_loss'"),
    ((1, 100, 20, 100, 5), {}, "takes 4 positional arguments but 5 were given"),
    ((1, 100, 20, 100), {"extra": 1}, "got an unexpected keyword argument 'extra'"),
    ((1, 100, 20), {"goal": 20, "max_loss": 100}, "got multiple values for argument 'goal'"),
])
def test_wrong_arguments_raise_type_error_naming_the_simulator(td, args, kwargs, message):
    with pytest.raises(TypeError, match=f"{SIMULATOR}\\(\\) {message}"):
        td.Tessaro_Dozens_Simulator(*args, **kwargs)


def test_non_numbers_fail_where_the_arithmetic_first_fails(td):
    for args in [("x", 100, 20, 100), (1, "x", 20, 100), (1, 100, None, 100), (1, [100], 20, 100)]:
        expected = outcome(simulate, *args, ScriptedSpins([]))
        assert outcome(td.Tessaro_Dozens_Simulator, *args) == expected
        assert expected[0] == "raised" and expected[1] is TypeError


# --- runs on scripted spins --------------------------------------------------------

@pytest.mark.parametrize("args, spins, path", [
    ((1, 100, 1, 100), [0, 13, 24, 14], "exact"),          # the streak 2, 6, 18, 54 and "no" at 20
    ((1, 100, 1, 100), [0, 13, 24, 7], "exact"),           # any win ends at 101
    ((0.1, 100.0, 0.3, 100), [0, 13, 1, 25, 36], "exact"),  # 100.1 and not 100.10000000000001
    ((0.35, 10.015, 1, 5), [0, 14], "exact"),              # round(10.015, 2) is 10.02
    ((1, 100.004, 0, 100), [5], "exact"),                  # starts at 100.0, below its goal line
    ((True, 100, True, 50), [3], "exact"),                 # bools are ints
    ((1, 100, 2, 2**53 + 50), [0, 7, 7], "runtime"),        # max_loss is beyond 2^53
    ((2**60, 100, 1, 100), [], "runtime"),
    ((1, -(2**53) + 5, 2, math.inf), [0, 0, 0, 5, 5, 5], "handed_over"),  # the int balance leaves 2^53
    ((1.0, 100.0, 1, math.inf), [0] * 33 + [7] * 3, "handed_over"),   # 2 * 3^33 is no longer a double
    ((1, 100, 1, 1e300), [0] * 40 + [9], "handed_over"),
    ((Fraction(1, 3), 10, 1, 5), [0, 1, 2, 3, 4, 5], "runtime"),
    ((Decimal("0.25"), Decimal("10.005"), 1, 5), [0, 30, 36, 1, 2, 3], "runtime"),
])
def test_scripted_runs_match_the_python_rendering(args, spins, path):
    expected = rendered(*args, spins)
    assert expected[0] == "returned", expected
    assert probed(*args, spins) == expected
    assert probe.play(*args, spins)[3] == path


@pytest.mark.parametrize("args, spins", [
    ((2**1100, 100.0, 1, 100), []),        # an int too large for a float meets one: OverflowError
    ((1.0, 100.0, 2**1030, 100), []),
    ((0.5, 100.0, 10, math.inf), [0] * 700),  # 2 * 3^loses outgrows the floats
    ((-1, 100, math.inf, 100), []),        # stakes below zero and no goal line: the loop never ends
    ((Decimal(1), 100.0, 1, 100), []),
])
def test_scripted_runs_raise_as_the_python_rendering_raises(args, spins):
    expected = rendered(*args, spins)
    assert expected[0] == "raised"
    assert probed(*args, spins) == expected


class Logged:
    """A Fraction that writes each operation made on it, with its operands, into a shared log."""

    def __init__(self, value, log):
        self.value, self.log = Fraction(value), log

    def _note(self, name, other, result):
        self.log.append((name, self.value, other.value if isinstance(other, Logged) else other))
        return Logged(result, self.log) if isinstance(result, Fraction) else result

    def _binary(name, apply):  # noqa: N805 - builds the methods below
        def method(self, other):
            operand = other.value if isinstance(other, Logged) else other
            return self._note(name, other, apply(self.value, operand))
        return method

    __add__ = _binary("+", lambda a, b: a + b)
    __radd__ = _binary("r+", lambda a, b: b + a)
    __sub__ = _binary("-", lambda a, b: a - b)
    __rsub__ = _binary("r-", lambda a, b: b - a)
    __mul__ = _binary("*", lambda a, b: a * b)
    __rmul__ = _binary("r*", lambda a, b: b * a)
    __truediv__ = _binary("/", lambda a, b: a / b)
    __ge__ = _binary(">=", lambda a, b: a >= b)
    __lt__ = _binary("<", lambda a, b: a < b)

    def __round__(self, digits):
        return self._note("round", digits, round(self.value, digits))

    def __repr__(self):
        return f"Logged({self.value!r})"


@pytest.mark.parametrize("spins", [[0, 13, 1, 25, 36, 2, 3, 4], [0, 0, 0, 0], [7]])
def test_the_runtimes_numbers_meet_the_renderings_operations_in_its_order(spins):
    # Every operation of the run on a number of the caller's own type, the
    # stake made twice a pass as the expression makes it, the goal line made
    # again for the last test.
    settings = (Fraction(1, 3), 10, Fraction(7, 5), 5)
    by_module, by_rendering = [], []
    module_run = probe.play(*(Logged(x, by_module) for x in settings), spins)
    rendered_run = simulate(*(Logged(x, by_rendering) for x in settings), ScriptedSpins(spins))
    assert module_run[3] == "runtime"
    assert (module_run[0], module_run[1].value) == (rendered_run[0], rendered_run[1].value)
    assert by_module == by_rendering
    assert len(by_module) > 10


UNITS = st.sampled_from([1, 2, 5, True, 0.1, 0.2, 0.5, 0.01, 0.05, 0.07, 0.35, 0.005, 1.005])
MONEY = st.one_of(st.integers(0, 150), st.floats(0, 150).map(lambda x: round(x, 3)),
                  st.sampled_from([100.004, 2.675, 10.015, 99.995, 0.125]))
GOALS = st.one_of(st.integers(0, 8), st.floats(0, 8).map(lambda x: round(x, 2)))
WILD = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True), st.integers(-5, 150),
    st.integers(2**53 - 8, 2**53 + 8), st.integers(-(2**53) - 8, -(2**53) + 8),
    st.integers(2**1020, 2**1030), st.booleans(),
    st.fractions(min_value=-50, max_value=150, max_denominator=64),
    st.decimals(min_value=-50, max_value=150, places=3, allow_nan=False),
    st.sampled_from(["x", None, [1]]),
)
# Most examples play real runs; the rest mix in every kind of value the host might pass.
SETTINGS = st.one_of(
    st.tuples(UNITS, MONEY, GOALS, MONEY),
    st.tuples(UNITS, MONEY, GOALS, MONEY),
    st.tuples(st.one_of(UNITS, WILD), st.one_of(MONEY, WILD), st.one_of(GOALS, WILD), st.one_of(MONEY, WILD)),
)


@settings(max_examples=1500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(SETTINGS, st.lists(st.integers(0, 36), max_size=150))
def test_any_run_matches_the_python_rendering(arguments, spins):
    assert probed(*arguments, spins) == rendered(*arguments, spins)


# --- random runs -------------------------------------------------------------------

def test_goal_zero_is_reached_without_a_spin_and_an_unfit_first_stake_misses(td):
    for _ in range(200):
        assert td.Tessaro_Dozens_Simulator(1, 100.25, 0, 100) == "yes"
        assert td.Tessaro_Dozens_Simulator(1, 100, 20, 1.99) == "no"


def test_random_runs_give_both_answers(td):
    # One stake fits: the answer is that one spin's, "yes" with chance 24/37.
    answers = [td.Tessaro_Dozens_Simulator(1, 100, 1, 2) for _ in range(2000)]
    assert set(answers) == {"yes", "no"}
    assert abs(answers.count("yes") / 2000 - 24 / 37) < 4 * math.sqrt(24 / 37 * 13 / 37 / 2000)


# --- the random binding ------------------------------------------------------------

class FixedWheel:
    """Stands in for the `random` module: every spin gives `answer`."""

    def __init__(self, answer):
        self.answer = answer
        self.calls = []

    def randint(self, low, high):
        self.calls.append((low, high))
        return self.answer


# (1, 100, 1, 100): any win reaches the goal; four losses in a row end the run.
@pytest.mark.parametrize("answer, result, spins", [
    (0, "no", 4), (13, "no", 4), (37, "no", 4), ("5", "no", 4),
    (1, "yes", 1), (36, "yes", 1), (5.0, "yes", 1), (True, "yes", 1), (Fraction(25), "yes", 1),
])
def test_a_substitute_random_draws_every_spin_as_the_run_tests_it(td, monkeypatch, answer, result, spins):
    wheel = FixedWheel(answer)
    monkeypatch.setattr(td, "random", wheel)
    assert td.Tessaro_Dozens_Simulator(1, 100, 1, 100) == result
    assert wheel.calls == [(0, 36)] * spins
    assert td.Tessaro_Dozens_Simulator(Decimal(1), 100, 1, 100) == result  # on the runtime's numbers too


@pytest.mark.parametrize("replaced", ["the module", "its randint"])
def test_the_estimate_and_the_search_follow_the_random_binding(td, host, monkeypatch, replaced):
    import random

    if replaced == "the module":
        monkeypatch.setattr(td, "random", FixedWheel(0))
    else:
        monkeypatch.setattr(random, "randint", lambda low, high: 0)
    assert td.Tessaro_Dozens_Percentage(1, 100, 1, 100) == 0.0
    host.always("get_base_units", [1, 2])
    assert td.Tessaro_Dozens_Optimal_Base_Unit("Casino", "Table 7", "EUR", 100, 1, 100) == (1, 0.0)
    monkeypatch.undo()
    assert td.Tessaro_Dozens_Percentage(1, 100, 1, 100) > 90


def test_a_missing_random_fails_only_when_a_spin_is_drawn(fresh_python, standin_dir):
    # In a process of its own: deleting a binding changes the namespace's order.
    result = fresh_python("""
    import Tessaro_Dozens as td
    del td.random
    print(td.Tessaro_Dozens_Simulator(1, 100, 0, 100))
    try:
        td.Tessaro_Dozens_Simulator(1, 100, 1, 100)
    except NameError as error:
        print(error)
    """, path=[standin_dir])
    assert result.stdout.splitlines() == ["yes", "name 'random' is not defined"], result.stderr
