"""The live run against a scripted table: the exact host calls, in order."""
import types
from decimal import Decimal
from fractions import Fraction

import pytest

import host_table
import virtual_time
from host_table import call
from live_run_call import CASINO, CURRENCY, TABLE, TO, VERSION, play
from testpaths import ROOT

SUPPORT = "support@tessaro-dozens.example"
LABEL = "Tessaro Dozens"


def no_history(host):
    """Betting time never closed during the warm-up: nothing is read."""
    host.script("bet_time_closed", False, False)


def old_way_bet(amount, chips, dozens, balance, initial_balance=100, casino=CASINO):
    """The calls of one "Old way" placement of `amount` with `chips` {unit: count} per dozen."""
    calls = [call("optimize_bet_placement", casino, TABLE, CURRENCY, 2, amount, VERSION),
             call("find_best_combination", casino, TABLE, CURRENCY, round(amount / 2, 2), VERSION)]
    for unit, count in chips.items():
        calls.append(call("click_at_base_unit", casino, TABLE, CURRENCY, unit, balance, initial_balance, VERSION))
        for dozen in dozens:
            calls += [call("click_on_twelve", casino, TABLE, dozen), call("time.sleep", 0.05)] * count
    return calls


READ_RESULT = [call("bet_time_closed", CASINO, TABLE), call("time.sleep", 0.2), call("can_I_bet", CASINO, TABLE),
               call("result_check", CASINO, TABLE, 1)]


class AnyInt:
    """Matches the whole seconds of a run's duration, whatever they are."""

    def __eq__(self, other):
        return type(other) is int

    def __repr__(self):
        return "<any int>"


def report(outcome, spins, balances, final_balance, *, base_unit=1, initial_balance=100, goal=1):
    total_time = "1 min"  # the scripted table's answer to format_time
    return [
        call("format_time", AnyInt()),
        call("save_balance", spins),
        call("save_balance", balances),
        call("save_data", ["07/03/2026", CASINO, LABEL, base_unit, initial_balance, goal, final_balance, outcome,
                           total_time]),
        call("send_email", CASINO, TABLE, TO, outcome, CURRENCY, base_unit, initial_balance, final_balance, goal,
             total_time, LABEL, from_addr=SUPPORT),
    ]


# --- whole runs, call by call -----------------------------------------------------

def test_a_first_win_reaches_the_goal(td, host, clock):
    no_history(host)
    host.script("result_check", 5)
    assert play(td) is None
    assert host.calls == [
        call("bet_time_closed", CASINO, TABLE),
        call("bet_time_closed", CASINO, TABLE),
        call("is_light", CASINO, TABLE),
        call("max_bets", CASINO, TABLE),
        call("can_I_bet", CASINO, TABLE),
        *old_way_bet(2.0, {1.0: 1}, [1, 3], balance=100),
        *READ_RESULT,
        *report("Won", [0, 1], [100, 101.0], 101.0),
    ]


def test_losses_climb_the_ladder_under_the_peak_cap(td, host, clock):
    # 100 -2-> 98 (step 1) -2-> 96 (step 2) -4+6-> 98: a win below the peak keeps step 2,
    # which the cap (shortfall 2: step 2) allows; -4+6-> 100 resets; -2+3-> 101 is the goal.
    no_history(host)
    host.script("result_check", 17, 18, 5, 30, 5)
    play(td, goal=1)
    assert [c.args[4] for c in host.calls_to("optimize_bet_placement")] == [2.0, 2.0, 4.0, 4.0, 2.0]
    assert host.calls[-5:] == report("Won", [0, 1, 2, 3, 4, 5], [100, 98.0, 96.0, 98.0, 100.0, 101.0], 101.0)


def test_a_loss_that_lands_exactly_on_the_loss_floor_is_not_past_it(td, host, clock):
    # 100 - 8.04 is 91.96000000000001 in binary; the floor is compared in cents,
    # 91.96, so the loss that lands there is within the limit, and the next bet
    # (8.04 again) would pass it: the run stops before it as "Table Limit".
    no_history(host)
    host.script("result_check", 17)
    play(td, base_unit=4.02, max_loss=8.04, goal=50)
    assert host.calls[-5:] == report("Table Limit", [0, 1], [100, 91.96], 91.96, base_unit=4.02, goal=50)


def test_a_loss_limit_above_the_balance_ends_the_run_as_lost_before_any_bet(td, host, clock):
    no_history(host)
    play(td, max_loss=-5)
    assert "optimize_bet_placement" not in host.names()
    assert host.calls[-5:] == report("Lost", [0], [100], 100)


# The host's maximum is compared as it comes: these two are the double 1.0, but below the stake of 1.00.
@pytest.mark.parametrize("limit, outcome", [(0.99, "Tied"), (0.994, "Tied"), (Decimal("0.99999999999999999999"), "Tied"),
                                            (Fraction(10**20 - 1, 10**20), "Tied")])
def test_table_maximum_refuses_the_first_stake(td, host, clock, limit, outcome):
    no_history(host)
    host.always("max_bets", [9, 9, 9, 9, 9, limit, 9])
    play(td)
    assert host.names() == ["bet_time_closed", "bet_time_closed", "is_light", "max_bets", "format_time",
                            "save_balance", "save_balance", "save_data", "send_email"]
    assert host.calls[-5:] == report(outcome, [0], [100], 100)


def test_a_nan_balance_equals_nothing_so_a_refused_first_stake_is_a_table_limit(td, host, clock):
    no_history(host)
    host.always("max_bets", [9, 9, 9, 9, 9, 0.5, 9])
    play(td, initial_balance=float("nan"))
    assert host.calls_to("save_data")[0].args[0][7] == "Table Limit"  # `nan == nan` is false, even for one object


def test_stake_exactly_at_the_table_maximum_is_allowed(td, host, clock):
    no_history(host)
    host.always("max_bets", [9, 9, 9, 9, 9, 1, 9])
    host.script("result_check", 5)
    play(td)
    assert host.calls[-1].args[3] == "Won"


def test_loss_limit_refusing_the_next_stake_inside_the_limit_is_a_table_limit(td, host, clock):
    # 100 -> 98 -> 96 after two losses; the next bet (4) would end at 92 < 93.
    no_history(host)
    host.script("result_check", 17, 17)
    play(td, max_loss=7, goal=50)
    assert host.calls[-5:] == report("Table Limit", [0, 1, 2], [100, 98.0, 96.0], 96.0, goal=50)


def test_loss_limit_allows_a_bet_that_ends_exactly_on_it(td, host, clock):
    no_history(host)
    host.script("result_check", 17, 17, 17)
    play(td, max_loss=8, goal=50)  # 100 -> 98 -> 96 -> 92: bets 2, 2, 4; 92 is not below 92
    assert [c.args[4] for c in host.calls_to("optimize_bet_placement")] == [2.0, 2.0, 4.0]
    assert host.calls[-1].args[3] == "Table Limit"


def test_no_bet_when_the_table_does_not_take_bets(td, host, clock):
    # Pass 1: can_I_bet false, result read but not settled; pass 2 bets and wins.
    no_history(host)
    host.script("can_I_bet", False)
    host.script("result_check", 17, 5)
    play(td)
    names = host.names()
    assert names[:9] == ["bet_time_closed", "bet_time_closed", "is_light", "max_bets", "can_I_bet",
                         "bet_time_closed", "time.sleep", "can_I_bet", "result_check"]
    assert host.calls[-5:] == report("Won", [1, 2], [100, 101.0], 101.0)


def test_a_bet_without_a_result_records_the_same_spin_again(td, host, clock):
    no_history(host)
    host.script("bet_time_closed", False)  # pass 1: bets, no result
    host.script("result_check", 5)
    play(td)
    spins, balances = (c.args[0] for c in host.calls_to("save_balance"))
    assert spins[:3] == [0, 0, 1] and balances[:3] == [100, 98.0, 99.0]


# --- money keeps the runtime's types -----------------------------------------------

def test_integer_money_stays_integer_until_a_bet(td, host, clock):
    no_history(host)
    host.always("max_bets", [0] * 7)
    play(td, initial_balance=250, goal=20, max_loss=30)
    row = host.calls_to("save_data")[0].args[0]
    assert row[4:7] == [250, 20, 250] and all(type(v) is int for v in row[4:7])


def test_money_is_rounded_to_cents_like_the_runtime(td, host, clock):
    no_history(host)
    host.script("result_check", 5)
    play(td, base_unit=0.125, initial_balance=100.005, goal=0.1, max_loss=10.004)
    stake = round(0.125 * 1.0, 2)
    first = host.calls_to("optimize_bet_placement")[0]
    assert first.args[4] == round(2 * stake, 2)
    row = host.calls_to("save_data")[0].args[0]
    assert row[3:6] == [0.125, round(100.005, 2), 0.1]


class FloatSubclass(float):
    """As numpy.float64 is."""


def python_rendering():
    """A fresh copy of the live run written in plain Python (the benchmark's baseline)."""
    path = ROOT / "bench" / "live_run_baseline.py"
    module = types.ModuleType("live_run_baseline")
    exec(compile(path.read_text(), path, "exec"), module.__dict__)
    return module


def recorded_run(strategy, money, results):
    table = host_table.use(host_table.ScriptedTable())
    no_history(table)
    table.script("result_check", *results)
    table.always("max_bets", [float("inf")] * 7)
    strategy.time, strategy.datetime = virtual_time.VirtualClock(), virtual_time.fixed_datetime(2026, 3, 7)
    try:
        play(strategy, ["hot", [1, 2, 3]], **dict(zip(("base_unit", "initial_balance", "goal", "max_loss"), money)))
    except Exception as error:  # the same error, after the same calls
        return table.calls, type(error)
    return table.calls, None


@pytest.mark.parametrize("money, error", [
    ((Fraction(1), Fraction(100), Fraction(3), Fraction(30)), None),
    ((FloatSubclass(0.125), FloatSubclass(100.005), 3, 30), None),
    ((1, 2**53 + 1, 3, 30), None),       # ints beyond a double's exact range
    ((2**60, 2**62, 2**61, 2**62), None),
    ((True, 100, 3, 30), None),
    ((Decimal("0.5"), Decimal("100"), Decimal("3"), Decimal("30")), TypeError),  # Decimal times a float
])
def test_other_number_types_play_as_python_arithmetic_would(td, host, money, error):
    results = [30, 17, 30, 30, 0, 30, 0, 0, 5, 5, 30, 0]  # losses, then wins below the peak
    previous = host_table.in_use()
    saved = td.time, td.datetime
    try:
        got = recorded_run(td, money, results)
        expected = recorded_run(python_rendering(), money, results)
    finally:
        td.time, td.datetime = saved
        host_table.use(previous)
    assert got == expected
    calls, raised = got
    assert raised is error and (error or calls[-1].name == "send_email")


# --- modes and pairs ------------------------------------------------------------

HISTORY = [30, 31, 32, 33, 14, 15, 16, 1, 2, 30, 31, 32, 33]  # dozen counts (2, 3, 8), newest 33


def dozens_bet(host):
    return [c.args[2] for c in host.calls_to("click_on_twelve")]


def with_history(host, history, *then):
    """Warm-up reads `history` (oldest first, from position 13 down to 1), then
    the latest again, then the results `then` of the spins."""
    host.script("result_check", *history, history[-1], *then)


@pytest.mark.parametrize("number, first_pair", [
    (["hot", [1], True], [3, 2]),
    (["hot", [1], False], [3, 2]),
    (["ftw", [1]], [3, 1]),
    (["static", [1], [2, 1]], [2, 1]),
    (["static", [1], [2, 2]], [2, 3]),   # repaired with the hot pair's first other dozen
    (["static", [1], [3, 3]], [3, 2]),
    (["static", [1], 2], [2, 1]),
    (["static", [1], ["3", 7, 1]], [3, 1]),
    (["static", [1], ["2", "x"]], [1, 3]),
    (["static", [1], []], [1, 2]),
    (["warm", [1]], [3, 2]),
    ("ftw", [3, 2]),                      # a text, not a list: mode hot
])
def test_first_pair_by_mode(td, host, clock, number, first_pair):
    with_history(host, HISTORY, 5)
    play(td, number, max_loss=3)
    assert dozens_bet(host)[:2] == first_pair


@pytest.mark.parametrize("number, pairs", [
    (["hot", [1], True], [[3, 2], [3, 1], [3, 1]]),    # follows the history
    (["hot", [1], "off"], [[3, 2], [3, 2], [3, 2]]),   # keeps its first pair
    (["ftw", [1], False], [[3, 1], [1, 3], [1, 3]]),   # follows the latest dozens, whatever the flag
    (["static", [1], [3, 1]], [[3, 1], [3, 1], [3, 1]]),
])
def test_pair_over_passes(td, host, clock, number, pairs):
    with_history(host, HISTORY, 5, 5, 5)
    play(td, number, goal=50, max_loss=20)
    clicks = dozens_bet(host)
    assert [clicks[i:i + 2] for i in range(0, 6, 2)] == pairs


def test_an_empty_history_pairs_dozens_one_and_three(td, host, clock):
    no_history(host)
    host.script("result_check", 5)
    play(td, ["hot", [1]])
    assert dozens_bet(host) == [1, 3]


@pytest.mark.parametrize("fourteenth, window_newest", [(33, 33), (5, 5)])
def test_warm_up_reads_thirteen_results_and_a_fourteenth(td, host, clock, fourteenth, window_newest):
    host.script("result_check", *HISTORY, fourteenth, 20)
    play(td, ["ftw", [1]], max_loss=2)
    reads = [c.args[2] for c in host.calls_to("result_check")]
    assert reads == list(range(13, 0, -1)) + [1, 1]
    assert host.calls[:3] == [call("bet_time_closed", CASINO, TABLE), call("time.sleep", 0.2),
                              call("can_I_bet", CASINO, TABLE)]
    # ftw pairs the newest dozen first: 33 -> 3, or the 14th result 5 -> 1.
    assert dozens_bet(host)[0] == (3 if window_newest == 33 else 1)


def test_warm_up_with_a_closed_table_reads_only_the_second_block(td, host, clock):
    host.script("bet_time_closed", False, True)
    host.script("result_check", 17, 5)
    play(td, ["ftw", [1]])
    assert [c.args[2] for c in host.calls_to("result_check")] == [1, 1]
    assert dozens_bet(host) == [2, 1]


def test_unreadable_results_are_losses(td, host, clock):
    no_history(host)
    host.script("result_check", "x", None, "12.0", " 7 ", 5)
    play(td, goal=1, max_loss=50)
    assert [c.args[4] for c in host.calls_to("optimize_bet_placement")][:5] == [2.0, 2.0, 4.0, 6.0, 6.0]
    assert host.calls_to("click_at_base_unit")[4].args[4] == 95.0  # 86 + 9 after the win on 7


# --- the light wait and the statistics window ------------------------------------

def test_light_wait_mutes_once_and_speaks_twice(td, host, clock):
    no_history(host)
    host.script("is_light", True, True, True, True)
    host.script("result_check", 5)
    play(td)
    assert host.names()[2:12] == ["is_light", "mute", "speak_message", "time.sleep", "speak_message",
                                  "is_light", "is_light", "is_light", "is_light", "max_bets"]
    assert host.calls_to("time.sleep")[0].args == (7,)


def test_live_statistics_window(td, host, clock):
    no_history(host)
    host.script("result_check", 5)
    play(td, live_stats=1)
    window = [c for c in host.calls if c.name.startswith("LiveGraph")]
    assert window == [
        call("LiveGraph", "Live Stats", LABEL, "assets/Spinwright_logo.ico", 100),
        call("LiveGraph.update_graph", LABEL, [0], [100], 0),
        call("LiveGraph.keep_alive"),
        call("LiveGraph.update_graph", LABEL, [0], [100], 2.0),
        call("LiveGraph.keep_alive"),
        call("LiveGraph.update_graph", LABEL, [0, 1], [100, 101.0], 0),
        call("LiveGraph.keep_alive"),
        call("LiveGraph.run"),
    ]
    assert host.names()[-2:] == ["send_email", "LiveGraph.run"]
    assert host.names().index("LiveGraph") == host.names().index("is_light") + 1


def test_no_statistics_window_without_live_stats(td, host, clock):
    no_history(host)
    host.script("result_check", 5)
    play(td, live_stats=[])
    assert not [name for name in host.names() if name.startswith("LiveGraph")]


# --- placement -----------------------------------------------------------------

def test_old_way_clicks_each_chip_on_each_dozen(td, host, clock):
    no_history(host)
    host.on("find_best_combination", lambda *args: {5: 2, 1: 1})
    host.script("result_check", 5)
    play(td, base_unit=11, initial_balance=1000, goal=1, max_loss=500)
    expected = old_way_bet(22.0, {5: 2, 1: 1}, [1, 3], balance=1000, initial_balance=1000)
    start = host.names().index("optimize_bet_placement")
    assert host.calls[start:start + len(expected) + 1] == expected + [call("bet_time_closed", CASINO, TABLE)]


@pytest.mark.parametrize("casino, pause", [("Stake_us", 0.5), ("Other", 0.2)])
def test_planned_placement_with_doubles(td, host, clock, casino, pause):
    no_history(host)
    host.script("optimize_bet_placement", "plan", ([1, 0, 5], [0, 2, 0]))
    host.script("result_check", 5)
    play(td, casino=casino)
    start = host.names().index("optimize_bet_placement")
    assert host.calls[start:start + 13] == [
        call("optimize_bet_placement", casino, TABLE, CURRENCY, 2, 2.0, VERSION),
        call("optimize_bet_placement", casino, TABLE, CURRENCY, 2, 2.0, VERSION),
        call("click_at_base_unit", casino, TABLE, CURRENCY, 1, 100, 100, VERSION),
        call("click_on_twelve", casino, TABLE, 1), call("time.sleep", 0.05),
        call("click_on_twelve", casino, TABLE, 3), call("time.sleep", 0.05),
        call("time.sleep", pause), call("click_at_double", casino, TABLE, 100, VERSION),
        call("time.sleep", pause), call("click_at_double", casino, TABLE, 100, VERSION),
        call("click_at_base_unit", casino, TABLE, CURRENCY, 5, 100, 100, VERSION),
        call("click_on_twelve", casino, TABLE, 1),
    ]


@pytest.mark.parametrize("plan, error", [
    (([1], [1], [1]), ValueError),
    ((1,), ValueError),
    (7, TypeError),
    (([1, 1], [0]), IndexError),
    (([1], [1.5]), TypeError),
])
def test_a_plan_that_does_not_fit_ends_the_run_unsaved(td, host, clock, plan, error):
    no_history(host)
    host.script("optimize_bet_placement", "plan", plan)
    with pytest.raises(error):
        play(td)
    assert not {"save_balance", "save_data", "send_email"} & set(host.names())


@pytest.mark.parametrize("combination, error", [({1: 1.5}, TypeError), ({1: "2"}, TypeError), ([1, 2], AttributeError), (None, AttributeError)])
def test_a_combination_that_does_not_fit_ends_the_run_unsaved(td, host, clock, combination, error):
    no_history(host)
    host.always("find_best_combination", combination)
    with pytest.raises(error):
        play(td)
    assert not {"save_balance", "save_data", "send_email"} & set(host.names())


# --- duration, date and sender --------------------------------------------------

def test_duration_drops_the_fraction(td, host, clock, monkeypatch):
    no_history(host)
    host.script("result_check", 5)
    host.on("is_light", lambda *args: setattr(clock, "now", clock.now + 59.6) or False)
    play(td)  # 59.6 s of light wait and 0.3 s of sleeps in the one bet
    assert host.calls_to("format_time") == [call("format_time", 59)]


SENDER_AT_LOAD = """
    import os, _testcapi, host_table, virtual_time, Tessaro_Dozens as td
    os.environ["TESSARO_SUPPORT_MAILBOX"] = "changed@casino.example"  # too late: read at the first load
    assert _testcapi.run_in_subinterp("import Tessaro_Dozens") == 0
    table = host_table.use(host_table.ScriptedTable())
    table.script("bet_time_closed", False, False)
    table.script("result_check", 5)
    td.time = virtual_time.VirtualClock()
    td.Tessaro_Dozens_Strategy("C", "T", "USD", 1, 100, 1, 100, ["hot"], "to", "v", False)
    print(table.calls[-1].kwargs["from_addr"])
"""


def test_sender_address_is_overridden_by_the_environment_at_load(fresh_python, standin_dir):
    result = fresh_python(SENDER_AT_LOAD, path=[standin_dir], env={"TESSARO_SUPPORT_MAILBOX": "help@casino.example"})
    assert result.stdout.strip() == "help@casino.example", result.stderr


def test_the_end_of_the_run_does_not_use_the_bound_os(td, host, clock, monkeypatch):
    monkeypatch.setattr(td, "os", None)
    no_history(host)
    host.script("result_check", 5)
    play(td, ["hot"])
    assert host.calls[-1] == call("send_email", CASINO, TABLE, TO, "Won", CURRENCY, 1, 100, 101.0, 1, "1 min", LABEL,
                                  from_addr=SUPPORT)


# --- arguments and faults -------------------------------------------------------

@pytest.mark.parametrize("args, kwargs", [
    ((1,) * 10, {}),
    ((1,) * 12, {}),
    ((1,) * 11, {"casino": 1}),
    ((1,) * 10, {"livestats": 1}),
])
def test_wrong_arguments_raise_before_the_host_is_asked(td, host, args, kwargs):
    with pytest.raises(TypeError, match="Tessaro_Dozens_Strategy"):
        td.Tessaro_Dozens_Strategy(*args, **kwargs)
    assert host.calls == []


def test_all_arguments_by_keyword(td, host, clock):
    no_history(host)
    host.script("result_check", 5)
    td.Tessaro_Dozens_Strategy(casino=CASINO, table=TABLE, currency=CURRENCY, base_unit=1, initial_balance=100,
                               goal=1, max_loss=100, number=["static", [1], [1, 3]], to_addr=TO, version=VERSION,
                               liveStats=False)
    assert host.calls[-1].name == "send_email"


class Boom(Exception):
    pass


def scripted_short_run(host):
    """Warm-up with history, a light wait, an "Old way" bet that loses, a planned bet with
    a double that wins, then two more wins to the goal."""
    host.script("result_check", *HISTORY, 20, 5, 30, 30, 30)
    host.script("is_light", True)
    host.script("optimize_bet_placement", "Old way", "plan", ([1], [1]))


def fault_points():
    """Each (operation, occurrence) the short run makes, found by running it once."""
    import host_table
    import virtual_time
    import Tessaro_Dozens as td

    table = host_table.use(host_table.ScriptedTable())
    saved = td.time, td.datetime
    td.time, td.datetime = virtual_time.VirtualClock(), virtual_time.fixed_datetime(2026, 3, 7)
    try:
        scripted_short_run(table)
        play(td, ["hot", [1]], live_stats=True)
    finally:
        td.time, td.datetime = saved
        host_table.use(host_table.ScriptedTable())
    seen, points = {}, []
    for c in table.calls:
        seen[c.name] = seen.get(c.name, 0) + 1
        points.append((c.name, seen[c.name]))
    return points


@pytest.mark.parametrize("operation, occurrence", fault_points())
def test_a_failing_host_operation_ends_the_run_with_its_exception(td, host, clock, operation, occurrence):
    scripted_short_run(host)
    original = host.answer
    count = 0

    def failing(name, *args, **kwargs):
        nonlocal count
        if name == operation:
            count += 1
            if count == occurrence:
                raise Boom(operation)
        return original(name, *args, **kwargs)

    host.answer = failing
    with pytest.raises(Boom) as raised:
        play(td, ["hot", [1]], live_stats=True)
    assert raised.value.args == (operation,)
    assert host.calls[-1].name == operation  # nothing after it: no store, no report
