// What help() and inspect.signature() show for the module's callables: each
// text starts with the signature line that __text_signature__ is cut from.
#pragma once

#include "core/rules/ladder.hpp"
#include "core/rules/run_options.hpp"

namespace tessaro::docstrings {

// CPython splits the text at ")\n--\n\n" and only if it opens with the function's own name and a
// parenthesis; otherwise __text_signature__ is None and the raw line shows up in help(). inspect
// drops $module, the bound module object, and the slash marks file_path as positional only. The
// empty case rests on a size of exactly 0, so a file holding one newline goes on to the JSON
// parser and raises.
inline constexpr char read_data_from_file[] =
    "read_data_from_file($module, file_path, /)\n--\n\n"
    "Read the strategy form the host saved in the file `file_path`.\n"
    "\n"
    "Returns None when the file is empty (0 bytes), otherwise the JSON value it\n"
    "holds, normally a dict for process_data(). Raises FileNotFoundError for a\n"
    "missing file, OSError when it cannot be read and json.JSONDecodeError when\n"
    "it does not hold one JSON document (whitespace alone included).";

// Only the keys and the result: hosts show this text to their users.
inline constexpr char process_data[] =
    "process_data($module, data, /)\n--\n\n"
    "Normalise a saved strategy form into the settings (mode, progression, extra).\n"
    "\n"
    "Reads four keys of the mapping `data`; a key that is missing, None or blank\n"
    "falls back to its default:\n"
    "  td_mode         '" TESSARO_MODE_HOT "', '" TESSARO_MODE_FTW "' or '" TESSARO_MODE_STATIC
    "' (default '" TESSARO_MODE_HOT "')\n"
    "  td_progression  the stake multipliers, e.g. '2,4,6' or a list\n"
    "                  (default [" TESSARO_DEFAULT_PROGRESSION_TEXT "])\n"
    "  td_dynamic      hot mode's auto-switch flag (default True)\n"
    "  td_static_pair  static mode's two dozens, e.g. '1,3'\n"
    "\n"
    "Returns (mode, progression, extra): progression is a list of floats or the\n"
    "default list of ints; extra is the auto-switch flag in '" TESSARO_MODE_HOT "' mode, the list\n"
    "of two distinct dozens (1 to 3) in '" TESSARO_MODE_STATIC "' mode and None in '" TESSARO_MODE_FTW "' mode.";

// With no slash in the signature, the eleven parameters may be passed by position or keyword, so
// their names and order are part of the interface. As an example of the text, base_unit 0.5 at a
// step of 4 puts 2 on each dozen, 4 in all. From 100 with goal 20 and max_loss 30 the run ends at
// 120, and a stake of 4 still fits at 74, since it leaves exactly 70.
inline constexpr char strategy[] =
    "Tessaro_Dozens_Strategy($module, /, casino, table, currency, base_unit, initial_balance,"
    " goal, max_loss, number, to_addr, version, liveStats)\n--\n\n"
    "Play one live run on the host's table and return None when it has ended.\n"
    "\n"
    "Stakes the same amount on two dozens every spin through the host's Spinwright\n"
    "module, base_unit times a step of the progression's ladder on each, until the\n"
    "balance reaches initial_balance + goal, the next stake would take it below\n"
    "initial_balance - max_loss, or the stake passes the table's maximum for a\n"
    "dozen; then has the host store the run and e-mail the report to to_addr.\n"
    "number 0 takes the settings from the form the user saved (its file is emptied,\n"
    "and read again until the host writes one); otherwise number is the sequence\n"
    "[mode, progression, extra]. A true liveStats shows the host's statistics\n"
    "window, and the call returns when that window's run() returns. Blocks the\n"
    "calling thread for the whole run. Raises what the host's operations raise,\n"
    "TypeError when APPDATA is not set and the form is to be read, and the errors\n"
    "of read_data_from_file(); a run that raises stores and sends nothing.";

// With base_unit 1 the stakes per spin are 2, 6 and 18, so a win on the third spin returns 27 and
// leaves 27 - 26 = 1 unit gained. With max_loss 10, two losses cost 8, the 18 no longer fits and
// the answer is 'no'. The estimate counts a replaced simulator's answers by comparing them with
// 'yes', so that word is a contract as well as documentation.
inline constexpr char simulator[] =
    "Tessaro_Dozens_Simulator($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n"
    "Play one run of the simple model on random spins of a single-zero wheel.\n"
    "\n"
    "The model stakes base_unit on dozens 1 and 3, triples both stakes after each\n"
    "loss and starts over after a win, from initial_balance rounded to cents, while\n"
    "the next stake fits above initial_balance - max_loss and the balance is below\n"
    "initial_balance + goal. Returns 'yes' when the goal line was reached, else\n"
    "'no'. Raises TypeError for arguments that are not numbers.";

// One run is worth 0.01, so 6543 goals out of 10000 give 65.43. The count and the printed sentence
// are also written out in estimate.cpp and must change together with this text. *args and **kwargs
// stand for the binding's ignored extras.
inline constexpr char percentage[] =
    "Tessaro_Dozens_Percentage($module, /, base_unit, initial_balance, goal, max_loss, *args, **kwargs)"
    "\n--\n\n"
    "Estimate the simple model's chance of reaching the goal, in percent.\n"
    "\n"
    "Prints 'Please wait while calculating the probability ...', calls\n"
    "Tessaro_Dozens_Simulator 10000 times with the four arguments and returns the\n"
    "share of 'yes' answers times 100, a float from 0.0 to 100.0 (steps of 0.01).\n"
    "Further arguments are accepted and ignored. Raises TypeError for arguments that\n"
    "are not numbers, and what a replaced simulator raises.";

inline constexpr char optimal_base_unit[] =
    "Tessaro_Dozens_Optimal_Base_Unit($module, /, casino, table, currency, initial_balance, goal, max_loss,"
    " *args, **kwargs)\n--\n\n"
    "Choose the host's base unit with the best estimated chance of the goal.\n"
    "\n"
    "Prints 'Please wait while calculating the optimal base unit ...', asks\n"
    "Spinwright.get_base_units(casino, table, currency), estimates each candidate\n"
    "that is at most goal, initial_balance and max_loss as Tessaro_Dozens_Percentage\n"
    "does (without its line; the others score 0.0) and returns (the first candidate\n"
    "with the highest percentage, as the host gave it, that percentage). Further\n"
    "arguments are accepted and ignored. Raises ValueError when the host offers no\n"
    "base units, and what the host's call or an estimate raises.";

// A module has no signature, so this text carries no marker line. The simpler model keeps to
// dozens 1 and 3 and triples, so its chance does not describe a live run with another progression
// or pair.
inline constexpr char module[] =
    "The Tessaro Dozens strategy for the host: the live run (Tessaro_Dozens_Strategy),\n"
    "one run of the simpler model (Tessaro_Dozens_Simulator), its goal chance over\n"
    "10000 runs (Tessaro_Dozens_Percentage), the base unit search\n"
    "(Tessaro_Dozens_Optimal_Base_Unit) and the saved form's readers.";

}  // namespace tessaro::docstrings
