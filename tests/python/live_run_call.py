"""Calling the live run as the host does, with the test suites' table and money."""

CASINO, TABLE, CURRENCY, VERSION, TO = "Casino9", "T-1", "USD", "v2", "player@example.com"


def play(td, number=None, *, base_unit=1, initial_balance=100, goal=1, max_loss=100, live_stats=False,
         casino=CASINO):
    """One live run; `number` defaults to static mode on dozens 1 and 3."""
    if number is None:
        number = ["static", [1], [1, 3]]
    return td.Tessaro_Dozens_Strategy(casino, TABLE, CURRENCY, base_unit, initial_balance, goal, max_loss, number,
                                      TO, VERSION, live_stats)
