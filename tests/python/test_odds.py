"""tessaro_odds: the exact odds of the live run's money process, checked
against a plain stepwise rendering of the run's rules and against the Monte
Carlo of the live strategy, and its argument checks. (Its type stub is
checked against the module by test_type_stubs.py.)"""
import inspect
import itertools
import math
import re
import signal
import types
from collections import defaultdict
from decimal import Decimal
from fractions import Fraction

import pytest

import tessaro_odds

DEFAULT_PROGRESSION = (1, 2, 3, 5, 8, 13, 21, 34)
WIN, LOSS = 24 / 37, 13 / 37
REASONS = ("goal", "loss_limit_stop", "table_max_stop", "lost")


POCKETS = {"single-zero": 37, "double-zero": 38}


def stepwise_odds(base_unit, balance, goal, loss_limit, table_max=500, progression=DEFAULT_PROGRESSION,
                  wheel="single-zero", track_lowest=True):
    """The run's distribution spin by spin, with the runtime's own round():
    every state kept apart, the ladder step never merged, the lowest balance
    after a result carried in the state, until less than 1e-15 of the
    probability is still playing. Returns the ends, the final balances, the
    spins, the lowest balances (each a dict value -> probability; None
    without track_lowest, which keeps far fewer states apart), the mean
    money staked and the label each end is recorded as ((end, label) ->
    probability)."""
    lower = min if track_lowest else (lambda low, _: None)
    win = 24 / POCKETS[wheel]
    fib = [float(m) for m in progression]
    while len(fib) < 60:
        fib.append(max(fib[0], 1.0) if len(fib) == 1 else fib[-1] + fib[-2])
    initial, goal, max_loss = round(balance, 2), round(goal, 2), round(loss_limit, 2)
    floor, line = initial - max_loss, initial + goal

    def safest(b, peak):
        need = peak - b
        return next((i for i, m in enumerate(fib) if base_unit * m >= need - 1e-9), len(fib) - 1)

    ends, finals, spins, lowest = defaultdict(float), defaultdict(float), defaultdict(float), defaultdict(float)
    recorded = defaultdict(float)
    staked = []  # summed exactly at the end: long runs add millions of terms
    playing, spin = {(initial, initial, 0, initial if track_lowest else None): 1.0}, 0
    while sum(playing.values()) > 1e-15:
        following = defaultdict(float)
        for (b, peak, step, low), p in playing.items():
            reason = None
            if spin and b < floor:
                reason = "lost"
            elif spin and b >= line:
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
                recorded[reason, label_of(b, initial, goal, max_loss)] += p
                finals[b] += p
                spins[spin] += p
                lowest[low] += p
                continue
            staked.append(p * bet)
            after = round(b - bet, 2)
            won = round(after + round(3 * stake, 2), 2)
            following[(won, won, 0, low) if won >= peak else (won, peak, step, lower(low, won))] += p * win
            following[(after, peak, min(step + 1, len(fib) - 1), lower(low, after))] += p * (1 - win)
        playing, spin = following, spin + 1
    return ends, finals, spins, lowest if track_lowest else None, math.fsum(staked), recorded


def assert_same_distribution(solved, stepwise):
    """Equal within 1e-12 on every value either holds (each stops with 1e-15
    of the probability left, so its tail may hold values the other lacks),
    in ascending order."""
    assert list(solved) == sorted(solved)
    for value in set(solved) | set(stepwise):
        assert solved.get(value, 0) == pytest.approx(stepwise.get(value, 0), abs=1e-12), value


def flat(recorded_as):
    """{(way, label): value} of a recorded_as dict."""
    return {(way, label): value for way, labels in recorded_as.items() for label, value in labels.items()}


def assert_a_distribution_of_the_run(odds):
    """The run's length and lowest balance each sum to 1, the length's mean is
    mean_spins, and each way of stopping is the sum of the labels it is
    recorded as, each label the sum over the ways: all within 1e-12."""
    assert math.fsum(odds["spins"].values()) == pytest.approx(1, abs=1e-12)
    assert math.fsum(n * p for n, p in odds["spins"].items()) == pytest.approx(odds["mean_spins"], rel=1e-12)
    assert math.fsum(odds["lowest_balance"].values()) == pytest.approx(1, abs=1e-12)
    for way in REASONS:
        assert math.fsum(odds["recorded_as"].get(way, {}).values()) == pytest.approx(odds[way], abs=1e-12), way
        assert (way in odds["recorded_as"]) == (odds[way] > 0), way
    for label, p in odds["labels"].items():
        assert math.fsum(labels.get(label, 0) for labels in odds["recorded_as"].values()) == pytest.approx(p, abs=1e-12)


def assert_the_house_edge(odds, balance, wheel="single-zero"):
    """Each unit staked on two dozens loses 1/37 on the single-zero wheel and
    2/38 on the double-zero one, whatever the strategy."""
    edge = {"single-zero": 1 / 37, "double-zero": 2 / 38}[wheel]
    assert (round(balance, 2) - odds["mean_final_balance"]) == pytest.approx(odds["mean_staked"] * edge,
                                                                              rel=1e-9, abs=1e-9)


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
    (1, 100, 20, 100, 3, (2, 3)),                   # a stake exactly at the table maximum is played
    (1, 20, 6, 20, 500, (2, 1) + (5,) * 58),        # a ladder that falls, then stays: its end is one step
    (0.333, 4, 1, 4, 500, (1, 2, 3)),               # a base unit with a fraction of a cent
    (1.004, 12, 2, 12, 3, DEFAULT_PROGRESSION),     # the same, with a table maximum that stops runs
    (0.999999999, 30, 5, 30, 500, DEFAULT_PROGRESSION),  # stakes within 1e-9 of a shortfall: chains apart
    (0.05, 6, 0.05, 6, 500, DEFAULT_PROGRESSION),   # a goal of one base unit: one chain holds nearly every state
    (0.01, 5e4, 0.02, 5e4, 0.05, (1, 2) + (3,) * 5),  # a floor too far below for a flat index of shortfalls
    # The stepwise lowest balance of these would keep too many states apart.
    (1, 100, 100, 20, 500, DEFAULT_PROGRESSION),    # goals above the loss limit
    (1, 100, 50, 10, 500, DEFAULT_PROGRESSION),
]


@pytest.mark.parametrize("wheel", POCKETS)
@pytest.mark.parametrize("settings", SMALL_SETTINGS)
def test_exact_odds_match_the_stepwise_distribution(settings, wheel):
    base_unit, balance, goal, loss_limit, table_max, progression = settings
    odds = tessaro_odds.exact_odds(base_unit, balance, goal, loss_limit, table_max, progression, wheel=wheel)
    track_lowest = settings not in SMALL_SETTINGS[-2:]
    ends, finals, spins, lowest, staked, recorded = stepwise_odds(*settings, wheel=wheel, track_lowest=track_lowest)
    for reason in REASONS:
        assert odds[reason] == pytest.approx(ends[reason], abs=1e-12), reason
    assert flat(odds["recorded_as"]) == pytest.approx(dict(recorded), abs=1e-12)
    assert_same_distribution(dict(odds["final_balance"]), finals)
    labels = defaultdict(float)
    for final, p in finals.items():
        labels[label_of(final, round(balance, 2), round(goal, 2), round(loss_limit, 2))] += p
    assert odds["labels"] == pytest.approx({k: labels[k] for k in ("Won", "Lost", "Tied", "Table Limit")},
                                           abs=1e-12)
    mean_spins = math.fsum(n * p for n, p in spins.items())
    assert odds["mean_spins"] == pytest.approx(mean_spins, rel=1e-12)
    assert odds["mean_final_balance"] == pytest.approx(sum(b * p for b, p in finals.items()), rel=1e-12)
    # The risk: every key of the stepwise distributions, and nothing else.
    assert odds["distributions_over_budget"] == ()
    assert_same_distribution(odds["spins"], spins)
    assert_a_distribution_of_the_run(odds)
    if track_lowest:
        assert_same_distribution(odds["lowest_balance"], lowest)
    assert sum(odds["lowest_balance"].values()) == pytest.approx(1, abs=1e-12)
    assert max(odds["lowest_balance"]) == round(balance, 2)
    assert odds["mean_staked"] == pytest.approx(staked, rel=1e-12)
    variance = math.fsum(p * (b - odds["mean_final_balance"]) ** 2 for b, p in finals.items())
    assert odds["final_balance_sd"] == pytest.approx(math.sqrt(variance), rel=1e-9, abs=1e-12)
    missed = {b: p for b, p in finals.items() if b < round(balance, 2) + round(goal, 2)}
    assert odds["mean_final_balance_missed"] == pytest.approx(
        math.fsum(b * p for b, p in missed.items()) / math.fsum(missed.values()), rel=1e-12)
    assert_the_house_edge(odds, balance, wheel)


def test_default_settings_and_the_state_count_of_a_small_base_unit():
    odds = tessaro_odds.exact_odds(1, 100, 20, 100)
    assert sum(odds[r] for r in REASONS) == pytest.approx(1, abs=1e-12)
    assert sum(odds["labels"].values()) == pytest.approx(1, abs=1e-12)
    # Every stop of the defaults is at the goal or refused by the loss limit (recorded as "Table Limit").
    assert odds["labels"]["Won"] == pytest.approx(odds["goal"], abs=1e-12)
    assert odds["labels"]["Table Limit"] == pytest.approx(odds["loss_limit_stop"], abs=1e-12)
    assert 0.70 < odds["goal"] < 0.71
    assert_the_house_edge(odds, 100)
    means_only = tessaro_odds.exact_odds(1, 100, 20, 100, distributions=False)
    assert means_only == {**odds, "spins": None, "lowest_balance": None}
    assert 200_000 < tessaro_odds.exact_odds(0.1, 100, 20, 100)["states"] < 300_000


# The settings of every kind the bound was once far from: whole cents,
# fractions of a cent, odd money, a goal off the lattice, a short ladder, a
# flat one, low table maxima. (settings, keywords)
COUNTED_SETTINGS = [
    ((1, 100, 20, 100), {}),
    ((0.1, 100, 20, 100), {"wheel": "double-zero"}),
    ((19.996, 100, 20, 100), {}),
    ((1.004, 100, 20, 100), {}),
    ((2.333, 100, 20, 100), {}),
    ((1, 36.74, 33.41, 10), {}),
    ((0.02, 100, 28, 100), {}),
    ((1, 100, 20, 100, 500, (1,)), {}),
    ((0.05, 30, 5, 30, 500, [1] * 60), {}),
    ((1, 100, 20, 100, 20), {}),
    ((0.1, 100, 20, 100, 5), {}),
    ((0.01, 2000, 0.01, 2000), {}),  # a goal of one cent: one chain holds every state
]


@pytest.mark.parametrize("settings, keywords", COUNTED_SETTINGS)
def test_the_states_counted_before_the_solve_are_the_states_it_reaches(settings, keywords):
    with pytest.raises(ValueError) as refused:
        tessaro_odds.exact_odds(*settings, max_states=1, **keywords)
    counted = int(re.search(r"\((\d+) states", str(refused.value)).group(1))
    assert counted == tessaro_odds.exact_odds(*settings, distributions=False, **keywords)["states"]


# Base units with a fraction of a cent, once refused by a bound of some 10^8 states.
@pytest.mark.parametrize("base_unit, states", [(19.996, 2), (20.004, 2), (1.004, 214_936), (0.999, 113_383),
                                               (5.003, 23_952), (2.333, 85_512)])
def test_base_units_with_a_fraction_of_a_cent_are_solved_within_the_default_cap(base_unit, states):
    odds = tessaro_odds.exact_odds(base_unit, 100, 20, 100, distributions=False)
    assert odds["states"] == states
    assert_the_house_edge(odds, 100)


def test_the_best_base_unit_judges_a_fraction_of_a_cent():
    unit, chance = tessaro_odds.best_base_unit([1, 19.996], 100, 20, 100)
    assert (unit, chance) == host_search([1, 19.996], 100, 20, 100)
    assert unit == 1 and chance == pytest.approx(0.705949886382, abs=1e-11)


# Where each end is recorded as the host's label says: at the goal "Won", at
# the starting balance "Tied", at the floor itself "Table Limit" (only a
# balance below the floor is "Lost", and the loss limit, tested before every
# bet, never lets one fall there). (settings, recorded_as)
L, W = 13 / 37, 24 / 37
RECORDED = [
    ((1, 100, 20, 1), {"loss_limit_stop": {"Tied": 1.0}}),                 # no bet fits
    ((1, 100, 0, 100), {"goal": {"Won": 1.0}}),                            # the goal is the start
    ((1, 100, 20, 100, 0.5), {"table_max_stop": {"Tied": 1.0}}),           # no stake fits the table
    ((1, 10, 1, 6, 500, (1, 2)), {"goal": {"Won": 888 / 1057},              # 10 -> 8 -> 4, the floor
                                  "loss_limit_stop": {"Table Limit": 169 / 1057}}),
    # Peaks 20 to 23, each ended by a loss of 2 that the next bet of 6 cannot follow: at 20 when the peak is 22.
    ((1, 20, 4, 3, 500, (1, 3)), {"goal": {"Won": W**4},
                                  "loss_limit_stop": {"Tied": W**2 * L, "Table Limit": L + W * L + W**3 * L}}),
]


@pytest.mark.parametrize("settings, recorded", RECORDED)
def test_each_way_of_stopping_is_recorded_under_the_hosts_label(settings, recorded):
    odds = tessaro_odds.exact_odds(*settings)
    assert flat(odds["recorded_as"]) == pytest.approx(flat(recorded), abs=1e-15)
    assert_a_distribution_of_the_run(odds)


# The settings whose distributions were left out: each solved now.
@pytest.mark.parametrize("settings", [(0.2, 100, 20, 100), (0.1, 100, 20, 100), (0.333, 12, 3, 12, 500, (1, 2, 3))])
def test_the_distributions_are_given_far_beyond_the_defaults(settings):
    odds = tessaro_odds.exact_odds(*settings)
    assert odds["distributions_over_budget"] == ()
    assert_a_distribution_of_the_run(odds)
    assert min(odds["lowest_balance"]) >= round(settings[1] - settings[3], 2)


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


@pytest.mark.parametrize("wheel", POCKETS)
@pytest.mark.parametrize("mode", ["hot", "ftw", "static"])
@pytest.mark.parametrize("settings", COMPARED_SETTINGS)
def test_the_monte_carlo_of_every_mode_agrees_with_the_exact_odds(settings, mode, wheel):
    odds = tessaro_odds.exact_odds(*settings, wheel=wheel)
    assert_the_house_edge(odds, settings[1], wheel)
    runs = 40_000
    sim = tessaro_odds.simulate(*settings, mode=mode, auto_switch=True, static_pair=(2, 3), runs=runs, seed=12,
                                wheel=wheel)
    assert sim["runs"] == runs == sum(sim[r] for r in REASONS) == sum(sim["labels"].values())
    for reason in REASONS:
        p = odds[reason]
        half_width = Z_999 * math.sqrt(p * (1 - p) / runs) + 1 / runs
        assert abs(sim[reason] / runs - p) <= half_width, reason
    variance = sum(p * (b - odds["mean_final_balance"]) ** 2 for b, p in odds["final_balance"])
    assert abs(sim["mean_final_balance"] - odds["mean_final_balance"]) <= Z_999 * math.sqrt(variance / runs)
    assert sum(n for _, n in sim["spins"]) == sum(n for _, n in sim["worst_drawdown"]) == runs
    assert sum(n for _, n in sim["lowest_balance"]) == runs


# Each with two labels under one way of stopping: "Tied" beside "Table Limit"
# for a loss limit that refuses the bet at the starting balance, and for a
# table maximum that refuses the climbing ladder's stake.
@pytest.mark.parametrize("wheel", POCKETS)
@pytest.mark.parametrize("settings", [
    (1, 20, 4, 3, 500, (1, 3)),
    (1, 40, 8, 40, 6, DEFAULT_PROGRESSION),
])
def test_the_monte_carlo_records_each_end_under_the_live_runs_label(settings, wheel):
    recorded = stepwise_odds(*settings, wheel=wheel, track_lowest=False)[-1]
    runs = 100_000
    sim = tessaro_odds.simulate(*settings, runs=runs, seed=6, wheel=wheel)
    counted = {(way, label): n for way, labels in sim["recorded_as"].items() for label, n in labels.items()}
    assert set(counted) <= set(recorded)
    assert any(len(labels) > 1 for labels in sim["recorded_as"].values())
    for (way, label), p in recorded.items():
        assert abs(counted.get((way, label), 0) / runs - p) <= Z_999 * math.sqrt(p * (1 - p) / runs) + 1 / runs, (way, label)
    for way in REASONS:
        assert sum(sim["recorded_as"].get(way, {}).values()) == sim[way]
    for label, n in sim["labels"].items():
        assert sum(labels.get(label, 0) for labels in sim["recorded_as"].values()) == n


def within_standard_errors(exact, counts, runs, errors=4):
    """The exact distribution's mean and its chance of each quartile's value
    or less, against those of the runs counted."""
    values = sorted(exact)
    mean = math.fsum(v * p for v, p in exact.items())
    sd = math.sqrt(math.fsum(p * (v - mean) ** 2 for v, p in exact.items()))
    drawn = math.fsum(v * n for v, n in counts) / runs
    assert abs(drawn - mean) <= errors * sd / math.sqrt(runs), (drawn, mean)
    cumulative = list(itertools.accumulate(exact[v] for v in values))
    for quartile in (0.25, 0.5, 0.75):
        cut = values[next(i for i, c in enumerate(cumulative) if c >= quartile)]
        p = math.fsum(q for v, q in exact.items() if v <= cut)
        share = sum(n for v, n in counts if v <= cut) / runs
        assert abs(share - p) <= errors * math.sqrt(p * (1 - p) / runs) + 1e-12, (cut, share, p)


MILLION_RUN_SETTINGS = [
    ((1, 100, 20, 100), "single-zero"),
    ((0.5, 60, 30, 50, 40, (1, 2, 3)), "double-zero"),
]


@pytest.mark.parametrize("settings, wheel", MILLION_RUN_SETTINGS)
def test_the_sampled_distributions_match_a_million_runs(settings, wheel):
    odds = tessaro_odds.exact_odds(*settings, wheel=wheel)
    runs = 10**6
    sim = tessaro_odds.simulate(*settings, runs=runs, seed=2027, wheel=wheel)
    finals = dict(odds["final_balance"])
    for key, exact in (("spins", odds["spins"]), ("lowest_balance", odds["lowest_balance"]), ("final_balance", finals)):
        within_standard_errors(exact, sim[key], runs)
        assert {v for v, _ in sim[key]} <= set(exact), key
        assert [v for v, _ in sim[key]] == sorted(v for v, _ in sim[key]), key
    # The sample's spread about its mean, within a few standard errors of the
    # sample variance (from the exact fourth moment).
    mean, sd = odds["mean_final_balance"], odds["final_balance_sd"]
    fourth = math.fsum(p * (b - mean) ** 4 for b, p in finals.items())
    standard_error = math.sqrt((fourth - sd**4) / runs) / (2 * sd)
    assert abs(sim["final_balance_sd"] - sd) <= 4 * standard_error


@pytest.mark.parametrize("settings, wheel", MILLION_RUN_SETTINGS)
def test_the_sampled_money_staked_matches_the_exact_mean(settings, wheel):
    """A million runs in twenty samples of their own seeds: the spread of
    the samples' means gives the standard error (t with 19 degrees of
    freedom passes 5 once in ten thousand)."""
    samples = [tessaro_odds.simulate(*settings, runs=50_000, seed=seed, wheel=wheel)["mean_staked"]
               for seed in range(20)]
    mean = math.fsum(samples) / len(samples)
    standard_error = math.sqrt(math.fsum((x - mean) ** 2 for x in samples) / (len(samples) - 1) / len(samples))
    assert abs(mean - tessaro_odds.exact_odds(*settings, wheel=wheel)["mean_staked"]) <= 5 * standard_error


@pytest.mark.parametrize("long, short", [
    ([1.0] * 10**4, [1.0] * 60),
    ([2, 1] + [5] * 10**4, [2, 1] + [5] * 58),  # a ladder that falls, then stays
])
def test_a_flat_end_of_a_long_ladder_plays_as_one_step(long, short):
    assert tessaro_odds.exact_odds(1, 100, 20, 60, 500, long) == tessaro_odds.exact_odds(1, 100, 20, 60, 500, short)
    assert (tessaro_odds.simulate(1, 100, 20, 60, 500, long, runs=3000, seed=8)
            == tessaro_odds.simulate(1, 100, 20, 60, 500, short, runs=3000, seed=8))


def test_a_small_base_unit_over_a_wide_range_is_solved_within_the_default_cap():
    odds = tessaro_odds.exact_odds(0.05, 200, 40, 200)
    assert odds["states"] > 4_000_000
    assert_the_house_edge(odds, 200)
    # Beyond the distributions' budget: the risk in means only, and the result says so.
    assert odds["spins"] is None and odds["lowest_balance"] is None
    assert odds["distributions_over_budget"] == ("spins", "lowest_balance")
    assert odds["mean_staked"] > 0 and odds["final_balance_sd"] > 0


@pytest.mark.parametrize("solve", [
    lambda wheel: tessaro_odds.exact_odds(1, 100, 20, 100, wheel=wheel),
    lambda wheel: tessaro_odds.simulate(1, 100, 20, 100, runs=10, wheel=wheel),
    lambda wheel: tessaro_odds.best_base_unit([1], 100, 20, 100, wheel=wheel),
])
@pytest.mark.parametrize("wheel, error", [("american", ValueError), ("Single-Zero", ValueError), (37, TypeError),
                                          (None, TypeError)])
def test_a_wheel_is_one_of_two_names(solve, wheel, error):
    with pytest.raises(error, match="wheel must be"):
        solve(wheel)


def test_the_monte_carlo_replays_by_seed_and_reports_a_drawn_seed():
    first = tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=99)
    assert tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=99) == first
    drawn = tessaro_odds.simulate(1, 100, 20, 100, runs=500)
    assert tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=drawn["seed"]) == drawn


@pytest.mark.parametrize("answer", [b"", b"\x01" * 7, b"\x01" * 9, "not bytes"])
def test_a_drawn_seed_refuses_an_os_urandom_of_the_wrong_length(monkeypatch, answer):
    monkeypatch.setattr("os.urandom", lambda size: answer)
    with pytest.raises((SystemError, TypeError)):
        tessaro_odds.simulate(1, 100, 20, 100, runs=10)


NAN = float("nan")


@pytest.mark.parametrize("arguments, error, message", [
    ((0, 100, 20, 100), ValueError, "base_unit"),
    ((-1, 100, 20, 100), ValueError, "base_unit"),
    ((NAN, 100, 20, 100), ValueError, "base_unit"),
    ((1, NAN, 20, 100), ValueError, "balance"),
    ((2e9, 100, 20, 100), ValueError, "base_unit must be a positive finite amount below 1e9"),
    ((1, 100, 2e9, 100), ValueError, "goal must be a finite amount of at least 0 and below 1e9"),
    ((1, 100, 20, 2e9), ValueError, "loss_limit must be a finite amount of at least 0 and below 1e9"),
    ((1, 100, 20, 100, float("inf")), ValueError, "table_max"),
    ((1, 100, 20, 100, 500, (1, "two")), TypeError, "progression entry 2"),
    ((1, 100, 20, 100, 500, 3), TypeError, "iterable"),
    ((1, 100, 20, 100, 500, (1, 10**400)), ValueError, "positive and finite"),
    ((1, 100, 20, 100, 500, (1, 0)), ValueError, "positive"),
    ((0.001, 100, 20, 100), ValueError, "one cent"),
    (("1", 100, 20, 100), TypeError, "base_unit must be a real number, not str"),
    ((1, 100, 20, [100]), TypeError, "loss_limit must be a real number, not list"),
    ((0.01, 10_000, 1000, 10_000), ValueError, rf"\(more than {16 * tessaro_odds.STATE_CAP} states .* over the limit of"
                                               rf" {tessaro_odds.STATE_CAP};"),
    ((0.01, 1000, 1, 1000, 500, [1] * 59 + [1000]), ValueError, "moves the balance too far"),
])
def test_bad_arguments_are_refused_with_a_clear_error(arguments, error, message):
    with pytest.raises(error, match=message):
        tessaro_odds.exact_odds(*arguments)


def python_twin(function):
    """A Python function of the same name and signature: the runtime's own refusals of a wrong call."""
    namespace = {}
    exec(f"def {function.__name__}{inspect.signature(function)}: pass", namespace)
    return namespace[function.__name__]


@pytest.mark.parametrize("function", [tessaro_odds.exact_odds, tessaro_odds.simulate, tessaro_odds.best_base_unit])
@pytest.mark.parametrize("arguments, keywords", [
    ((1, 100, 20, 100, 500, (1,), 7), {}),  # an option by position
    ((1, 100, 20, 100, 500, (1,), 7), {"wheel": "single-zero"}),
    ((1, 100, 20, 100, 500, (1,), 7, 8), {"wheel": "single-zero", "max_states": 9}),
    ((1, 100, 20, 100, 500, (1,), 7), {"x": 1}),  # the keyword is judged first
    ((1, 100, 20, 100), {"wheels": "single-zero"}),
    ((1, 100, 20, 100), {"balance": 100}),
    ((1, 100, 20), {}),
    ((1,), {"goal": 20, "wheel": "single-zero"}),
    ((), {}),
])
def test_a_wrong_call_is_refused_as_the_runtime_refuses_it(function, arguments, keywords):
    with pytest.raises(TypeError) as ours:
        function(*arguments, **keywords)
    with pytest.raises(TypeError) as runtime:
        python_twin(function)(*arguments, **keywords)
    assert str(ours.value) == str(runtime.value)


@pytest.mark.parametrize("function, first, options", [
    (tessaro_odds.exact_odds, 1, {"wheel": "double-zero", "distributions": False}),
    (tessaro_odds.simulate, 1, {"runs": 50, "seed": 3, "threads": 2, "mode": "ftw"}),
    (tessaro_odds.best_base_unit, [1, 2], {"wheel": "double-zero", "max_states": 10**6}),
])
def test_the_amounts_go_by_position_or_keyword_and_the_options_by_keyword(function, first, options):
    amounts = (first, 100, 20, 50, 400, (1, 2))
    by_position = function(*amounts, **options)
    names = list(inspect.signature(function).parameters)[:len(amounts)]
    by_keyword = function(**dict(reversed(list(zip(names, amounts)))), **options)
    assert by_keyword == by_position
    assert function(*amounts) != by_position


@pytest.mark.parametrize("keywords, error, message", [
    ({"runs": 0}, ValueError, "runs"),
    ({"runs": 2**40 + 1}, ValueError, "runs"),
    ({"runs": 10**400}, ValueError, "runs"),
    ({"runs": 10.0}, TypeError, "runs must be a whole number"),
    ({"seed": -1}, ValueError, "seed"),
    ({"seed": 2**64}, ValueError, "seed"),
    ({"seed": 1.5}, TypeError, "seed must be a whole number"),
    ({"threads": -1}, ValueError, "threads"),
    ({"threads": 1025}, ValueError, "threads"),
])
def test_the_monte_carlo_refuses_bad_options(keywords, error, message):
    with pytest.raises(error, match=message):
        tessaro_odds.simulate(1, 100, 20, 100, **keywords)


class Stop(Exception):
    pass


@pytest.fixture
def alarm():
    """Arms a timer whose signal handler raises Stop."""
    def stop(*_):
        raise Stop

    previous = signal.signal(signal.SIGALRM, stop)
    yield lambda seconds: signal.setitimer(signal.ITIMER_REAL, seconds)
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


# A flat ladder of one cent wanders for some 1e12 spins, hours, before it
# stops; a long one makes every pass slow as well.
@pytest.mark.parametrize("steps, threads", [(60, 1), (60, 0), (10**4, 1), (10**4, 0)])
def test_a_signal_handler_interrupts_even_one_long_run_of_the_monte_carlo(alarm, steps, threads):
    alarm(0.2)
    with pytest.raises(Stop):
        tessaro_odds.simulate(0.01, 5e8, 5e8, 5e8, 500, [1] * steps, runs=100, seed=1, threads=threads)


# Twenty thousand peaks of up to three million cells each: hours of solving.
@pytest.mark.parametrize("solve", [
    lambda: tessaro_odds.exact_odds(0.01, 1000, 200, 1000, max_states=10**15),
    lambda: tessaro_odds.best_base_unit([0.01], 1000, 200, 1000, max_states=10**15),
])
def test_a_signal_handler_interrupts_a_long_exact_solve(alarm, solve):
    alarm(0.2)
    with pytest.raises(Stop):
        solve()


# --- reading the arguments ---------------------------------------------------

def test_an_empty_progression_is_the_live_runs_ladder():
    ladder_of_one = tessaro_odds.exact_odds(1, 100, 20, 60, 500, (1,))
    assert tessaro_odds.exact_odds(1, 100, 20, 60, 500, ()) == ladder_of_one
    assert tessaro_odds.exact_odds(1, 100, 20, 60, 500, iter([])) == ladder_of_one
    assert (tessaro_odds.simulate(1, 100, 20, 60, 500, [], runs=2000, seed=4)
            == tessaro_odds.simulate(1, 100, 20, 60, 500, [1], runs=2000, seed=4))


def test_the_exported_constants_are_the_ones_the_functions_use():
    defaults = tessaro_odds.exact_odds(1, 100, 20, 60)
    assert tessaro_odds.exact_odds(1, 100, 20, 60, 500, tessaro_odds.DEFAULT_PROGRESSION) == defaults
    assert tessaro_odds.exact_odds(1, 100, 20, 60, 500, [*tessaro_odds.DEFAULT_PROGRESSION, 1]) != defaults
    assert set(tessaro_odds.STOPS) <= set(defaults) and tuple(defaults["labels"]) == tessaro_odds.LABELS
    simulated = tessaro_odds.simulate(1, 100, 20, 60, runs=10, seed=1)
    assert sum(simulated[stop] for stop in tessaro_odds.STOPS) == 10
    below = math.nextafter(tessaro_odds.LARGEST_AMOUNT, 0)
    assert tessaro_odds.exact_odds(1, below, 0, 2)["goal"] == 1     # at its goal before the first bet
    with pytest.raises(ValueError, match="below 1e9"):
        tessaro_odds.exact_odds(1, tessaro_odds.LARGEST_AMOUNT, 0, 2)


UNORDERED = "must be in a fixed order"
NOT_A_LADDER = "must be a list, a tuple or another ordered iterable"
TOO_LONG = f"holds more than {tessaro_odds.PROGRESSION_CAP} entries"


@pytest.mark.parametrize("solve", [
    lambda p: tessaro_odds.exact_odds(1, 100, 20, 100, 500, p),
    lambda p: tessaro_odds.simulate(1, 100, 20, 100, 500, p, runs=1),
], ids=["exact_odds", "simulate"])
@pytest.mark.parametrize("progression, error, message", [
    ({1, 2}, TypeError, UNORDERED),
    (frozenset({1, 2}), TypeError, UNORDERED),
    ({1: 1, 2: 2}, TypeError, UNORDERED),
    ({1: 1}.keys(), TypeError, UNORDERED),
    ({1: 1}.values(), TypeError, UNORDERED),
    ({1: 1}.items(), TypeError, UNORDERED),
    (types.MappingProxyType({1: 1}), TypeError, UNORDERED),
    (b"\x01\x02", TypeError, NOT_A_LADDER),
    (bytearray(b"\x01"), TypeError, NOT_A_LADDER),
    ("12", TypeError, NOT_A_LADDER),
    ([1] * (tessaro_odds.PROGRESSION_CAP + 1), ValueError, TOO_LONG),
    (itertools.count(1), ValueError, TOO_LONG),
])
def test_progressions_that_are_no_ladder_are_refused_while_read(solve, progression, error, message):
    with pytest.raises(error, match=re.escape(message)):
        solve(progression)


def test_a_ladder_at_the_length_bound_is_read():
    # The goal 0 stops the run before its first bet, so only the reading costs.
    odds = tessaro_odds.exact_odds(1, 100, 0, 100, 500, [1] * tessaro_odds.PROGRESSION_CAP)
    assert odds["goal"] == 1


def test_a_signal_handler_interrupts_a_slow_progression_while_it_is_read(alarm):
    # Each entry sums a range in C, a millisecond with no signal handled: read
    # to the bound, some 100 s, without a look at the handlers between entries.
    slow = map(sum, itertools.repeat(range(10**5)))
    alarm(0.2)
    with pytest.raises(Stop):
        tessaro_odds.exact_odds(1, 100, 20, 100, 500, slow)


@pytest.mark.parametrize("kind", [int, float, Fraction, Decimal])
def test_amounts_of_every_number_type_give_the_same_answer(kind):
    as_floats = tessaro_odds.exact_odds(1.0, 100.0, 20.0, 60.0, 500.0, [1.0, 2.0])
    assert tessaro_odds.exact_odds(kind(1), kind(100), kind(20), kind(60), kind(500), [kind(1), kind(2)]) == as_floats
    assert (tessaro_odds.simulate(kind(1), kind(100), kind(20), kind(60), runs=300, seed=2)
            == tessaro_odds.simulate(1.0, 100.0, 20.0, 60.0, runs=300, seed=2))


@pytest.mark.parametrize("huge", [10**400, -10**400, Fraction(10**400), Decimal("1e400"), Decimal("-1e400")])
@pytest.mark.parametrize("position", range(5))
def test_amounts_beyond_any_double_are_refused_as_values(huge, position):
    arguments = [1, 100, 20, 100, 500]
    arguments[position] = huge
    for call in (tessaro_odds.exact_odds, tessaro_odds.simulate):
        with pytest.raises(ValueError):
            call(*arguments)


def test_numpy_integers_are_seeds_runs_and_threads():
    numpy = pytest.importorskip("numpy")
    expected = tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=7, threads=2)
    assert tessaro_odds.simulate(1, 100, 20, 100, runs=numpy.int64(500), seed=numpy.uint64(7),
                                 threads=numpy.int8(2)) == expected
    assert tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=numpy.int32(7))["seed"] == 7


# (options, what the live run plays: mode, auto-switch, static pair)
LIVE_RUN_READINGS = [
    ({"mode": "FTW "}, ("ftw", True, None)),
    ({"mode": "cold", "auto_switch": False}, ("hot", True, None)),  # no mode named: hot, switching
    ({"mode": 3}, ("hot", True, None)),
    ({"auto_switch": "no"}, ("hot", False, None)),
    ({"auto_switch": " On"}, ("hot", True, None)),
    ({"auto_switch": 1.0}, ("hot", False, None)),  # its text "1.0" is no true word
    ({"auto_switch": 1}, ("hot", True, None)),
    ({"auto_switch": 0}, ("hot", False, None)),
    ({"auto_switch": None}, ("hot", True, None)),
    ({"auto_switch": [False]}, ("hot", True, None)),
    ({"mode": "ftw", "auto_switch": False}, ("ftw", True, None)),
    ({"mode": "Static", "static_pair": 2}, ("static", True, (2, 1))),
    ({"mode": "static", "static_pair": ["3", 7, 1]}, ("static", True, (3, 1))),
    ({"mode": "static", "static_pair": ["2", "x"]}, ("static", True, (1, 3))),
    ({"mode": "static", "static_pair": []}, ("static", True, (1, 2))),
    ({"mode": "static", "static_pair": [2, 2]}, ("static", True, (2, 2))),
    ({"mode": "static", "static_pair": None}, ("static", True, (1, 3))),
    ({"mode": "static", "static_pair": (1, 4)}, ("static", True, (1, 2))),
    ({"mode": "static", "static_pair": (1, 2**70)}, ("static", True, (1, 2))),
    ({"mode": "static", "static_pair": (2.9, 3)}, ("static", True, (2, 3))),
]


@pytest.mark.parametrize("options, played", LIVE_RUN_READINGS)
def test_the_pair_options_are_read_as_the_live_run_reads_them(options, played):
    mode, auto_switch, static_pair = played
    sim = tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=8, **options)
    assert (sim["mode"], sim["auto_switch"], sim["static_pair"]) == played
    plain = tessaro_odds.simulate(1, 100, 20, 100, runs=500, seed=8, mode=mode, auto_switch=auto_switch,
                                  static_pair=static_pair or (1, 3))
    assert sim == plain


# --- threads and the goal interval -----------------------------------------

@pytest.mark.parametrize("settings, keywords, runs", [
    ((1, 100, 20, 100), {"mode": "ftw"}, 1),
    ((1, 100, 20, 100), {"mode": "ftw"}, 4096),
    ((1, 100, 20, 100), {"mode": "ftw"}, 10_001),
    ((0.25, 10.07, 1.5, 9.99, 500, (2, 1, 3)), {"wheel": "double-zero"}, 50_000),  # odd cents
])
def test_one_seed_gives_one_result_whatever_the_threads(settings, keywords, runs):
    one, four, every = (tessaro_odds.simulate(*settings, **keywords, runs=runs, seed=5, threads=t)
                        for t in (1, 4, 0))
    assert one == four == every
    assert one["runs"] == runs


Z_95 = 1.959963984540054


# Every run of the first stops at once at its goal of 0, and none of the
# second reaches its goal: no bet fits within a loss limit of 0.
@pytest.mark.parametrize("settings, interval", [
    ((1, 100, 0, 100), (10 / (10 + Z_95**2), 1.0)),
    ((1, 100, 20, 0), (0.0, Z_95**2 / (10 + Z_95**2))),
])
def test_the_goal_interval_is_wilsons_at_either_end(settings, interval):
    sim = tessaro_odds.simulate(*settings, runs=10, seed=1)
    assert sim["goal_interval"] == pytest.approx(interval, abs=1e-12)


def test_the_goal_interval_holds_the_exact_goal_chance():
    sim = tessaro_odds.simulate(1, 100, 20, 100, runs=20_000, seed=3)
    low, high = sim["goal_interval"]
    assert low < sim["goal"] / sim["runs"] < high
    assert low < tessaro_odds.exact_odds(1, 100, 20, 100)["goal"] < high
    assert high - low == pytest.approx(2 * Z_95 * math.sqrt(0.7 * 0.3 / 20_000), rel=0.02)


# --- the state cap -------------------------------------------------------------

@pytest.mark.parametrize("settings", [(0.5, 60, 10, 60), (2.333, 100, 20, 100)])  # whole cents, a fraction
def test_the_state_cap_refuses_exactly_the_settings_above_it(settings):
    with pytest.raises(ValueError) as refused:
        tessaro_odds.exact_odds(*settings, max_states=1)
    space = int(re.search(r"\((\d+) states", str(refused.value)).group(1))
    assert 1 < space < tessaro_odds.STATE_CAP
    message = (f"the state space of these settings ({space} states of peak, balance and ladder step) is over the"
               f" limit of {space - 1}; take a larger base unit or a smaller goal and loss limit")
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        tessaro_odds.exact_odds(*settings, max_states=space - 1)
    at_the_cap = tessaro_odds.exact_odds(*settings, max_states=space)
    assert at_the_cap == tessaro_odds.exact_odds(*settings) == tessaro_odds.exact_odds(*settings, max_states=10**400)
    assert at_the_cap["states"] <= space


@pytest.mark.parametrize("max_states, error", [(0, ValueError), (-5, ValueError), (1.5, TypeError), ("9", TypeError)])
def test_a_state_cap_must_be_a_whole_number_of_at_least_one(max_states, error):
    with pytest.raises(error, match="max_states"):
        tessaro_odds.exact_odds(1, 100, 20, 100, max_states=max_states)


# --- the best base unit ------------------------------------------------------

def host_search(base_units, balance, goal, loss_limit, **keywords):
    """The host's search on the exact odds: a candidate above the goal, the
    balance or the loss limit scores 0, the first best one wins."""
    chances = [tessaro_odds.exact_odds(unit, balance, goal, loss_limit, **keywords)["goal"]
               if unit <= goal and unit <= balance and unit <= loss_limit else 0.0 for unit in base_units]
    best = max(chances)
    return base_units[chances.index(best)], best


@pytest.mark.parametrize("base_units, balance, goal, loss_limit, keywords", [
    ([0.1, 0.2, 0.5, 1], 30, 5, 0.3, {}),        # 0.5 and 1 above the loss limit
    ([0.5, 1, 2, 5], 100, 20, 100, {}),
    ([0.5, 1, 2, 5], 100, 20, 100, {"table_max": 10, "progression": [1, 1]}),
    ([30, 40], 100, 20, 100, {}),                # all above the goal: the first, with 0
    ([2, 1, 5], 5, 5, 5, {}),                    # a candidate equal to all three is played
    ([Decimal("0.5"), Fraction(1, 2), 0.5], 40, 10, 40, {}),  # equal chances: the first
    ([0.5, 1, 2, 5], 100, 20, 100, {"wheel": "double-zero"}),
])
def test_the_best_base_unit_is_the_hosts_search_on_the_exact_odds(base_units, balance, goal, loss_limit, keywords):
    unit, chance = tessaro_odds.best_base_unit(base_units, balance, goal, loss_limit, **keywords)
    expected_unit, expected_chance = host_search(base_units, balance, goal, loss_limit, **keywords)
    assert unit is expected_unit
    assert chance == expected_chance


@pytest.mark.parametrize("base_units, error, message", [
    ([], ValueError, "at least one base unit"),
    ({0.5, 1}, TypeError, UNORDERED),
    ([1, "2"], TypeError, "base_units entry 2 must be a real number"),
    ([1, 0.001], ValueError, "base_units entry 2: .* less than one cent"),
    ([1, 0.01], ValueError, f"base_units entry 2: the state space .* over the limit of {tessaro_odds.STATE_CAP}"),
    ([0.001, 0.01], ValueError, "^base_units entry 1: .* less than one cent"),  # the first of two refused
])
def test_the_best_base_unit_refuses_candidates_it_cannot_judge(base_units, error, message):
    with pytest.raises(error, match=message):
        tessaro_odds.best_base_unit(base_units, 1000, 100, 1000)


# --- many solves at once -------------------------------------------------------

class Unsure:
    """A truth value that cannot be told, raising `error`."""

    def __init__(self, error):
        self.error = error

    def __bool__(self):
        raise self.error


DEFAULTS = {"base_unit": 1, "balance": 100, "goal": 20, "loss_limit": 100}

# Solves, refusals and bad entries side by side, each as exact_odds(**entry) takes it.
MANY_SETTINGS = [
    DEFAULTS,
    {**DEFAULTS, "wheel": "double-zero"},
    {"base_unit": 0.125, "balance": 60, "goal": 10, "loss_limit": 60, "distributions": False},  # stakes of odd cents
    types.MappingProxyType({"base_unit": 1, "balance": 40, "goal": 8, "loss_limit": 40, "table_max": 6,
                            "progression": [1, 2, 3], "max_states": 10**6}),          # a mapping, no dict
    {**DEFAULTS, "base_unit": 0},                                                 # ValueError: the settings
    {"base_unit": 0.01, "balance": 10_000, "goal": 1000, "loss_limit": 10_000},    # ValueError: the state cap
    {**DEFAULTS, "base_unit": "1"},                                                # TypeError: no number
    {"base_unit": 1, "balance": 100, "goal": 20},                                  # TypeError: one missing
    {**DEFAULTS, "wheels": "double-zero"},                                         # TypeError: an unknown key
    {**DEFAULTS, "wheel": "american"},                                             # ValueError: no such wheel
    {**DEFAULTS, "distributions": Unsure(OverflowError("too large to tell"))},    # OverflowError
    {1: 2, **DEFAULTS},                                                            # TypeError: a key not a text
    5,                                                                             # TypeError: no mapping
    [("base_unit", 1)],
]


def single_call(entry):
    """What exact_odds(**entry) returns or raises."""
    try:
        return tessaro_odds.exact_odds(**entry)
    except (ValueError, TypeError, OverflowError) as error:
        return error


def same_answer(ours, single):
    if isinstance(single, Exception):
        return type(ours) is type(single) and str(ours) == str(single)
    return ours == single


@pytest.mark.parametrize("threads", [1, 4, 0])
def test_many_solves_give_entry_by_entry_what_single_calls_give(threads):
    many = tessaro_odds.exact_odds_many(MANY_SETTINGS, threads=threads)
    assert len(many) == len(MANY_SETTINGS)
    for i, (ours, entry) in enumerate(zip(many, MANY_SETTINGS)):
        assert same_answer(ours, single_call(entry)), (i, ours)
    assert {type(x) for x in many} == {dict, ValueError, TypeError, OverflowError}


@pytest.mark.parametrize("keys, kept", [
    (["goal", "final_balance"], ["goal", "final_balance"]),
    ({"spins", "mean_staked"}, ["mean_staked", "spins"]),   # any order in, the dict's order out
    ((), []),
])
def test_many_solves_keep_only_the_keys_asked_for(keys, kept):
    settings = [DEFAULTS, {**DEFAULTS, "base_unit": 0}, {**DEFAULTS, "goal": 10, "distributions": False}]
    many = tessaro_odds.exact_odds_many(iter(settings), keys=keys)
    for ours, entry in zip(many, settings):
        single = single_call(entry)
        if isinstance(single, Exception):
            assert same_answer(ours, single)
        else:
            assert list(ours) == kept
            assert ours == {key: single[key] for key in kept}


@pytest.mark.parametrize("arguments, keywords, error, message", [
    ((DEFAULTS,), {}, TypeError, "settings must be an iterable of mappings, one per solve"),
    (("base_unit",), {}, TypeError, "settings must be an iterable of mappings, one per solve"),
    ((7,), {}, TypeError, "settings must be an iterable of mappings, not int"),
    (([DEFAULTS], 2), {}, TypeError, "takes 1 positional argument but 2 were given"),
    (([DEFAULTS],), {"threads": -1}, ValueError, "threads must be 0"),
    (([DEFAULTS],), {"keys": "goal"}, TypeError, "keys must be None or an iterable of key names, not str"),
    (([DEFAULTS],), {"keys": [1]}, TypeError, "keys must hold key names"),
    (([DEFAULTS],), {"keys": ["goal\0"]}, ValueError, "keys holds 'goal\\x00', which exact_odds does not return"),
    (([DEFAULTS],), {"keys": ["goals"]}, ValueError,
     "keys holds 'goals', which exact_odds does not return; its keys are 'goal', 'loss_limit_stop', "),
])
def test_many_solves_refuse_bad_arguments_as_a_whole(arguments, keywords, error, message):
    with pytest.raises(error, match=re.escape(message)):
        tessaro_odds.exact_odds_many(*arguments, **keywords)


@pytest.mark.parametrize("error", [RuntimeError("not ours to return"), MemoryError(), KeyboardInterrupt()])
def test_many_solves_raise_what_a_single_call_would_not_hand_back(error):
    settings = [DEFAULTS, {**DEFAULTS, "distributions": Unsure(error)}]
    with pytest.raises(type(error)):
        tessaro_odds.exact_odds_many(settings)


def test_many_solves_are_an_empty_list_for_no_settings():
    assert tessaro_odds.exact_odds_many([]) == []


@pytest.mark.parametrize("threads", [1, 0])
def test_a_signal_handler_interrupts_many_long_solves(alarm, threads):
    alarm(0.2)
    hours = {"base_unit": 0.01, "balance": 1000, "goal": 200, "loss_limit": 1000, "max_states": 10**15}
    with pytest.raises(Stop):
        tessaro_odds.exact_odds_many([DEFAULTS, hours, hours], threads=threads)
