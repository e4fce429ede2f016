"""The live run and the Monte Carlo of the live strategy play the same spins
alike: the same stake, pair and balance at every pass, and the same end.

The live run plays on the virtual table through the stand-in host, the Monte
Carlo through the test-only probe, both on one recorded list of results per
seed."""
import importlib
import random
import sys

import pytest

import host_table
import virtual_time
from simulation_probe_path import TEST_MODULES_DIR
from testpaths import ROOT
from virtual_table import RecordedWheel, VirtualTable

if str(TEST_MODULES_DIR) not in sys.path:
    sys.path.insert(0, str(TEST_MODULES_DIR))
probe = importlib.import_module("live_simulation_probe")
from tessaro_tools.settings import Settings  # the dry run's own options

SPINS_PER_RUN = 600
SEEDS = range(100)


# Each row: the settings, and a label and balance that some of its runs must
# end with (the limits compared in cents). Between them the rows play every
# mode.
CASES = [
    pytest.param(Settings(balance=100.004, goal=20.006, loss_limit=100), None, id="odd money, hot"),
    pytest.param(Settings(mode="static", progression=(1, 2, 3, 5, 8), balance=36.74, goal=33.41, loss_limit=10),
                 ("Table Limit", 26.74), id="36.74 less 10, static"),
    pytest.param(Settings(mode="ftw", base_unit=5, balance=31.51, goal=20, loss_limit=31.51, table_max=1e9,
                          progression=(1, .5, 3, 3, 1.5, .5, 1.5, .5, .5)),
                 ("Won", 51.51), id="31.51 plus 20, ftw"),
    pytest.param(Settings(progression=(2,), auto_switch=False, goal=30), None, id="short ladder, hot fixed pair"),
    pytest.param(Settings(mode="static", static_pair=(2, 3), base_unit=0.5, table_max=5), None,
                 id="low table maximum, static"),
    # The virtual table reports 00 as 37, which the Monte Carlo draws for it.
    pytest.param(Settings(mode="ftw", wheel="double-zero"), None, id="double zero, ftw"),
]


def live_passes(td, monkeypatch, settings, results):
    clock = virtual_time.VirtualClock()
    table = VirtualTable(RecordedWheel(results), balance=settings.balance, table_max=settings.table_max, clock=clock)
    monkeypatch.setattr(td, "time", clock)
    monkeypatch.setattr(td, "datetime", virtual_time.fixed_datetime(2026, 3, 7))
    previous = host_table.in_use()
    host_table.use(table)
    try:
        td.Tessaro_Dozens_Strategy("Casino", "T1", "EUR", settings.base_unit, settings.balance, settings.goal,
                                   settings.loss_limit, settings.number(), "player@example.com", "v1", False)
    finally:
        host_table.use(previous)
    balances = table.stored.lists[-1]
    final_balance, outcome = table.stored.rows[-1][6:8]
    played = [round_ for round_ in table.rounds if round_.stakes]
    # The table keeps its own account in cents: after each round it holds
    # what the run's next balance says.
    assert balances[1:] == [round_.balance for round_ in played]
    passes = [(balance, round_.stake, tuple(round_.pair), round_.result) for balance, round_ in zip(balances, played)]
    return passes, stop_reason(settings, final_balance, len(played), table.tally["max_bets"]), outcome, final_balance


def stop_reason(settings, final_balance, bets, limits_asked):
    """Why the live run stopped, from what the host saw: the run asks for the
    table's limits once per pass that passed the loss floor and the goal, so
    one ask more than bets is the table's maximum; the limits are whole cents."""
    start = round(settings.balance, 2)
    if limits_asked > bets:
        return "table_max_stop"
    if final_balance < round(start - round(settings.loss_limit, 2), 2):
        return "lost"
    if final_balance >= round(start + round(settings.goal, 2), 2):
        return "goal"
    return "loss_limit_stop"


def simulated_passes(settings, results):
    # The table shows 13 results before the run sits down and one more lands
    # before each of the run's two readings: the Monte Carlo reads from the
    # second result on.
    run = probe.play(settings.base_unit, settings.balance, settings.goal, settings.loss_limit, settings.table_max,
                     list(settings.progression), settings.mode, settings.auto_switch, list(settings.static_pair),
                     results[1:])
    passes = [(balance, stake, tuple(pair), result) for balance, stake, pair, result in run["passes"]]
    return passes, run["reason"], run["outcome"], run["balance"]


@pytest.mark.parametrize("settings, edge", CASES)
def test_live_run_and_monte_carlo_play_the_same_passes(td, monkeypatch, settings, edge):
    ends = set()
    for seed in SEEDS:
        generator = random.Random(seed)
        results = [generator.randint(0, 37 if settings.wheel == "double-zero" else 36) for _ in range(SPINS_PER_RUN)]
        live, *live_end = live_passes(td, monkeypatch, settings, results)
        simulated, *simulated_end = simulated_passes(settings, results)
        for number, (ours, theirs) in enumerate(zip(live, simulated), 1):
            assert ours == theirs, f"seed {seed}, pass {number}: live (balance, stake, pair, result) {ours}"
        assert len(live) == len(simulated), f"seed {seed}: the two stopped at different passes"
        assert live_end == simulated_end, f"seed {seed}: (reason, outcome, final balance)"
        ends.add(tuple(live_end[1:]))
    if edge is not None:
        assert edge in ends, "no run of these seeds ends exactly on the limit; choose more seeds"
