"""Host operations that answer with values of the wrong kind.

Each wrong answer either ends the run with the runtime's error, having saved
and sent nothing, or is absorbed where the run absorbs it: then the run must
be indistinguishable, call for call, from the same run given the answer that
the wrong one stands for (its truth value, the result -1, an ignored None...).
The wrong answer is given at every call of the operation in turn.
"""
import math
from dataclasses import dataclass
from decimal import Decimal
from fractions import Fraction

import pytest

import host_table
import virtual_time

CASINO, TABLE, CURRENCY, VERSION, TO = "Casino9", "T-1", "USD", "v2", "player@example.com"
HISTORY = [30, 31, 32, 33, 14, 15, 16, 1, 2, 30, 31, 32, 33]
REPORT = {"save_balance", "save_data", "send_email", "LiveGraph.run"}


@dataclass(frozen=True)
class Same:
    """Absorbed: the run goes as it goes with `value` for an answer."""
    value: object


@dataclass(frozen=True)
class Raises:
    """The run ends with this error, before anything is stored or sent."""
    error: type


class Fails(LookupError):
    pass


class TruthFails:
    def __bool__(self):
        raise Fails("truth")

    def __repr__(self):
        return "TruthFails()"


class CompareFails:
    def __eq__(self, other):
        raise Fails("==")

    __ne__ = __le__ = __ge__ = __lt__ = __gt__ = __eq__
    __hash__ = object.__hash__

    def __repr__(self):
        return "CompareFails()"


class IntFails:
    def __int__(self):
        raise Fails("int")

    def __repr__(self):
        return "IntFails()"


class Counts:
    """A mapping whose items are not (chip, count) pairs."""

    def __init__(self, items):
        self._items = items

    def items(self):
        return self._items

    def __repr__(self):
        return f"Counts({self._items!r})"


def scenario(table):
    """History in both warm-up blocks, a light wait, the statistics window, an "Old way"
    bet that loses, a planned bet with a double that wins, then wins to the goal."""
    table.script("result_check", *HISTORY, 20, 5, 30, 30, 30)
    table.script("is_light", True)
    table.script("optimize_bet_placement", "Old way", "plan", ([1], [1]))


def run(td, monkeypatch, operation=None, occurrence=0, answer=None, *, prepare=scenario):
    """One live run on a fresh table; the `occurrence`-th call of `operation` gets
    `answer` (its scripted answer is used up all the same). Returns the table and the
    error the run ended with, or None."""
    table = host_table.ScriptedTable(max_calls=5_000)
    prepare(table)
    original, seen = table.answer, 0

    def answer_with_fault(name, *args, **kwargs):
        nonlocal seen
        value = original(name, *args, **kwargs)
        if name == operation:
            seen += 1
            if seen == occurrence:
                return answer
        return value

    table.answer = answer_with_fault
    previous = host_table.use(table)
    monkeypatch.setattr(td, "time", virtual_time.VirtualClock())
    monkeypatch.setattr(td, "datetime", virtual_time.fixed_datetime(2026, 3, 7))
    try:
        td.Tessaro_Dozens_Strategy(CASINO, TABLE, CURRENCY, 1, 100, 3, 100, ["hot", [1]], TO, VERSION, True)
        return table, None
    except Exception as error:  # noqa: BLE001 - the error is the outcome under test
        return table, error
    finally:
        host_table.use(previous)


def counted_calls(td, monkeypatch):
    table, error = run(td, monkeypatch)
    assert error is None
    counts = {}
    for c in table.calls:
        counts[c.name] = counts.get(c.name, 0) + 1
    return counts


def check(td, monkeypatch, operation, occurrence, wrong, expected, prepare=scenario):
    table, error = run(td, monkeypatch, operation, occurrence, wrong, prepare=prepare)
    where = f"{operation} call {occurrence} answered {wrong!r}"
    if isinstance(expected, Raises):
        assert type(error) is expected.error, where
        assert not REPORT & set(table.names()), where
    else:
        assert error is None, f"{where}: {error!r}"
        same_table, same_error = run(td, monkeypatch, operation, occurrence, expected.value, prepare=prepare)
        assert same_error is None
        assert table.calls == same_table.calls, where


TRUTH = [
    (None, Same(False)), ("", Same(False)), ("no", Same(True)), (0.0, Same(False)), (math.nan, Same(True)),
    (10**400, Same(True)), ([], Same(False)), ([0], Same(True)), (TruthFails(), Raises(Fails)),
]
RESULTS = [
    (None, Same(-1)), ("x", Same(-1)), ("12.0", Same(-1)), (" 7 ", Same(7)), ("٣", Same(3)), (12.9, Same(12)),
    (math.nan, Same(-1)), (math.inf, Same(-1)), (10**400, Same(-1)), (-(10**400), Same(-1)), (True, Same(1)),
    (b"25", Same(25)), (Decimal("7.9"), Same(7)), (Fraction(51, 2), Same(25)), (IntFails(), Same(-1)),
    ([5], Same(-1)), (CompareFails(), Same(-1)),
]
IGNORED = [("x", Same(None)), (10**400, Same(None)), (math.nan, Same(None)), (TruthFails(), Same(None)),
           (CompareFails(), Same(None)), ((1, 2), Same(None))]
TABLE_LIMITS = [
    (None, Raises(TypeError)), ([], Raises(IndexError)), ({}, Raises(KeyError)), ("abcdefg", Raises(TypeError)),
    ([1000] * 5 + ["x", 1000], Raises(TypeError)), ([CompareFails()] * 7, Raises(Fails)), (7, Raises(TypeError)),
    ([math.nan] * 7, Same([0] * 7)), ([10**400] * 7, Same([1000] * 7)), ({5: 1000}, Same([1000] * 7)),
    ((1000,) * 7, Same([1000] * 7)), ([-(10**400)] * 7, Same([0] * 7)),
]

SWEEP = (
    [(op, wrong, expected) for op in ("bet_time_closed", "can_I_bet", "is_light") for wrong, expected in TRUTH]
    + [("result_check", wrong, expected) for wrong, expected in RESULTS]
    + [(op, wrong, expected)
       for op in ("mute", "speak_message", "click_at_base_unit", "click_on_twelve", "click_at_double",
                  "save_balance", "save_data", "send_email", "LiveGraph.update_graph", "LiveGraph.keep_alive",
                  "LiveGraph.run")
       for wrong, expected in IGNORED]
    + [("max_bets", wrong, expected) for wrong, expected in TABLE_LIMITS]
)


@pytest.mark.parametrize("operation, wrong, expected", SWEEP)
def test_a_wrong_answer_at_any_call_ends_the_run_unsaved_or_is_absorbed(td, monkeypatch, operation, wrong,
                                                                          expected):
    calls = counted_calls(td, monkeypatch)[operation]
    assert calls > 0
    for occurrence in range(1, calls + 1):
        check(td, monkeypatch, operation, occurrence, wrong, expected)


@pytest.mark.parametrize("total_time", [None, 10**400, math.nan, TruthFails(), ["1", "min"]])
def test_the_duration_text_is_stored_and_sent_as_the_host_gave_it(td, monkeypatch, total_time):
    stored = []

    def prepare(table):
        scenario(table)
        table.always("format_time", total_time)
        table.on("save_data", lambda row: stored.append(row[8]))
        table.on("send_email", lambda *report, from_addr: stored.append(report[9]))

    table, error = run(td, monkeypatch, prepare=prepare)
    assert error is None
    assert stored[0] is total_time and stored[1] is total_time


def planned(plan):
    def prepare(table):
        table.script("bet_time_closed", False, False)  # no history
        table.script("optimize_bet_placement", "plan", plan)
        table.script("result_check", 5, 5, 5)
    return prepare


@pytest.mark.parametrize("plan, expected", [
    (None, Raises(TypeError)), (7, Raises(TypeError)), ("ab", Raises(TypeError)), (([1],), Raises(ValueError)),
    (([1], [1], [1]), Raises(ValueError)), (([1, 1], [0]), Raises(IndexError)), ((iter([1]), [0]), Raises(TypeError)),
    (([1], [1.5]), Raises(TypeError)), (([1], ["2"]), Raises(TypeError)), (([1], [10**400]), Raises(OverflowError)),
    (([CompareFails()], [0]), Raises(Fails)), (([1], [CompareFails()]), Raises(Fails)),
    (([1], [True]), Same(([1], [1]))), (([1], [-2]), Same(([1], [0]))), (({}, {}), Same(([], []))),
    ((x for x in ([1], [1])), Same(([1], [1]))), (([None], [0]), Same(([None], [0]))),
    (([math.nan, 0], [0, 0]), Same(([math.nan, 0], [0, 0]))),
])
def test_a_plan_of_the_wrong_kind(td, monkeypatch, plan, expected):
    check(td, monkeypatch, "optimize_bet_placement", 2, plan, expected, prepare=planned(([1], [0])))


def old_way(table):
    table.script("bet_time_closed", False, False)
    table.script("result_check", 5, 5, 5)


@pytest.mark.parametrize("combination, expected", [
    (None, Raises(AttributeError)), ([(1, 2)], Raises(AttributeError)), ({1: 1.5}, Raises(TypeError)),
    ({1: "2"}, Raises(TypeError)), ({1: None}, Raises(TypeError)), ({1: 10**400}, Raises(OverflowError)),
    (Counts([(1, 2, 3)]), Raises(ValueError)), (Counts(5), Raises(TypeError)), (Counts([1]), Raises(TypeError)),
    ({1: -1}, Same({1: 0})), ({1: True}, Same({1: 1})), ({}, Same({})), ({math.nan: 1}, Same({math.nan: 1})),
    (Counts(iter([(1, 1)])), Same({1: 1})),
])
def test_a_chip_combination_of_the_wrong_kind(td, monkeypatch, combination, expected):
    check(td, monkeypatch, "find_best_combination", 1, combination, expected, prepare=old_way)


@pytest.mark.parametrize("answer, expected", [
    ("Old way ", Raises(TypeError)),  # not the text: taken for a plan, whose second answer does not unpack
    (CompareFails(), Raises(Fails)),
])
def test_a_first_placement_answer_is_only_compared(td, monkeypatch, answer, expected):
    check(td, monkeypatch, "optimize_bet_placement", 1, answer, expected, prepare=planned(None))


def test_a_statistics_window_that_is_not_one_ends_the_run_unsaved(td, monkeypatch):
    import Live_Graph

    monkeypatch.setattr(Live_Graph, "LiveGraph", lambda *args: None)
    table, error = run(td, monkeypatch)
    assert type(error) is AttributeError
    assert not REPORT & set(table.names())


@pytest.mark.parametrize("base_units, expected", [
    (None, TypeError), ([], ValueError), (["x"], TypeError), ([CompareFails()], Fails), (iter([5, 6]), TypeError),
    ([math.nan], (math.nan, 0.0)), ([10**400, 50], (10**400, 0.0)), ((60, 70), (60, 0.0)),
])
def test_base_units_of_the_wrong_kind(td, host, base_units, expected, capsys):
    if not hasattr(td, "Tessaro_Dozens_Optimal_Base_Unit"):
        pytest.skip("the optimal base unit search is not built yet")
    host.always("get_base_units", base_units)
    # Every candidate lies above the goal: none is simulated.
    if isinstance(expected, type):
        with pytest.raises(expected):
            td.Tessaro_Dozens_Optimal_Base_Unit(CASINO, TABLE, CURRENCY, 100, 20, 50)
    else:
        unit, percentage = td.Tessaro_Dozens_Optimal_Base_Unit(CASINO, TABLE, CURRENCY, 100, 20, 50)
        assert (unit is expected[0] or unit == expected[0] or (unit != unit and expected[0] != expected[0]))
        assert percentage == expected[1]
