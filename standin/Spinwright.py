"""Stand-in for the host application's main module.

Each function is one operation the strategy may call, with the host's name and
argument order; `casino` and `table` identify the table being played. The
answers come from the table in use (see host_table.py).
"""
from host_table import handle


# --- watching the table -----------------------------------------------------

def bet_time_closed(casino, table):
    """True once the table's betting time has closed."""
    return handle("bet_time_closed", casino, table)


def can_I_bet(casino, table):
    """True when the table takes bets and its latest result is readable."""
    return handle("can_I_bet", casino, table)


def result_check(casino, table, position):
    """The raw result shown at `position` (1 is the latest, up to 13)."""
    return handle("result_check", casino, table, position)


def is_light(casino, table):
    """True while the run must wait before betting."""
    return handle("is_light", casino, table)


def mute(casino, table):
    return handle("mute", casino, table)


def speak_message():
    return handle("speak_message")


# --- placing chips ----------------------------------------------------------

def optimize_bet_placement(casino, table, currency, areas, amount, version):
    """"Old way", or a plan (bets, doubles) for staking `amount` over `areas` areas."""
    return handle("optimize_bet_placement", casino, table, currency, areas, amount, version)


def find_best_combination(casino, table, currency, amount, version):
    """A mapping chip value -> chip count that makes up `amount` on one area."""
    return handle("find_best_combination", casino, table, currency, amount, version)


def click_at_base_unit(casino, table, currency, unit, balance, initial_balance, version):
    """Selects the chip of value `unit`."""
    return handle("click_at_base_unit", casino, table, currency, unit, balance, initial_balance, version)


def click_on_twelve(casino, table, dozen):
    """Puts the selected chip once on dozen 1, 2 or 3."""
    return handle("click_on_twelve", casino, table, dozen)


def click_at_double(casino, table, initial_balance, version):
    """Presses the table's double control once."""
    return handle("click_at_double", casino, table, initial_balance, version)


# --- limits and base units --------------------------------------------------

def max_bets(casino, table):
    """The table's maximum stake per bet kind, positions 0 to 6."""
    return handle("max_bets", casino, table)


def get_base_units(casino, table, currency):
    """The base units the host offers for this table and currency."""
    return handle("get_base_units", casino, table, currency)


# --- history and report -----------------------------------------------------

def format_time(seconds):
    """Text for a whole number of seconds."""
    return handle("format_time", seconds)


def save_balance(values):
    return handle("save_balance", values)


def save_data(row):
    return handle("save_data", row)


def send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance, balance, goal,
               total_time, label, from_addr=None):
    return handle("send_email", casino, table, to_addr, outcome, currency, base_unit, initial_balance,
                  balance, goal, total_time, label, from_addr=from_addr)
