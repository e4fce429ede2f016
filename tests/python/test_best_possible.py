"""tessaro_odds.best_possible: the best goal chance of any system of one bet
per spin, checked against policy iteration in exact fractions, against the
fair-game bound, and against the strategy's own exact odds, which it must
never fall below."""
import math
import signal
import time
from fractions import Fraction

import pytest

import tessaro_odds

# What each bet pays, written out apart from the module: winning pockets, net
# chips won per chip, chips lost per chip, the kind whose maximum applies.
BETS = {
    "straight_up": (1, 35, 1, "straight_up"),
    "split": (2, 17, 1, "split"),
    "street": (3, 11, 1, "street"),
    "corner": (4, 8, 1, "corner"),
    "double_street": (6, 5, 1, "double_street"),
    "dozen_or_column": (12, 2, 1, "dozen_or_column"),
    "even_chance": (18, 1, 1, "even_chance"),
    "two_dozens": (24, 1, 2, "dozen_or_column"),
}
RECORD_KINDS = list(BETS)[:7]
POCKETS = {"single-zero": 37, "double-zero": 38}


def exact(amount):
    return Fraction(str(amount))


class ExactBest:
    """The best chance at every balance of the chip lattice by policy
    iteration in fractions: every stake of every bet, each policy solved
    exactly, a bet changed only for a strictly better one. Balances are chips
    above the lowest one the floor allows; the target is the first at or
    above the goal line."""

    def __init__(self, balance, goal, loss_limit, chip, table_max, wheel):
        chip = exact(chip)
        self.losable = math.floor(exact(loss_limit) / chip)
        self.target = self.losable + math.ceil(exact(goal) / chip)
        self.most = {kind: math.floor(exact(m) / chip) for kind, m in table_max.items()}
        self.pockets = POCKETS[wheel]
        self.values = self.solve()

    def moves(self, n):
        return [(kind, stake) for kind, (_, _, outlay, limit) in BETS.items()
                for stake in range(1, min(self.most[limit], n // outlay) + 1)]

    def outcomes(self, n, move):
        pockets, pays, outlay, _ = BETS[move[0]]
        p = Fraction(pockets, self.pockets)
        return ((p, min(self.target, n + pays * move[1])), (1 - p, n - outlay * move[1]))

    def chance(self, values, n, move):
        return sum(p * values[m] for p, m in self.outcomes(n, move))

    def evaluate(self, policy):
        size = self.target + 1
        rows = [[Fraction(0)] * (size + 1) for _ in range(size)]
        for n in range(size):
            rows[n][n] = Fraction(1)
            if n == self.target:
                rows[n][size] = Fraction(1)
            elif n in policy:
                for p, m in self.outcomes(n, policy[n]):
                    rows[n][m] -= p
        for col in range(size):  # Gauss-Jordan
            pivot = next(r for r in range(col, size) if rows[r][col] != 0)
            rows[col], rows[pivot] = rows[pivot], rows[col]
            lead = rows[col][col]
            rows[col] = [x / lead for x in rows[col]]
            for r in range(size):
                if r != col and rows[r][col] != 0:
                    factor = rows[r][col]
                    rows[r] = [x - factor * y for x, y in zip(rows[r], rows[col])]
        return [row[size] for row in rows]

    def solve(self):
        policy = {n: self.moves(n)[0] for n in range(1, self.target) if self.moves(n)}
        while True:
            values = self.evaluate(policy)
            changed = False
            for n, move in policy.items():
                better = max(self.moves(n), key=lambda m: self.chance(values, n, m))
                if self.chance(values, n, better) > self.chance(values, n, move):
                    policy[n], changed = better, True
            if not changed:
                return values


def limits(table_max):
    if isinstance(table_max, dict):
        return table_max
    if isinstance(table_max, list):
        return dict(zip(RECORD_KINDS, table_max))
    return dict.fromkeys(RECORD_KINDS, table_max)


# (balance, goal, loss limit, chip, table maximum, wheel)
SMALL_SETTINGS = [
    (10, 5, 10, 1, 500, "single-zero"),
    (10, 5, 10, 1, 500, "double-zero"),
    (20, 7, 12, 1, 2, "single-zero"),                # a low table maximum, a loss limit below the balance
    (20, 7, 12, 1, 2, "double-zero"),
    (10, 0, 10, 1, 500, "single-zero"),              # goal 0: at the goal already
    (6, 3.2, 5.1, 0.5, 500, "single-zero"),          # chips that divide neither the goal nor the loss limit
    (12, 9, 12, 1, {"straight_up": 0, "split": 0, "street": 0, "corner": 0, "double_street": 0,
                    "dozen_or_column": 0, "even_chance": 500}, "single-zero"),   # even chances alone
    (12, 9, 12, 1, [0, 0, 0, 0, 0, 3, 0], "double-zero"),   # the host's record: dozens, and so two dozens
    (3, 16, 3, 1, 500, "double-zero"),                # straight-ups whose wins pass the goal line
    (20, 7, 12, 1, [3, 0, 2, 0, 1, 0, 2], "single-zero"),   # each kind its own maximum
]


@pytest.mark.parametrize("settings", SMALL_SETTINGS)
def test_best_possible_is_the_exact_optimum_and_its_policy_reaches_it(settings):
    balance, goal, loss_limit, chip, table_max, wheel = settings
    best = tessaro_odds.best_possible(balance, goal, loss_limit, chip, table_max, wheel)
    oracle = ExactBest(balance, goal, loss_limit, chip, limits(table_max), wheel)
    start = oracle.losable
    assert best["states"] == oracle.target
    assert best["goal"] == pytest.approx(float(oracle.values[min(start, oracle.target)]), abs=1e-12)
    assert best["fair_bound"] == pytest.approx(loss_limit / (loss_limit + goal) if goal else 1.0, abs=1e-15)
    assert best["goal"] <= best["fair_bound"] + 1e-15

    # One best bet at every balance where a bet can be placed, in order.
    lowest = exact(balance) - start * exact(chip)
    balances = [n for n in range(1, oracle.target) if oracle.moves(n)]
    assert [b for b, _, _ in best["policy"]] == pytest.approx([float(lowest + n * exact(chip)) for n in balances])
    for n, (_, kind, stake) in zip(balances, best["policy"]):
        chips = Fraction(stake).limit_denominator(1000) / exact(chip)
        assert chips.denominator == 1 and (kind, int(chips)) in oracle.moves(n), (n, kind, stake)
        assert float(oracle.chance(oracle.values, n, (kind, int(chips)))) == pytest.approx(
            float(oracle.values[n]), abs=1e-12), (n, kind, stake)
    by_chips = dict(zip(balances, best["policy"]))
    assert best["first_bet"] == (by_chips[start][1:] if start < oracle.target and start in by_chips else None)


def test_the_defaults_beside_the_fair_bound():
    best = tessaro_odds.best_possible(100, 20, 100)
    assert 0.824 < best["goal"] < 0.825 < best["fair_bound"] == 100 / 120
    assert best["first_bet"] == ("double_street", 4.0)
    assert best["states"] == 120 and len(best["policy"]) == 119
    tenths = tessaro_odds.best_possible(100, 20, 100, chip=0.1)
    assert tenths["states"] == 1200
    assert best["goal"] <= tenths["goal"] <= tenths["fair_bound"]  # finer chips allow every whole-chip system
    assert tessaro_odds.best_possible(100, 20, 100, wheel="double-zero")["goal"] < best["goal"]


# (balance, goal, loss limit, table maximum, progression): base unit 1 and
# whole multipliers, so every stake of the strategy is whole chips.
STRATEGY_SETTINGS = [
    (100, 20, 100, 500, (1, 2, 3, 5, 8, 13, 21, 34)),
    (50, 10, 50, 500, (1, 2, 3)),
    (40, 8, 40, 6, (1, 2, 3, 5, 8, 13, 21, 34)),     # the table maximum stops the strategy
    (50, 10, 15, 500, (1, 2, 3, 5, 8, 13, 21, 34)),  # a loss limit below the balance
    (30, 30, 30, 500, (1, 1, 2)),
    (100, 50, 100, 500, (2, 3)),
    (60, 1, 60, 500, (1,)),
]


@pytest.mark.parametrize("settings", STRATEGY_SETTINGS)
def test_the_strategy_never_beats_the_best_possible(settings):
    balance, goal, loss_limit, table_max, progression = settings
    strategy = tessaro_odds.exact_odds(1, balance, goal, loss_limit, table_max, progression)
    best = tessaro_odds.best_possible(balance, goal, loss_limit, table_max=table_max)
    assert strategy["goal"] <= best["goal"] + 1e-12 <= best["fair_bound"] + 2e-12


def test_a_table_maximum_is_one_amount_a_mapping_by_kind_or_the_hosts_record():
    record = [40, 20, 15, 10, 8, 6, 5]
    by_kind = dict(zip(RECORD_KINDS, record))
    assert tessaro_odds.best_possible(50, 30, 50, table_max=by_kind) == \
        tessaro_odds.best_possible(50, 30, 50, table_max=tuple(record))
    for _, kind, stake in tessaro_odds.best_possible(50, 30, 50, table_max=record)["policy"]:
        assert stake <= by_kind[BETS[kind][3]]
    everywhere = tessaro_odds.best_possible(50, 30, 50, table_max=7)
    assert everywhere == tessaro_odds.best_possible(50, 30, 50, table_max=dict.fromkeys(RECORD_KINDS, 7.0))


NAN = float("nan")
ALL_KINDS = dict.fromkeys(RECORD_KINDS, 10)


@pytest.mark.parametrize("arguments, keywords, error, message", [
    ((NAN, 20, 100), {}, ValueError, "balance must be a finite amount"),
    ((10**400, 20, 100), {}, ValueError, "balance must be a finite amount"),
    ((100, -1, 100), {}, ValueError, "goal must be"),
    ((100, 20, float("inf")), {}, ValueError, "loss_limit must be"),
    ((100, 20, 100), {"chip": 0}, ValueError, "chip must be a positive"),
    ((100, 20, 100), {"table_max": -1}, ValueError, "every table maximum"),
    ((100, 20, 100), {"table_max": {**ALL_KINDS, "split": NAN}}, ValueError, "every table maximum"),
    ((100, 20, 100), {"table_max": {**ALL_KINDS, "dozen": 5}}, ValueError, "no bet kind 'dozen'"),
    ((100, 20, 100), {"table_max": {"even_chance": 5}}, ValueError, "no maximum for 'straight_up'"),
    ((100, 20, 100), {"table_max": [5] * 6}, ValueError, "must hold 7 maxima, not 6"),
    ((100, 20, 100), {"table_max": "500"}, TypeError, "table_max must be a number, a mapping"),
    ((100, 20, 100), {"table_max": [5] * 6 + ["5"]}, TypeError, "a table maximum must be a number, not str"),
    ((100, 20, 100), {"wheel": "american"}, ValueError, "wheel must be 'single-zero' or 'double-zero'"),
    ((100, 20, 100), {"wheel": 38}, TypeError, "wheel must be a str"),
    (("100", 20, 100), {}, TypeError, "balance must be a number, not str"),
    ((100, 20, 100), {"chip": 0.005}, ValueError,
     "these settings have 24000 balances from the floor to the goal line, over the limit of 15000; take a larger"),
    ((100, 20), {}, TypeError, r"missing 1 required positional argument: 'loss_limit'"),
    ((100, 20, 100, 1, 500, "single-zero", 0), {}, TypeError, "takes from 3 to 6 positional arguments but 7"),
    ((100, 20, 100), {"chips": 1}, TypeError, "unexpected keyword argument 'chips'"),
])
def test_bad_arguments_are_refused_with_a_clear_error(arguments, keywords, error, message):
    with pytest.raises(error, match=message):
        tessaro_odds.best_possible(*arguments, **keywords)


class Stop(Exception):
    pass


def test_a_signal_handler_stops_a_long_solve_at_once():
    """Chips of 0.008 take seconds to solve; the handler runs within a poll
    interval of the signal (the 50 ms goal is measured in bench/odds_bench.py;
    a loaded machine is allowed far more here)."""
    def stop(*_):
        raise Stop(time.perf_counter())  # when the handler ran

    previous = signal.signal(signal.SIGALRM, stop)
    try:
        signalled = time.perf_counter() + 0.2
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Stop) as stopped:
            tessaro_odds.best_possible(100, 20, 100, chip=0.008)
        assert stopped.value.args[0] - signalled < 1.0
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
