"""The benchmark's baseline: the simulator, the estimate and the search in plain Python.

This is not part of the product. It is the most direct Python rendering of
Tessaro_Dozens_Simulator, Tessaro_Dozens_Percentage and
Tessaro_Dozens_Optimal_Base_Unit, with its spins from random.randint, so that
simulation_bench.py can set the module's time beside what the same work costs
in the interpreter.
"""
import random


def simulator(base_unit, initial_balance, goal, max_loss):
    First_twelve = list(range(1, 13))
    Third_twelve = list(range(25, 37))
    balance = round(initial_balance, 2)
    loses = 0
    while balance >= initial_balance - max_loss + base_unit * (2 * 3 ** loses) and balance < initial_balance + goal:
        bet_amount = base_unit * (2 * 3 ** loses)
        balance = round(balance - bet_amount, 2)
        result = random.randint(0, 36)
        if result in First_twelve or result in Third_twelve:
            balance = round(balance + 3 * bet_amount / 2, 2)
            loses = 0
        else:
            loses += 1
    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def percentage(base_unit, initial_balance, goal, max_loss, repetition=10000):
    result = 0
    for _ in range(repetition):
        if simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return result * 100 / repetition


def optimal_base_unit(base_units, initial_balance, goal, max_loss, repetition=10000):
    percentages = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(percentage(base_unit, initial_balance, goal, max_loss, repetition))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    return base_units[percentages.index(max_percentage)], max_percentage
