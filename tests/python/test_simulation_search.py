"""Tessaro_Dozens_Optimal_Base_Unit: the host's candidates, each admitted one estimated, the first best."""
import inspect
from decimal import Decimal
from fractions import Fraction

import pytest

from host_table import call

SEARCH_LINE = "Please wait while calculating the optimal base unit ..."
ESTIMATE_LINE = "Please wait while calculating the probability ..."


class EstimateSpy:
    """Stands in for Tessaro_Dozens_Percentage: records the calls, answers from a table."""

    def __init__(self, answers=None):
        self.answers = answers or {}
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.answers.get(args[0], 42.0)


@pytest.fixture
def spy(td, monkeypatch):
    spy = EstimateSpy()
    monkeypatch.setattr(td, "Tessaro_Dozens_Percentage", spy)
    return spy


def test_prints_its_line_asks_the_host_once_and_estimates_each_candidate(td, host, capsys):
    host.always("get_base_units", [0.1, 0.2, 0.5, 1, 2, 5])
    chosen, percentage = td.Tessaro_Dozens_Optimal_Base_Unit("Casino", "Table 7", "EUR", 100, 20, 100)
    # The estimates run without their own progress line.
    assert capsys.readouterr().out == SEARCH_LINE + "\n"
    assert host.calls_to("get_base_units") == [call("get_base_units", "Casino", "Table 7", "EUR")]
    assert chosen in [0.1, 0.2, 0.5, 1, 2, 5] and 0 < percentage <= 100
    # The estimate is quiet only when the search calls it.
    td.Tessaro_Dozens_Percentage(1, 100, 0, 100)
    assert capsys.readouterr().out == ESTIMATE_LINE + "\n"


def test_candidates_above_goal_balance_or_loss_get_zero_without_an_estimate(td, host, spy):
    host.always("get_base_units", [0.1, 0.2, 0.5, 1, 30, 150, 0.3])
    spy.answers = {0.1: 10.0, 0.2: 20.0, 0.3: 5.0}
    assert td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 0.3) == (0.2, 20.0)
    assert [args for args, _ in spy.calls] == [(0.1, 100, 20, 0.3), (0.2, 100, 20, 0.3), (0.3, 100, 20, 0.3)]


def test_candidates_equal_to_the_limits_are_admitted(td, host, spy):
    host.always("get_base_units", [5])
    td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 5, 5, 5)
    assert [args for args, _ in spy.calls] == [(5, 5, 5, 5)]


@pytest.mark.parametrize("candidates, limits, played", [
    # 1/3 and this Decimal are one double, but 1/3 is the larger: above the loss limit.
    ([Fraction(1, 3), Decimal("0.3333333333333333333")], (100, 20, Decimal("0.3333333333333333333")),
     [Decimal("0.3333333333333333333")]),
    # This Decimal and 1/10 are one double, but the Decimal is above the goal of 1/10.
    ([Decimal("0.1000000000000000001"), Decimal("0.1")], (100, Fraction(1, 10), 100), [Decimal("0.1")]),
    ([Fraction(3, 2)], (Decimal("1.4999999999999999999"), 20, 100), []),  # above the balance
])
def test_candidates_are_compared_with_the_limits_as_the_host_gave_them(td, host, spy, candidates, limits, played):
    host.always("get_base_units", candidates)
    td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", *limits)
    assert [args for args, _ in spy.calls] == [(unit, *limits) for unit in played]


def test_ties_go_to_the_first_candidate_in_the_hosts_order(td, host, spy):
    first, second = 2.0, 1.0
    host.always("get_base_units", [0.5, first, second])
    spy.answers = {0.5: 10.0, first: 60.0, second: 60.0}
    chosen, percentage = td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100)
    assert (chosen, percentage) == (2.0, 60.0)
    assert chosen is first


def test_all_candidates_above_the_goal_give_the_first_with_zero(td, host, spy):
    host.always("get_base_units", [50, 30, 40])
    assert td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100) == (50, 0.0)
    assert spy.calls == []


def test_an_empty_candidate_list_is_an_error(td, host, spy, capsys):
    host.always("get_base_units", [])
    with pytest.raises(ValueError, match="empty"):
        td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100)
    assert capsys.readouterr().out == SEARCH_LINE + "\n"


def test_candidates_come_as_the_host_gives_them(td, host, spy):
    # Any indexable sequence, in its own order, never sorted or de-duplicated.
    host.always("get_base_units", (1, 0.5, 1))
    spy.answers = {1: 30.0, 0.5: 70.0}
    assert td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100) == (0.5, 70.0)
    assert [args[0] for args, _ in spy.calls] == [1, 0.5, 1]


def test_host_and_estimate_errors_propagate(td, host, spy):
    host.always("get_base_units", ConnectionError("host gone"))
    with pytest.raises(ConnectionError, match="host gone"):
        td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100)
    host.always("get_base_units", [1, "x"])
    with pytest.raises(TypeError):  # "x" <= 20
        td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100)


def test_a_wrapper_around_the_own_estimate_is_called_as_the_host_would(td, host, monkeypatch, capsys):
    # Only the module's own estimate, called directly, runs without its line.
    own = td.Tessaro_Dozens_Percentage
    seen = []

    def wrapper(*args):
        seen.append(args)
        return own(*args)

    monkeypatch.setattr(td, "Tessaro_Dozens_Percentage", wrapper)
    host.always("get_base_units", [1, 0.5])
    chosen, percentage = td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 1, 100)
    assert chosen in (1, 0.5) and percentage > 90
    assert seen == [(1, 100, 1, 100), (0.5, 100, 1, 100)]
    assert capsys.readouterr().out == SEARCH_LINE + "\n" + ESTIMATE_LINE + "\n" + ESTIMATE_LINE + "\n"


def test_further_trailing_arguments_are_ignored(td, host, spy):
    host.always("get_base_units", [1])
    assert td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100, "v2", 3, extra=True) == (1, 42.0)
    assert td.Tessaro_Dozens_Optimal_Base_Unit(
        max_loss=100, goal=20, initial_balance=100, currency="EUR", table="t", casino="c") == (1, 42.0)
    assert list(inspect.signature(td.Tessaro_Dozens_Optimal_Base_Unit).parameters)[:6] == [
        "casino", "table", "currency", "initial_balance", "goal", "max_loss"]


def test_wrong_arguments_raise_type_error_before_anything_is_asked(td, host, capsys):
    with pytest.raises(TypeError, match=r"Tessaro_Dozens_Optimal_Base_Unit\(\) missing 1 required positional"):
        td.Tessaro_Dozens_Optimal_Base_Unit("c", "t", "EUR", 100, 20)
    assert capsys.readouterr().out == ""
    assert host.calls == []
