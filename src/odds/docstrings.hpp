// What help() and inspect.signature() show for the module's functions: each
// text starts with the signature line that __text_signature__ is cut from.
#pragma once

#include "core/rules/ladder.hpp"
#include "core/rules/run_options.hpp"

namespace tessaro::odds::docstrings {

// Python cuts the signature off only when the text starts with the function's name in the method
// table, an opening bracket follows, and the "--" line with a blank line after it closes the
// signature. STATE_CAP is a name, not a number, so inspect.signature() has to find it as an
// attribute of the module. The 1/37 follows from a dozen's odds: 12 pockets win twice the stake
// and 25 lose it, (24 - 25) / 37. A mean_staked of 370 thus means a mean loss of 10.
inline constexpr char exact_odds[] =
    "exact_odds($module, /, base_unit, balance, goal, loss_limit, table_max=500,"
    " progression=(" TESSARO_DEFAULT_PROGRESSION_TEXT "), *, max_states=STATE_CAP, wheel='single-zero',"
    " distributions=True)\n--\n\n"
    "The exact outcome of a live run that bets every pass on a fair wheel, 'single-zero'\n"
    "(37 pockets) or 'double-zero' (38; 0 and 00 lose for every dozen).\n"
    "\n"
    "Returns a dict: the probability of each way the run stops ('goal',\n"
    "'loss_limit_stop', 'table_max_stop', 'lost'), 'labels' (the probability of each\n"
    "outcome the host records), 'mean_final_balance', 'mean_spins', 'mean_staked' (the\n"
    "money a run places on the table), 'final_balance_sd', 'mean_final_balance_missed'\n"
    "(over the runs that stop short of the goal; None if none does), 'states' (how\n"
    "many states were solved), 'final_balance', a list of (balance, probability), and\n"
    "two dicts value -> probability in ascending order: 'spins' (the run's length) and\n"
    "'lowest_balance' (the lowest balance after a result, the start included). These two\n"
    "cost tens of solves; they are None with distributions=False and when they would\n"
    "take more than a few seconds. Each unit staked loses 1/37 on average on the\n"
    "single-zero wheel and 2/38 on the double-zero one, so balance - mean_final_balance\n"
    "is mean_staked / 37 (or mean_staked * 2 / 38).\n"
    "Amounts are any real numbers (int, float, Fraction, Decimal); the progression is\n"
    "any ordered iterable of at most 100000 numbers, an empty one being the live run's\n"
    "ladder 1, 1, 2, 3, 5, ...\n"
    "Raises ValueError for settings a run cannot be played with, for a bound on the\n"
    "states reached above max_states and for a wheel of another name; TypeError for\n"
    "values that are not numbers and for a progression without a fixed order (a set,\n"
    "a dict); the error of a signal handler (Ctrl-C) that stops the solve.";

// Errors of single entries come back inside the list, so a caller must test each item's type
// before using it as a dict. With three entries of which the second has a bad base unit, the list
// still has three items, with the exception at index 1. Problems with the call itself, such as an
// unknown name in `keys`, are raised instead. The `*` in the signature makes threads and keys
// keyword-only, and this must agree with how the arguments are bound.
inline constexpr char exact_odds_many[] =
    "exact_odds_many($module, /, settings, *, threads=0, keys=None)\n--\n\n"
    "Many exact_odds calls at once: `settings` is an iterable of mappings, each\n"
    "holding the keyword arguments of one call (base_unit, balance, goal, loss_limit,\n"
    "and table_max, progression, max_states, wheel, distributions as they are wanted).\n"
    "\n"
    "Returns a list in the same order: for each entry the dict exact_odds(**entry)\n"
    "returns, or the ValueError, TypeError or OverflowError that call would raise, as\n"
    "the exception object (same type, same message), not raised; an entry that is no\n"
    "mapping or holds an unknown key is such an error. With `keys` (an iterable of key\n"
    "names of exact_odds' dict) each dict holds only those keys, and what no key kept\n"
    "needs is not solved (the distributions) or not kept (the final balances), so a\n"
    "search over very many settings holds little for each.\n"
    "The solves run on `threads` workers (0: one per core) without the interpreter\n"
    "lock; each answer is the one of a single call, whatever the threads. Raises\n"
    "TypeError for settings that are no iterable (or one mapping), ValueError for a\n"
    "bad `threads` or an unknown name in `keys`, MemoryError, and the error of a\n"
    "signal handler (Ctrl-C) that stops the solves.";

// The progression macro stands between two string literals and is joined to them at compile time,
// so it must itself expand to a string literal. By the rules given here, candidates 20 and 30 with
// a goal of 10 both score 0, and the first one wins, so the result is 20 with a chance of 0. The
// base unit comes back as the caller gave it, not as a converted number.
inline constexpr char best_base_unit[] =
    "best_base_unit($module, /, base_units, balance, goal, loss_limit, table_max=500,"
    " progression=(" TESSARO_DEFAULT_PROGRESSION_TEXT "), *, max_states=STATE_CAP, wheel='single-zero')\n--\n\n"
    "The base unit of `base_units` with the highest exact goal chance, as a tuple\n"
    "(base unit as given, goal chance from 0 to 1).\n"
    "\n"
    "As the host's search does, a candidate above the goal, the balance or the loss\n"
    "limit is not played and scores 0, and among equal chances the first candidate\n"
    "wins. The candidates played are solved together on every core. Raises ValueError\n"
    "for an empty list and for a candidate that is played but cannot be solved (its\n"
    "message names the first such entry).";

// The defaults in the signature are text only and do not set anything. static_pair=(1, 3) is
// written out by hand, while a missing argument is read as core::default_pair, so a change to one
// needs the same change to the other. The mode's name comes from a macro. Because the chunks and
// their random streams do not depend on the thread count, a result can be repeated from its
// returned seed on a machine with another number of cores.
inline constexpr char simulate[] =
    "simulate($module, /, base_unit, balance, goal, loss_limit, table_max=500,"
    " progression=(" TESSARO_DEFAULT_PROGRESSION_TEXT "), *, mode='" TESSARO_MODE_HOT "', auto_switch=True,"
    " static_pair=(1, 3), runs=100000, seed=None, threads=0, wheel='single-zero')\n--\n\n"
    "Plays `runs` runs of the live strategy on a seeded fair wheel ('single-zero' or\n"
    "'double-zero', whose 00 is drawn as 37), with the mode's\n"
    "pair picks, and returns counts of each way of stopping and of each label,\n"
    "'recorded_as' (for each way of stopping that occurred, the runs of each label the\n"
    "host recorded for it: {'loss_limit_stop': {'Table Limit': 2931, 'Tied': 3}}), the goal\n"
    "rate's Wilson 95% interval ('goal_interval'), the mean final balance and spins,\n"
    "'mean_staked' (the money a run places on the table), 'final_balance_sd' (over the\n"
    "runs), and the distributions of the final balance, of the worst drawdown (from the\n"
    "running high), of the lowest balance after a result (the start included) and of the\n"
    "run length as sorted lists of (value, runs). The means, the spread and the three\n"
    "histograms of the final balance, lowest balance and run length sample the figures of\n"
    "exact_odds of the same names. Without a seed one is drawn from the operating system\n"
    "and returned under 'seed'.\n"
    "\n"
    "mode, auto_switch and static_pair are read as the live run reads its settings\n"
    "(a mode text naming no mode plays hot; 'no' switches auto-switch off); the\n"
    "settings played are returned under 'mode', 'auto_switch' and 'static_pair'.\n"
    "The runs are played on `threads` threads (0: one per core) in fixed chunks with\n"
    "streams of their own, so one seed gives the same result whatever the threads.\n"
    "Raises ValueError for settings a run cannot be played with, runs outside 1 to\n"
    "2**40 and a seed outside 0 to 2**64 - 1; TypeError for values of the wrong kind;\n"
    "the error of a signal handler (Ctrl-C) that stops the play.";

// The chip, table_max and wheel shown are the defaults of BestPlaySettings written out again,
// since best_possible leaves those fields alone when the arguments are missing; the two must
// agree. As an example of fair_bound, a balance of 100, a goal of 50 and a loss limit of 100 put
// the floor at 0 and the goal line at 150, which gives 100 / 150, about 0.667. For two_dozens the
// stake counts once per dozen, so a stake of 5 puts 10 on the table.
inline constexpr char best_possible[] =
    "best_possible($module, /, balance, goal, loss_limit, chip=1.0, table_max=500, wheel='single-zero')\n--\n\n"
    "The best chance any betting system can give of reaching balance + goal before\n"
    "balance - loss_limit, when each spin it either stops or stakes a whole number of\n"
    "chips on one bet: a kind of the table-limit record (straight_up, split, street,\n"
    "corner, double_street, dozen_or_column, even_chance) or two_dozens, this\n"
    "strategy's equal stake on each of two dozens (its stake is the stake on each).\n"
    "No loss may pass the floor and no stake its kind's table maximum: table_max is one\n"
    "amount for every kind, a mapping by kind or the host's record of seven maxima.\n"
    "\n"
    "Returns a dict: 'goal' (the best chance, exact to 1e-12), 'first_bet' ((kind,\n"
    "stake), or None at the goal or when nothing can be staked), 'policy' (a best\n"
    "(balance, kind, stake) at every balance of the chip lattice below the goal line\n"
    "where a bet can be placed), 'fair_bound' ((balance - floor) / (goal line - floor),\n"
    "which no system passes on these wheels) and 'states' (balances solved). Raises\n"
    "ValueError for amounts that are not finite or below 0, and for settings with more\n"
    "than 15000 balances from the floor to the goal line or whose exact solve would\n"
    "need too much memory; TypeError for values that are not numbers.";

}  // namespace tessaro::odds::docstrings
