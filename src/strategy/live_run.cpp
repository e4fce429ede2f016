// The live run: the strategy played for real through the host, from the
// host's call until the run has ended.
//
// One LiveRun object holds the run's variables; its member functions are the
// run's operations and phases, in the order the run makes them. Money values
// stay the runtime's own numbers and go through the runtime's arithmetic, so
// an int balance stays an int until a stake makes it a float, and the host
// receives exactly the values that Python arithmetic would give it.
#include "core/dozens.hpp"
#include "core/ladder.hpp"
#include "core/money.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "strategy/functions.hpp"
#include "strategy/host.hpp"
#include "strategy/settings_values.hpp"
#include "strategy/support_mailbox.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {
namespace {

using core::Dozen;
using core::Result;
using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::call;
using pyapi::call_method;
using pyapi::check;
using pyapi::compare;
using pyapi::owned;
using pyapi::to_py;

// The same text labels the statistics window, the saved history row and the last report value.
constexpr const char* label_text = "Tessaro Dozens";
// Most results kept in recent_. warm_up_history reads the same number of positions, so its
// unchecked pushes stay within this bound.
constexpr std::size_t window_size = 13;
// Length asked of extend_fib. Index limits elsewhere come from fib_.size(), not from this
// constant.
constexpr std::size_t ladder_length = 60;
// Position of each bet kind's maximum in the host's table-limit record.
constexpr std::pair<std::string_view, long> max_index[] = {
    {"straight_up", 0}, {"split", 1},           {"street", 2},      {"corner", 3},
    {"double_street", 4}, {"dozen_or_column", 5}, {"even_chance", 6},
};

// PyObject_Length sets a TypeError for an object without a length; the throw passes it on, and
// resolve_settings relies on that to reject a plain number.
Py_ssize_t length_of(Borrowed x) {
    const Py_ssize_t length = PyObject_Length(x.get());
    if (length < 0) pyapi::throw_error();
    return length;
}

// --- the runtime's arithmetic on money values --------------------------------

Ref sub(Borrowed a, Borrowed b) { return owned(PyNumber_Subtract(a.get(), b.get())); }
Ref add(Borrowed a, Borrowed b) { return owned(PyNumber_Add(a.get(), b.get())); }
Ref mul(Borrowed a, Borrowed b) { return owned(PyNumber_Multiply(a.get(), b.get())); }
bool lt(Borrowed a, Borrowed b) { return compare(a, b, Py_LT); }
bool ge(Borrowed a, Borrowed b) { return compare(a, b, Py_GE); }

// round(value, 2): exact floats by the C++ rounding, exact ints unchanged,
// anything else by the runtime's round.
Ref round_money(Borrowed module, Borrowed value) {
    // Only the exact types take the short paths: a subclass may define its own rounding, so it
    // goes to the `round` bound in the module's namespace.
    if (PyFloat_CheckExact(value.get())) return to_py(tessaro::round2(PyFloat_AS_DOUBLE(value.get())));
    if (PyLong_CheckExact(value.get())) return value.new_ref();
    return call(pyapi::global(module, "round"), value, 2L);
}

// A money value as the double that float arithmetic would turn it into, when
// that conversion is the one Python makes (exact ints and floats, bools).
bool as_plain_double(Borrowed value, double& out) {
    PyObject* v = value.get();
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        return true;
    }
    // A bool counts as 0 or 1, as in Python arithmetic. For any other type `out` stays untouched
    // and the caller must use the runtime's arithmetic instead.
    if (PyLong_CheckExact(v) || PyBool_Check(v)) {
        out = pyapi::check_value(PyLong_AsDouble(v));  // OverflowError as in int-float arithmetic
        return true;
    }
    return false;
}

// int(x), or -1 when x cannot be read as an integer. Results outside the 64-bit
// range saturate; they belong to no dozen either way.
Result normalize_result(Borrowed x) {
    // Text such as "17" converts too, and a float loses its fraction.
    Ref number = pyapi::except_exception([&] { return owned(PyNumber_Long(x.get())); }, [] { return Ref(); });
    if (!number) return -1;
    // On overflow the call returns -1 without raising, so the flag must be looked at before n;
    // otherwise a huge number would pass for an unreadable result.
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return n;
}

// A count of clicks or presses: must be an integer, as range() requires.
Py_ssize_t repeat_count(Borrowed count) {
    // PyNumber_Index refuses floats, so 2.0 raises a TypeError rather than counting as 2. A
    // negative count passes and makes the callers' loops run zero times.
    Ref index = owned(PyNumber_Index(count.get()));
    return pyapi::check_value(PyNumber_AsSsize_t(index.get(), PyExc_OverflowError));
}

// --- settings ------------------------------------------------------------------

struct Settings {
    // These defaults stand when the mode text is unknown, because resolve_settings then returns
    // before it sets them.
    std::string mode = "hot";
    Ref progression;
    // Read only in "hot" mode: true picks the pair anew before each bet, false keeps the pair
    // chosen at start-up.
    bool dynamic = true;
    std::vector<long> static_pair;  // only in "static" mode
};

// Re-reading without pause must still give way to signal handlers (Ctrl-C).
void let_signals_in() { check(PyErr_CheckSignals()); }

// State of a single run. balance_ is set at start-up, debited in spin_cycle and credited in
// settle; last_peak_ never falls after start-up; step_idx_ counts losing steps since the last
// peak, capped at the ladder's end.
class LiveRun {
public:
    // The indexes follow the order of strategy_parameters, so the two must change together. The
    // table, a[1], is kept only inside host_.
    LiveRun(Borrowed module, const std::array<PyObject*, 11>& a)
        : module_(module.new_ref()),
          host_(module, a[0], a[1]),
          casino_(Ref::borrow(a[0])),
          currency_(Ref::borrow(a[2])),
          base_unit_(Ref::borrow(a[3])),
          initial_balance_(Ref::borrow(a[4])),
          goal_(Ref::borrow(a[5])),
          max_loss_(Ref::borrow(a[6])),
          number_(Ref::borrow(a[7])),
          to_addr_(Ref::borrow(a[8])),
          version_(Ref::borrow(a[9])),
          live_stats_arg_(Ref::borrow(a[10])) {}

    // The order is fixed: start_up builds the ladder from the settings, spin_cycle needs ladder
    // and first pair, and finish needs the last_spin_ that the cycle leaves. An error thrown in
    // any phase skips the rest, so an aborted cycle saves no history and sends no report.
    void play() {
        resolve_settings();
        start_up();
        spin_cycle();
        finish();
    }

private:
    Ref global(const char* name) const { return pyapi::global(module_, name); }
    Ref round2(Borrowed value) const { return round_money(module_, value); }
    void sleep(double seconds) const { call_method(global("time"), "sleep", seconds); }
    Ref now() const { return call_method(global("time"), "time"); }

    // --- settings resolution ---------------------------------------------------

    Ref form_data() {
        // Blocks until the form has content, then returns it as a list of mode, progression and
        // extra, the same shape a caller may pass directly as `number`.
        Ref os = global("os");
        Ref path = attr_of(os, "path");
        // Without this environment variable getenv gives None, and the path join below raises a
        // TypeError.
        Ref app_data = call_method(os, "getenv", "APPDATA");
        Ref user_data_path = call_method(path, "join", app_data, "Korvane_Roulette");
        Ref keyword_names = owned(Py_BuildValue("(s)", "exist_ok"));
        pyapi::call_with_keywords(attr_of(os, "makedirs"), keyword_names, user_data_path, true);
        Ref file_path = call_method(path, "join", user_data_path, "form_data.txt");

        // The read comes before the emptying, so a form that is already there is used. Opening
        // with "w" then leaves a zero-byte file.
        Ref data = call(global("read_data_from_file"), file_path);
        call_method(call(global("open"), file_path, "w"), "close");
        // read_data_from_file answers None for a zero-byte file, so this loop waits until
        // something has been written.
        while (data.get() == Py_None) {
            let_signals_in();
            data = call(global("read_data_from_file"), file_path);
        }
        auto [mode_ui, progression_ui, extra_ui] = pyapi::unpack<3>(call(global("process_data"), data));
        Ref number = owned(PyList_New(0));
        for (const Ref* item : {&mode_ui, &progression_ui, &extra_ui}) check(PyList_Append(number.get(), item->get()));
        return number;
    }

    static Ref attr_of(Borrowed object, const char* name) { return pyapi::attr(object, name); }

    void resolve_settings() {
        Ref number = number_;
        // Zero asks for the form. The comparison is the runtime's, so 0.0 and False ask for it
        // too.
        if (compare(number, to_py(0L), Py_EQ)) number = form_data();
        const bool sequence = is_list_or_tuple(number);
        auto item = [&](long i) { return owned(PyObject_GetItem(number.get(), to_py(i).get())); };

        // An empty list and a value that is no list or tuple both mean "hot".
        Ref mode = sequence && length_of(number) >= 1 ? folded_text(item(0)) : to_py("hot");

        Ref progression = default_progression();
        // A string has a length and passes, yet yields only defaults: "static" as the whole value
        // gives mode "hot", the default progression and no extra.
        const Py_ssize_t length = length_of(number);  // no type test: a number without a length raises here
        if (length > 1) {
            Ref second = item(1);
            // A second item of another type is ignored, and the default progression stays.
            if (is_list_or_tuple(second)) progression = second;
        }
        // One item that float() refuses drops the whole list: [1, "x"] becomes the default
        // progression, not [1.0].
        settings_.progression = pyapi::except_exception(
            [&] {
                Ref floats = owned(PyList_New(0));
                pyapi::for_each(progression, [&](Ref v) {
                    check(PyList_Append(floats.get(), owned(PyNumber_Float(v.get())).get()));
                });
                return floats;
            },
            default_progression);

        Ref extra = sequence && length > 2 ? item(2) : pyapi::none();

        const char* known_mode = matching_word(mode, {"hot", "ftw", "static"});
        if (known_mode == nullptr) return;  // any other mode text: hot, switching pairs, whatever the flag says
        settings_.mode = known_mode;
        if (settings_.mode == "hot") {
            // Bools are tested first because PyLong_Check accepts them as well. A type in neither
            // branch, None included, leaves the flag true.
            if (PyBool_Check(extra.get())) {
                settings_.dynamic = extra.get() == Py_True;
            } else if (PyLong_Check(extra.get()) || PyFloat_Check(extra.get()) || PyUnicode_Check(extra.get())) {
                settings_.dynamic = matching_word(folded_text(extra), true_words) != nullptr;
            }
        } else if (settings_.mode == "static") {
            settings_.static_pair = resolve_static_pair(extra);
        }
    }

    static std::vector<long> resolve_static_pair(Borrowed extra) {
        // No extra means dozens 1 and 3; a single value such as 2 is wrapped as [2] and completed
        // below.
        Ref sp = extra.get() == Py_None ? owned(Py_BuildValue("[ii]", 1, 3)) : extra.new_ref();
        if (!is_list_or_tuple(sp)) sp = owned(Py_BuildValue("[O]", sp.get()));
        // An item that int() refuses discards the whole list in favour of 1 and 3, while a
        // readable number outside 1 to 3 is only filtered out.
        std::vector<long> converted = pyapi::except_exception(
            [&] {
                std::vector<long> out;
                pyapi::for_each(sp, [&](Ref v) {
                    Ref n = owned(PyNumber_Long(v.get()));
                    int overflow = 0;
                    const long value = PyLong_AsLongAndOverflow(n.get(), &overflow);
                    // An overflowing number is stored as 0, which the range filter below then
                    // drops.
                    out.push_back(overflow != 0 ? 0 : value);
                });
                return out;
            },
            [] { return std::vector<long>{1, 3}; });
        // Filter, fill from the lowest unused dozen, then cut to two: [5, 2] becomes [2] and then
        // [2, 1]; [1, 2, 3] becomes [1, 2]. A repeated dozen such as [2, 2] survives here and is
        // replaced in choose_pair.
        std::vector<long> pair;
        for (long d : converted) {
            if (d >= 1 && d <= 3) pair.push_back(d);
        }
        for (long d = 1; d <= 3 && pair.size() < 2; ++d) {
            if (std::find(pair.begin(), pair.end(), d) == pair.end()) pair.push_back(d);
        }
        if (pair.size() > 2) pair.resize(2);
        return pair;
    }

    // --- the run's operations on dozens, ladder and table limit ------------------

    Result read_result(long position) const { return normalize_result(host_.result_check(position)); }

    void remember(Result r) {
        // Newest result last; the oldest ones are dropped from the front once the window is full.
        recent_.push_back(r);
        if (recent_.size() > window_size) recent_.erase(recent_.begin(), recent_.end() - window_size);
    }

    std::vector<Dozen> hot_or_default() const {
        // With no results yet there is nothing to rank, so the fixed pair is used and
        // pick_hot_pair never sees an empty window.
        if (recent_.empty()) return {1, 3};
        const auto pair = core::pick_hot_pair(recent_);
        return {pair[0], pair[1]};
    }

    long safest_index_for_peak() const {
        // Finds the lowest ladder step whose win would bring the balance back to its peak. A win
        // pays three stakes after two were debited, a net gain of one stake, so one stake is
        // compared with the shortfall.
        double balance = 0, peak = 0, unit = 0;
        if (as_plain_double(balance_, balance) && as_plain_double(last_peak_, peak) &&
            as_plain_double(base_unit_, unit)) {
            return core::safest_index_for_peak(fib_, unit, balance, peak);
        }
        // Other number types: the same steps in the runtime's arithmetic.
        if (ge(balance_, last_peak_)) return 0;
        // With unit 1, balance 90, peak 100 and a ladder of 1, 2, 4, 8, 16, the shortfall is 10;
        // for a tolerance below 2 the first step that covers it is index 4.
        Ref threshold = sub(sub(last_peak_, balance_), to_py(core::peak_tolerance));
        for (std::size_t i = 0; i < fib_.size(); ++i) {
            if (ge(mul(base_unit_, to_py(fib_[i])), threshold)) return static_cast<long>(i);
        }
        // No step covers the shortfall, so the highest one is used.
        return static_cast<long>(fib_.size()) - 1;
    }

    bool table_limit_ok(std::string_view kind, Borrowed stake_per_area) const {
        // The stake is that of one area, not the whole bet. A stake equal to the table's maximum
        // is still allowed.
        const double stake = pyapi::check_value(PyFloat_AsDouble(stake_per_area.get()));
        Ref rounded = to_py(tessaro::round2(stake));
        // Asked of the host at every check, so a limit that changes during the run is respected.
        Ref record = host_.max_bets();
        const auto* entry = std::find_if(std::begin(max_index), std::end(max_index),
                                         [&](const auto& e) { return e.first == kind; });
        if (entry == std::end(max_index)) {
            // An unknown kind raises the error a Python dict lookup would, with the kind as its
            // value.
            PyErr_SetObject(PyExc_KeyError, to_py(kind).get());
            pyapi::throw_error();
        }
        Ref limit = owned(PyObject_GetItem(record.get(), to_py(entry->second).get()));
        return compare(rounded, limit, Py_LE);
    }

    // --- start-up --------------------------------------------------------------

    void start_up() {
        // Taken after the settings are resolved, so the reported duration leaves out waiting for
        // the form but includes the waits below.
        start_time_ = now();
        label_ = to_py(label_text);
        // Rounded before being copied, so that balance, peak and the later stop limits start from
        // the same value.
        initial_balance_ = round2(initial_balance_);
        balance_ = initial_balance_;
        last_peak_ = initial_balance_;
        max_loss_ = round2(max_loss_);
        goal_ = round2(goal_);
        // Both lists grow in step, one entry each per recorded point, and the same objects go to
        // the statistics window and the saved history.
        spins_ = owned(PyList_New(0));
        balances_ = owned(PyList_New(0));
        build_ladder();
        // The history must be read before the first pair is chosen, since "hot" and "ftw" derive
        // the pair from it.
        warm_up_history();
        choose_first_pair();
        wait_while_light();
        live_stats_ = pyapi::truthy(live_stats_arg_);
        if (live_stats_) open_statistics_window();
    }

    void build_ladder() {
        std::vector<double> multipliers;
        // An empty progression hands extend_fib no multipliers at all.
        if (pyapi::truthy(settings_.progression)) {
            pyapi::for_each(settings_.progression, [&](Ref v) {
                multipliers.push_back(pyapi::check_value(PyFloat_AsDouble(owned(PyNumber_Float(v.get())).get())));
            });
        }
        fib_ = core::extend_fib(std::move(multipliers), ladder_length);
    }

    void warm_up_history() {
        // Results are read only once betting has closed and, after a short pause, is possible
        // again. If neither look below succeeds, recent_ stays empty and the default pair is used.
        if (host_.bet_time_closed()) {
            sleep(0.2);
            if (host_.can_I_bet()) {
                // Position 1 is the newest result, so counting down stores them oldest first, the
                // order remember keeps.
                for (long position = 13; position >= 1; --position) recent_.push_back(read_result(position));
            }
        }
        // A second look picks up a result that arrived during the first reading. A value equal to
        // the newest one held is taken as already recorded.
        if (host_.bet_time_closed()) {
            sleep(0.2);
            if (host_.can_I_bet()) {
                const Result r_last = read_result(1);
                if (recent_.empty() || recent_.back() != r_last) remember(r_last);
            }
        }
    }

    void choose_first_pair() {
        if (settings_.mode == "hot") {
            active_pair_ = hot_or_default();
        } else if (settings_.mode == "ftw") {
            if (recent_.empty()) {
                active_pair_ = {1, 3};
            } else {
                const auto pair = core::pick_ftw_pair(recent_);
                active_pair_ = {pair[0], pair[1]};
            }
        } else {
            std::vector<Dozen> p;
            // In "static" mode the list already holds two values from 1 to 3, put there by
            // resolve_static_pair.
            for (long d : settings_.static_pair.empty() ? std::vector<long>{1, 3} : settings_.static_pair) {
                if (d >= 1 && d <= 3) p.push_back(static_cast<Dozen>(d));
            }
            if (p.size() < 2) {
                for (Dozen d : hot_or_default()) {
                    if (std::find(p.begin(), p.end(), d) == p.end()) p.push_back(d);
                }
            }
            p.resize(std::min<std::size_t>(p.size(), 2));
            active_pair_ = p;
        }
    }

    void wait_while_light() {
        // The two flags make the muting and the pair of messages happen once, however long the
        // loop keeps asking.
        bool mute_called = false;
        bool message_told = false;
        while (host_.is_light()) {
            if (!mute_called) {
                host_.mute();
                mute_called = true;
            }
            if (!message_told) {
                host_.speak_message();
                sleep(7);
                host_.speak_message();
                message_told = true;
            }
            let_signals_in();
        }
    }

    void open_statistics_window() {
        live_graph_ = host_.live_graph(to_py("Live Stats"), label_, to_py("assets/Spinwright_logo.ico"),
                                       initial_balance_);
        // The graph starts at spin 0 with the initial balance and no amount staked, before any bet
        // is recorded.
        Ref first_spin = owned(Py_BuildValue("[i]", 0));
        Ref first_balance = owned(Py_BuildValue("[O]", initial_balance_.get()));
        update_statistics(first_spin, first_balance, to_py(0L));
    }

    // Needs live_graph_, which is set only when live_stats_ is true, so callers test that flag
    // first.
    void update_statistics(Borrowed spins, Borrowed balances, Borrowed amount) const {
        call_method(live_graph_, "update_graph", label_, spins, balances, amount);
        call_method(live_graph_, "keep_alive");
    }

    // --- the spin cycle ----------------------------------------------------------

    bool stopped_before_bet(Borrowed stake_per_dozen, Borrowed bet_amount) const {
        // The bet is counted as already lost. With 100 initially, a maximum loss of 20 and a
        // balance of 85, a bet of 5 leaves 80 and goes on; a bet of 6 leaves 79 and stops the run.
        if (lt(sub(balance_, bet_amount), sub(initial_balance_, max_loss_))) return true;
        if (ge(balance_, add(initial_balance_, goal_))) return true;
        return !table_limit_ok("dozen_or_column", stake_per_dozen);
    }

    bool stopped_after_result() const {
        // The same limits on the balance as it stands, without a next bet taken off.
        return lt(balance_, sub(initial_balance_, max_loss_)) || ge(balance_, add(initial_balance_, goal_));
    }

    void choose_pair() {
        // "static", and "hot" with the flag off, match neither branch and keep the pair they have.
        if (settings_.mode == "hot" && settings_.dynamic && !recent_.empty()) {
            active_pair_ = hot_or_default();
        } else if (settings_.mode == "ftw" && !recent_.empty()) {
            const auto pair = core::pick_ftw_pair(recent_);
            active_pair_ = {pair[0], pair[1]};
        }
        // spin_cycle reads entries 0 and 1, and equal entries would back one dozen twice. The
        // first entry is kept and joined by the first hot dozen that differs: {2, 2} with hot {1,
        // 3} becomes {2, 1}.
        if (active_pair_.size() < 2 || active_pair_[0] == active_pair_[1]) {
            const auto hot = hot_or_default();
            for (Dozen d : hot) {
                if (std::find(active_pair_.begin(), active_pair_.end(), d) == active_pair_.end()) {
                    active_pair_ = active_pair_.empty() ? hot : std::vector<Dozen>{active_pair_[0], d};
                    break;
                }
            }
            if (active_pair_.size() >= 2) {
                active_pair_.resize(2);
            } else {
                active_pair_ = {1, 3};
            }
        }
    }

    void spin_cycle() {
        // Numbers the coming spin from 1; the recorded value is one less, so the first point is
        // spin 0.
        Ref spin = to_py(1L);
        for (;;) {
            long eff_idx = 0;
            // At or above the peak the stake returns to the first step. Below it, the smaller
            // index wins: after three losing steps, a shortfall that step 1 covers is played at
            // step 1, not 3.
            if (!ge(balance_, last_peak_)) eff_idx = std::min(step_idx_, safest_index_for_peak());
            Ref stake_per_dozen = round2(mul(base_unit_, to_py(fib_[static_cast<std::size_t>(eff_idx)])));
            // One stake on each of the two dozens. The total is computed from the rounded stake,
            // so debit and payout agree.
            Ref bet_amount = round2(mul(to_py(2L), stake_per_dozen));
            // Checked before any chip is placed, so a bet that would break a limit never reaches
            // the table.
            if (stopped_before_bet(stake_per_dozen, bet_amount)) break;

            choose_pair();
            // Placing and settling share this copy, so the payout is judged on the dozens that
            // were backed.
            const std::array<Dozen, 2> winning_dozens{active_pair_[0], active_pair_[1]};

            bool placed_bet = false;
            if (host_.can_I_bet()) {
                // The point records the balance before this bet is debited, together with the bet
                // about to be placed.
                check(PyList_Append(spins_.get(), sub(spin, to_py(1L)).get()));
                check(PyList_Append(balances_.get(), balance_.get()));
                if (live_stats_) update_statistics(spins_, balances_, bet_amount);
                place(winning_dozens, bet_amount);
                // Debited only after place has returned, and only when a bet was made.
                balance_ = round2(sub(balance_, bet_amount));
                placed_bet = true;
            }

            if (host_.bet_time_closed()) {
                sleep(0.2);
                if (host_.can_I_bet()) {
                    // Each result read advances the spin count and the history, even when no bet
                    // was placed; only a placed bet is settled.
                    spin = add(spin, to_py(1L));
                    const Result r = read_result(1);
                    remember(r);
                    if (placed_bet) settle(r, winning_dozens, stake_per_dozen);
                }
            }
            if (stopped_after_result()) break;
        }
        // finish needs the count after the loop has ended; one less than this is the number of
        // results read.
        last_spin_ = spin;
    }

    void place(const std::array<Dozen, 2>& winning_dozens, Borrowed bet_amount) const {
        Ref amount = round2(bet_amount);
        Ref plan = host_.optimize_bet_placement(currency_, 2, amount, version_);
        if (compare(plan, to_py("Old way"), Py_EQ)) {
            // The combination is asked for one dozen's share, because each count is clicked on
            // both dozens. For a share of 11, units 5 twice and 1 once put 22 on the table. True
            // division makes the half a float even for int amounts.
            Ref half = round2(owned(PyNumber_TrueDivide(bet_amount.get(), to_py(2L).get())));
            Ref unit_counts = host_.find_best_combination(currency_, half, version_);
            pyapi::for_each(call_method(unit_counts, "items"), [&](Ref pair) {
                auto [unit, count] = pyapi::unpack<2>(pair);
                // The chip value is selected once per unit, ahead of the clicks that use it.
                host_.click_at_base_unit(currency_, unit, balance_, initial_balance_, version_);
                const Py_ssize_t times = repeat_count(count);
                for (Dozen nb : winning_dozens) {
                    for (Py_ssize_t i = 0; i < times; ++i) {
                        host_.click_on_twelve(nb);
                        sleep(0.05);
                    }
                }
            });
            return;
        }
        // Asked a second time on purpose: hosts expect these two calls per bet; the first answer is only
        // compared with "Old way", this one is the plan.
        auto [bets, doubles] = pyapi::unpack<2>(host_.optimize_bet_placement(currency_, 2, amount, version_));
        // Both sequences are read with the same index, so `doubles` must be at least as long as
        // `bets`; a shorter list raises an IndexError.
        const Py_ssize_t count = length_of(bets);
        for (Py_ssize_t i = 0; i < count; ++i) {
            Ref index = to_py(static_cast<long long>(i));
            Ref chip = owned(PyObject_GetItem(bets.get(), index.get()));
            // A zero skips the chip clicks only; the presses at the same index are still carried
            // out.
            if (compare(chip, to_py(0L), Py_NE)) {
                host_.click_at_base_unit(currency_, chip, balance_, initial_balance_, version_);
                for (Dozen nb : winning_dozens) {
                    host_.click_on_twelve(nb);
                    sleep(0.05);
                }
            }
            Ref presses = owned(PyObject_GetItem(doubles.get(), index.get()));
            if (compare(presses, to_py(0L), Py_NE)) {
                const Py_ssize_t times = repeat_count(presses);
                for (Py_ssize_t p = 0; p < times; ++p) {
                    // The pause comes before each press, and is longer for the one casino compared
                    // here.
                    sleep(compare(casino_, to_py("Stake_us"), Py_EQ) ? 0.5 : 0.2);
                    host_.click_at_double(initial_balance_, version_);
                }
            }
        }
    }

    void settle(Result r, const std::array<Dozen, 2>& winning_dozens, Borrowed stake_per_dozen) {
        const Dozen dz = core::dozen_of(r);
        if (dz == winning_dozens[0] || dz == winning_dozens[1]) {
            // The debit took both stakes, so a win returns three: with 10 per dozen, 20 went out
            // and 30 comes back, a net gain of 10.
            balance_ = round2(add(balance_, round2(mul(to_py(3L), stake_per_dozen))));
            // A win that stays below the peak keeps step_idx_, so recovery continues from the same
            // step; only reaching the peak resets it.
            if (ge(balance_, last_peak_)) {
                last_peak_ = balance_;
                step_idx_ = 0;
            }
        } else {
            // A result in neither backed dozen costs one step. The cap keeps the index valid for
            // fib_ after a long losing streak.
            step_idx_ = std::min(step_idx_ + 1, static_cast<long>(fib_.size()) - 1);
        }
    }

    // --- the end -------------------------------------------------------------------

    const char* outcome() const {
        // The order decides overlaps: with a goal of 0, a balance equal to the initial one is
        // "Won", not "Tied".
        if (ge(balance_, add(initial_balance_, goal_))) return "Won";
        if (lt(balance_, sub(initial_balance_, max_loss_))) return "Lost";
        if (compare(balance_, initial_balance_, Py_EQ)) return "Tied";
        return "Table Limit";
    }

    void finish() {
        // Adds the closing balance as a last point; the loop records points only before bets, so
        // the final result would otherwise be missing.
        check(PyList_Append(spins_.get(), sub(last_spin_, to_py(1L)).get()));
        check(PyList_Append(balances_.get(), balance_.get()));
        if (live_stats_) update_statistics(spins_, balances_, to_py(0L));
        Ref outcome_text = to_py(outcome());
        Ref end_time = now();
        // int() drops the fraction of a second.
        Ref seconds = owned(PyNumber_Long(sub(end_time, start_time_).get()));
        Ref total_time = host_.format_time(seconds);
        Ref formatted_date = call_method(call_method(global("datetime"), "now"), "strftime", "%d/%m/%Y");
        // Two calls, spins first and balances second, with matching positions in both lists.
        host_.save_balance(spins_);
        host_.save_balance(balances_);
        // This row has the goal before the final balance, while the report below has the balance
        // before the goal; both are positional, so keep each order.
        Ref row = owned(Py_BuildValue("[OOsOOOOOO]", formatted_date.get(), casino_.get(), label_text,
                                      base_unit_.get(), initial_balance_.get(), goal_.get(), balance_.get(),
                                      outcome_text.get(), total_time.get()));
        host_.save_data(row);
        host_.send_email(support_mailbox(), to_addr_, outcome_text, currency_, base_unit_, initial_balance_,
                         balance_, goal_, total_time, to_py(label_text));
        // Comes last, so the history is saved and the report sent even if the window keeps control
        // from here on.
        if (live_stats_) call_method(live_graph_, "run");
    }

    Ref module_;
    Host host_;
    Ref casino_, currency_, base_unit_, initial_balance_, goal_, max_loss_, number_, to_addr_, version_;
    Ref live_stats_arg_;
    bool live_stats_ = false;

    Settings settings_;
    // Stake multipliers of the base unit, indexed by step_idx_ or by the recovery index.
    std::vector<double> fib_;
    Ref start_time_, label_;
    Ref balance_, last_peak_;
    long step_idx_ = 0;
    Ref spins_, balances_, last_spin_;
    // Oldest first, newest last.
    std::vector<Result> recent_;
    std::vector<Dozen> active_pair_;
    Ref live_graph_;
};

// bind_arguments takes the names from here, and LiveRun's constructor reads the bound values by
// these positions.
constexpr std::array<const char*, 11> strategy_parameters = {
    "casino", "table", "currency", "base_unit", "initial_balance", "goal",
    "max_loss", "number", "to_addr", "version", "liveStats",
};

}  // namespace

PyObject* Tessaro_Dozens_Strategy(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound =
            pyapi::bind_arguments("Tessaro_Dozens_Strategy", strategy_parameters, args, nargsf, kwnames);
        // The LiveRun is a temporary, so its references are released before None is returned.
        LiveRun(module, bound).play();
        return pyapi::none();
    });
}

}  // namespace tessaro
