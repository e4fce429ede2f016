// What help() and inspect.signature() show for the module's functions: each
// text starts with the signature line that __text_signature__ is cut from.
#pragma once

namespace tessaro::odds::docstrings {

inline constexpr char exact_odds[] =
    "exact_odds($module, /, base_unit, balance, goal, loss_limit, table_max=500,"
    " progression=(1, 2, 3, 5, 8, 13, 21, 34))\n--\n\n"
    "The exact outcome of a live run that bets every pass on a fair single-zero wheel.\n"
    "\n"
    "Returns a dict: the probability of each way the run stops ('goal',\n"
    "'loss_limit_stop', 'table_max_stop', 'lost'), 'labels' (the probability of each\n"
    "outcome the host records), 'mean_final_balance', 'mean_spins', 'states' (how many\n"
    "states were solved) and 'final_balance', a list of (balance, probability).\n"
    "Raises ValueError for settings a run cannot be played with and for a state space\n"
    "above STATE_CAP states; TypeError for values that are not numbers.";

inline constexpr char simulate[] =
    "simulate($module, /, base_unit, balance, goal, loss_limit, table_max=500,"
    " progression=(1, 2, 3, 5, 8, 13, 21, 34), *, mode='hot', auto_switch=True,"
    " static_pair=(1, 3), runs=100000, seed=None)\n--\n\n"
    "Plays `runs` runs of the live strategy on a seeded fair wheel, with the mode's\n"
    "pair picks, and returns counts of each way of stopping and of each label, the mean\n"
    "final balance and spins, and the distributions of the worst drawdown and of the\n"
    "run length as sorted lists of (value, runs). Without a seed one is drawn from the\n"
    "operating system and returned under 'seed'. Raises ValueError for settings a run\n"
    "cannot be played with, an unknown mode, a static_pair that is not two dozens,\n"
    "runs outside 1 to 2**40 and a seed outside 0 to 2**64 - 1; TypeError for values\n"
    "of the wrong kind; the error of a signal handler (Ctrl-C) that stops the play.";

}  // namespace tessaro::odds::docstrings
