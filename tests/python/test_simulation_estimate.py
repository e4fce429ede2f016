"""Tessaro_Dozens_Percentage: 10000 simulated runs against the exact goal probability."""
import inspect
import math
from fractions import Fraction

import pytest

from simulation_rendering import ScriptedSpins, goal_probability, product_probability, simulate

PROGRESS = "Please wait while calculating the probability ..."
RUNS = 10000


def within_four_standard_errors(percentage, probability):
    standard_error = 100 * math.sqrt(probability * (1 - probability) / RUNS)
    return abs(percentage - 100 * probability) <= 4 * standard_error + 1e-9


def test_the_oracle_is_the_product_formula_for_whole_units():
    assert goal_probability(1, 100, 1, 100) == pytest.approx(1 - (13 / 37) ** 4)
    assert goal_probability(1, 100, 1, 100) == pytest.approx(0.984761, abs=1e-6)
    assert goal_probability(1, 100, 20, 100) == pytest.approx(0.735553, abs=1e-6)
    assert goal_probability(1, 75, 10, 75) == pytest.approx(product_probability(1, 75, 10, 75))


@pytest.mark.parametrize("settings", [
    (1, 100, 1, 100),
    (1, 100, 20, 100),
    (1, 75, 10, 75),
    (0.1, 100, 5, 100),          # rounding makes it 0.9101, the product formula says 0.9084
    (0.07, 50.0, 3.5, 20),
    (0.5, 30.0, 4, 12.5),
    (1, -(2**53) + 5, 1, 100.0),  # int balances past -2^53: runs handed to the runtime's ints
    (Fraction(1, 2), 20, 2, 10),  # every run on the runtime's objects
])
def test_estimate_agrees_with_the_exact_probability(td, capsys, settings):
    percentage = td.Tessaro_Dozens_Percentage(*settings)
    assert type(percentage) is float
    assert within_four_standard_errors(percentage, goal_probability(*settings))
    assert capsys.readouterr().out == PROGRESS + "\n"


def test_wins_that_round_back_to_the_start_never_reach_the_goal(td):
    # 9.99 + 0.015 rounds to 10.0: a won cycle gains nothing, so no run ever
    # gets to 10.5, though the product formula would promise 38 %.
    assert product_probability(0.005, 10.0, 0.5, 1) > 0.38
    assert td.Tessaro_Dozens_Percentage(0.005, 10.0, 0.5, 1) == 0.0


@pytest.mark.parametrize("settings, percentage", [
    ((1, 100, 0, 100), 100.0),       # goal 0: every run returns "yes" at once
    ((1, 100.25, 0, 100), 100.0),
    ((1, 100, 20, 1.99), 0.0),       # the first stake does not fit
    ((1, 100, math.nan, 100), 0.0),  # comparisons with NaN are false
])
def test_runs_decided_before_any_spin(td, settings, percentage):
    assert td.Tessaro_Dozens_Percentage(*settings) == percentage


def test_result_is_a_whole_number_of_successes_in_ten_thousand(td):
    percentage = td.Tessaro_Dozens_Percentage(1, 100, 20, 100)
    successes = round(percentage * RUNS / 100)
    assert percentage == successes * 100 / RUNS


def test_further_trailing_arguments_are_ignored(td):
    assert td.Tessaro_Dozens_Percentage(1, 100, 0, 100, "extra", 5, currency="EUR") == 100.0
    assert td.Tessaro_Dozens_Percentage(max_loss=100, goal=0, initial_balance=100, base_unit=1, other=2) == 100.0
    assert list(inspect.signature(td.Tessaro_Dozens_Percentage).parameters)[:4] == [
        "base_unit", "initial_balance", "goal", "max_loss"]


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 100, 20), {}, "missing 1 required positional argument: 'max_loss'"),
    ((), {"base_unit": 1}, "missing 3 required positional arguments: 'initial_balance', 'goal', and 'max_loss'"),
    ((1, 100, 20), {"goal": 20, "max_loss": 100}, "got multiple values for argument 'goal'"),
])
def test_wrong_arguments_raise_type_error_before_the_progress_line(td, capsys, args, kwargs, message):
    with pytest.raises(TypeError, match=rf"Tessaro_Dozens_Percentage\(\) {message}"):
        td.Tessaro_Dozens_Percentage(*args, **kwargs)
    assert capsys.readouterr().out == ""


def test_non_numbers_raise_as_the_simulated_run_does(td):
    with pytest.raises(TypeError) as raised:
        simulate(1, "x", 20, 100, ScriptedSpins([]))
    with pytest.raises(TypeError, match=str(raised.value)):
        td.Tessaro_Dozens_Percentage(1, "x", 20, 100)


# --- the simulator as found in the module's namespace ------------------------------

class Recorder:
    """Stands in for `print` and for the simulator, noting the order of events."""

    def __init__(self, answers):
        self.answers = answers
        self.events = []

    def print(self, *args, **kwargs):
        self.events.append(("print", args))

    def simulator(self, *args, **kwargs):
        self.events.append(("simulate", args, kwargs))
        return self.answers(len(self.events))


def test_a_substitute_simulator_is_what_runs(td, monkeypatch):
    recorder = Recorder(lambda n: "yes")
    monkeypatch.setattr(td, "Tessaro_Dozens_Simulator", recorder.simulator)
    monkeypatch.setattr(td, "print", recorder.print, raising=False)
    base_unit, balance = 0.5, 100
    assert td.Tessaro_Dozens_Percentage(base_unit, balance, 20, 100, "ignored") == 100.0
    assert recorder.events[0] == ("print", (PROGRESS,))
    calls = recorder.events[1:]
    assert len(calls) == RUNS
    assert all(call == ("simulate", (base_unit, balance, 20, 100), {}) for call in calls)
    assert calls[0][1][0] is base_unit


@pytest.mark.parametrize("answers, percentage", [
    (lambda n: "yes" if n % 2 else "no", 50.0),
    (lambda n: "yes" if n % 10000 == 0 else "YES", 0.01),  # only "yes" itself counts
    (lambda n: True, 0.0),
])
def test_only_answers_equal_to_yes_count(td, monkeypatch, answers, percentage):
    monkeypatch.setattr(td, "Tessaro_Dozens_Simulator", Recorder(answers).simulator)
    assert td.Tessaro_Dozens_Percentage(1, 100, 20, 100) == percentage


def test_an_error_in_a_run_ends_the_estimate_at_once(td, monkeypatch):
    calls = []

    def failing(*args):
        calls.append(args)
        if len(calls) == 3:
            raise RuntimeError("table closed")
        return "yes"

    monkeypatch.setattr(td, "Tessaro_Dozens_Simulator", failing)
    with pytest.raises(RuntimeError, match="table closed"):
        td.Tessaro_Dozens_Percentage(1, 100, 20, 100)
    assert len(calls) == 3


def test_the_simulator_name_missing_is_a_name_error(fresh_python, standin_dir):
    # In a fresh interpreter: deleting and restoring a name would reorder this one's namespace.
    result = fresh_python("""
    import Tessaro_Dozens as td
    del td.Tessaro_Dozens_Simulator
    try:
        td.Tessaro_Dozens_Percentage(1, 100, 20, 100)
    except NameError as error:
        print(error)
    """, path=[standin_dir])
    assert result.stdout.splitlines()[-1] == "name 'Tessaro_Dozens_Simulator' is not defined", result.stderr
