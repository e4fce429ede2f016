"""tessaro_odds: the exact odds of the live run's money process, checked
against a plain stepwise rendering of the run's rules and against the Monte
Carlo of the live strategy, and its argument checks. (Its type stub is
checked against the module by test_type_stubs.py.)"""
import math
import signal
from collections import defaultdict

import pytest

import tessaro_odds

DEFAULT_PROGRESSION = (1, 2, 3, 5, 8, 13, 21, 34)
WIN, LOSS = 24 / 37, 13 / 37
REASONS = ("goal", "loss_limit_stop", "table_max_stop", "lost")


def stepwise_odds(base_unit, balance, goal, loss_limit, table_max=500, progression=DEFAULT_PROGRESSION):
    """The run's distribution spin by spin, with the runtime's own round():
    every state kept apart, the ladder step never merged, until less than
    1e-15 of the probability is still playing."""
    fib = [float(m) for m in progression]
    while len(fib) < 60:
        fib.append(max(fib[0], 1.0) if len(fib) == 1 else fib[-1] + fib[-2])
    initial, goal, max_loss = round(balance, 2), round(goal, 2), round(loss_limit, 2)
    floor, line = initial - max_loss, initial + goal

    def safest(b, peak):
        need = peak - b
        return next((i for i, m in enumerate(fib) if base_unit * m >= need - 1e-9), len(fib) - 1)

    ends, finals, spins = defaultdict(float), defaultdict(float), 0.0
    playing, first = {(initial, initial, 0): 1.0}, True
    while sum(playing.values()) > 1e-15:
        following = defaultdict(float)
        for (b, peak, step), p in playing.items():
            reason = None
            if not first and b < floor:
                reason = "lost"
            elif not first and b >= line:
                reason = "goal"
            else:
                eff = 0 if b >= peak else min(step, safest(b, peak))
                stake = round(base_unit * fib[eff], 2)
                bet = round(2 * stake, 2)
                if b - bet < floor:
                    reason = "loss_limit_stop"
                elif b >= line:
                    reason = "goal"
                elif not round(stake, 2) <= table_max:
                    reason = "table_max_stop"
            if reason:
                ends[reason] += p
                finals[b] += p
                continue
            spins += p
            after = round(b - bet, 2)
            won = round(after + round(3 * stake, 2), 2)
            following[(won, won, 0) if won >= peak else (won, peak, step)] += p * WIN
            following[(after, peak, min(step + 1, len(fib) - 1))] += p * LOSS
        playing, first = following, False
    return ends, finals, spins


def label_of(final, balance, goal, loss_limit):
    if final >= balance + goal:
        return "Won"
    if final < balance - loss_limit:
        return "Lost"
    return "Tied" if final == balance else "Table Limit"


# (base unit, balance, goal, loss limit, table maximum, progression)
SMALL_SETTINGS = [
    (1, 30, 5, 30, 500, DEFAULT_PROGRESSION),
    (0.3, 12, 2, 12, 500, DEFAULT_PROGRESSION),     # stakes that are not whole units
    (1, 40, 10, 40, 500, (1, 2)),                   # a short progression
    (1, 40, 8, 40, 6, DEFAULT_PROGRESSION),         # a table maximum that stops runs
    (1, 50, 10, 15, 500, DEFAULT_PROGRESSION),      # a loss limit smaller than the balance
    (0.25, 10.07, 1.5, 9.99, 500, (2, 1, 3)),       # odd cents, a ladder that is not increasing
]


@pytest.mark.parametrize("settings", SMALL_SETTINGS)
def test_exact_odds_match_the_stepwise_distribution(settings):
    base_unit, balance, goal, loss_limit, table_max, progression = settings
    odds = tessaro_odds.exact_odds(base_unit, balance, goal, loss_limit, table_max, progression)
    ends, finals, spins = stepwise_odds(*settings)
    for reason in REASONS:
        assert odds[reason] == pytest.approx(ends[reason], abs=1e-12), reason
    assert dict(odds["final_balance"]) == pytest.approx(dict(finals), abs=1e-12)
    labels = defaultdict(float)
    for final, p in finals.items():
        labels[label_of(final, round(balance, 2), round(goal, 2), round(loss_limit, 2))] += p
    assert odds["labels"] == pytest.approx({k: labels[k] for k in ("Won", "Lost", "Tied", "Table Limit")},
                                           abs=1e-12)
    assert odds["mean_spins"] == pytest.approx(spins, rel=1e-12)
    assert odds["mean_final_balance"] == pytest.approx(sum(b * p for b, p in finals.items()), rel=1e-12)
    assert [b for b, _ in odds["final_balance"]] == sorted(finals)


def test_default_settings_and_the_state_count_of_a_small_base_unit():
    odds = tessaro_odds.exact_odds(1, 100, 20, 100)
    assert sum(odds[r] for r in REASONS) == pytest.approx(1, abs=1e-12)
    assert sum(odds["labels"].values()) == pytest.approx(1, abs=1e-12)
    # Every stop of the defaults is at the goal or refused by the loss limit (recorded as "Table Limit").
    assert odds["labels"]["Won"] == pytest.approx(odds["goal"], abs=1e-12)
    assert odds["labels"]["Table Limit"] == pytest.approx(odds["loss_limit_stop"], abs=1e-12)
    assert 0.70 < odds["goal"] < 0.71
    assert 200_000 < tessaro_odds.exact_odds(0.1, 100, 20, 100)["states"] < 300_000


Z_999 = 3.2905267314919255   # two-sided 99.9%

# (base unit, balance, goal, loss limit, table maximum, progression)
COMPARED_SETTINGS = [
    (1, 100, 20, 100, 500, DEFAULT_PROGRESSION),
    (0.5, 100, 20, 100, 500, DEFAULT_PROGRESSION),
    (0.2, 50, 10, 50, 500, DEFAULT_PROGRESSION),
    (1, 100, 20, 100, 500, (1, 2, 3)),
    (1, 100, 20, 100, 20, DEFAULT_PROGRESSION),
    (1, 100, 20, 40, 500, DEFAULT_PROGRESSION),
]


@pytest.mark.parametrize("mode", ["hot", "ftw", "static"])
@pytest.mark.parametrize("settings", COMPARED_SETTINGS)
def test_the_monte_carlo_of_every_mode_agrees_with_the_exact_odds(settings, mode):
    odds = tessaro_odds.exact_odds(*settings)
    runs = 40_000
    sim = tessaro_odds.simulate(*settings, mode=mode, auto_switch=True, static_pair=(2, 3), runs=runs, seed=12)
    assert sim["runs"] == runs == sum(sim[r] for r in REASONS) == sum(sim["labels"].values())
    for reason in REASONS:
        p = odds[reason]
        half_width = Z_999 * math.sqrt(p * (1 - p) / runs) + 1 / runs
        assert abs(sim[reason] / runs - p) <= half_width, reason
    variance = sum(p * (b - odds["mean_final_balance"]) ** 2 for b, p in odds["final_balance"])
    assert abs(sim["mean_final_balance"] - odds["mean_final_balance"]) <= Z_999 * math.sqrt(variance / runs)
    assert sum(n for _, n in sim["spins"]) == sum(n for _, n in sim["worst_drawdown"]) == runs


def test_the_monte_carlo_replays_by_seed_and_reports_a_drawn_seed():
    first = tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=99)
    assert tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=99) == first
    drawn = tessaro_odds.simulate(1, 100, 20, 100, runs=500)
    assert tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=drawn["seed"]) == drawn


NAN = float("nan")


@pytest.mark.parametrize("arguments, error, message", [
    ((0, 100, 20, 100), ValueError, "base_unit"),
    ((-1, 100, 20, 100), ValueError, "base_unit"),
    ((NAN, 100, 20, 100), ValueError, "base_unit"),
    ((1, NAN, 20, 100), ValueError, "balance"),
    ((1, 100, 20, 100, float("inf")), ValueError, "table_max"),
    ((1, 100, 20, 100, 500, (1, "two")), TypeError, "progression entry 2"),
    ((1, 100, 20, 100, 500, 3), TypeError, "iterable"),
    ((1, 100, 20, 100, 500, ()), ValueError, "at least one"),
    ((1, 100, 20, 100, 500, (1, 0)), ValueError, "positive"),
    ((0.001, 100, 20, 100), ValueError, "one cent"),
    (("1", 100, 20, 100), TypeError, "must be real number"),
    ((0.01, 10_000, 1000, 10_000), ValueError, "over the limit of 20000000"),
    ((0.01, 100, 0.05, 100, 500, [1] * 59 + [1000]), ValueError, "moves the balance too far"),
])
def test_bad_arguments_are_refused_with_a_clear_error(arguments, error, message):
    with pytest.raises(error, match=message):
        tessaro_odds.exact_odds(*arguments)


@pytest.mark.parametrize("keywords, message", [
    ({"mode": "cold"}, "mode"),
    ({"static_pair": (1, 4)}, "static_pair"),
    ({"static_pair": (1, 2**70)}, "static_pair"),  # a whole number, of any width, that is no dozen
    ({"runs": 0}, "runs"),
    ({"seed": -1}, "seed"),
])
def test_the_monte_carlo_refuses_bad_options(keywords, message):
    with pytest.raises(ValueError, match=message):
        tessaro_odds.simulate(1, 100, 20, 100, **keywords)


def test_a_signal_handler_interrupts_even_one_long_run_of_the_monte_carlo():
    class Stop(Exception):
        pass

    def stop(*_):
        raise Stop

    previous = signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        # A flat ladder of one cent wanders for some 1e12 spins, hours, before it stops.
        with pytest.raises(Stop):
            tessaro_odds.simulate(0.01, 5e8, 5e8, 5e8, 500, [1] * 60, runs=1, seed=1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
