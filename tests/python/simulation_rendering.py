"""The simulated run, the estimate's arithmetic and the goal probability, in plain Python.

`simulate` is the straightforward rendering of Tessaro_Dozens_Simulator that
the module must match result for result and exception for exception; its
spins come from the caller. `goal_probability` is the exact chance of
reaching the goal, summed over every reachable state with the same
arithmetic; `product_probability` is the closed form for whole-unit settings.
"""
from collections import defaultdict

FIRST_TWELVE = list(range(1, 13))
THIRD_TWELVE = list(range(25, 37))
WIN = 24 / 37
LOSS = 13 / 37


class ScriptedSpins:
    """The numbers given, then 1000 zeros (losses end most runs), then IndexError."""

    ZEROS_AFTER = 1000

    def __init__(self, numbers):
        self.numbers = list(numbers)
        self.used = 0

    def __call__(self):
        if self.used == len(self.numbers) + self.ZEROS_AFTER:
            raise IndexError("ran out of scripted spins")
        self.used += 1
        return self.numbers[self.used - 1] if self.used <= len(self.numbers) else 0


def simulate(base_unit, initial_balance, goal, max_loss, spin):
    """Returns ("yes" or "no", the final balance)."""
    balance = round(initial_balance, 2)
    loses = 0
    while balance >= initial_balance - max_loss + base_unit * (2 * 3 ** loses) and balance < initial_balance + goal:
        bet_amount = base_unit * (2 * 3 ** loses)
        balance = round(balance - bet_amount, 2)
        result = spin()
        if result in FIRST_TWELVE or result in THIRD_TWELVE:
            balance = round(balance + 3 * bet_amount / 2, 2)
            loses = 0
        else:
            loses += 1
    if balance >= initial_balance + goal:
        return "yes", balance
    return "no", balance


def goal_probability(base_unit, initial_balance, goal, max_loss, negligible=1e-15):
    """P("yes") over all spin sequences, by the run's own arithmetic."""
    frontier = {(round(initial_balance, 2), 0): 1.0}
    reached = 0.0
    while frontier:
        following = defaultdict(float)
        for (balance, loses), p in frontier.items():
            if p < negligible:
                continue
            if balance >= initial_balance - max_loss + base_unit * (2 * 3 ** loses) and balance < initial_balance + goal:
                bet_amount = base_unit * (2 * 3 ** loses)
                staked = round(balance - bet_amount, 2)
                following[round(staked + 3 * bet_amount / 2, 2), 0] += p * WIN
                following[staked, loses + 1] += p * LOSS
            elif balance >= initial_balance + goal:
                reached += p
        frontier = following
    return reached


def product_probability(base_unit, initial_balance, goal, max_loss):
    """For whole-cent units: the product over won cycles of 1 - (13/37)^n, n the stakes that fit."""
    floor = initial_balance - max_loss
    probability = 1.0
    balance = initial_balance
    while balance < initial_balance + goal:
        fits, left, stake = 0, balance, 2 * base_unit
        while left >= floor + stake:
            left -= stake
            stake *= 3
            fits += 1
        probability *= 1 - LOSS ** fits
        balance += base_unit
    return probability
