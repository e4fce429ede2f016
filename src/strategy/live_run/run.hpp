// The live run: the strategy played for real through the host, from the
// host's call until the run has ended. One LiveRun holds the run's state; its
// phases live one per file beside this header:
//
//   settings_phase.cpp  where the settings come from: `number`, or the saved form
//   start_up.cpp        money, ladder, history, first pair, light wait, statistics
//   cycle.cpp           the spin cycle: stake, end checks, pair, result, settlement
//   placement.cpp       putting the two stakes on the table
//   end_of_run.cpp      outcome, stored history and the report
//   run.cpp             the entry point and the order of the phases
//
// The strategy's decisions are the core's: the pairs core/rules/pairs.hpp, the
// money rules (stake, end checks, settlement, outcome) core/rules/live_rules.hpp,
// played here on the runtime's own numbers (RuntimeMoney), so an int balance
// stays an int until a stake makes it a float, and the host receives exactly
// the values that Python arithmetic would give it. What stays here is the
// order of the host calls.
#pragma once

#include "core/rules/live_rules.hpp"
#include "core/rules/pairs.hpp"
#include "pyapi/call.hpp"
#include "strategy/host.hpp"
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "settings/strategy_settings.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tessaro::live_run {

using pyapi::Borrowed;
using pyapi::Ref;

class LiveRun {
public:
    LiveRun(Borrowed module, const std::array<PyObject*, 11>& args);
    void play();

private:
    // settings_phase.cpp
    Ref wait_for_saved_form() const;
    void resolve_settings();
    // start_up.cpp
    void start_up();
    void warm_up_history();
    void wait_while_light() const;
    void open_statistics_window();
    void update_statistics(Borrowed spins, Borrowed balances, Borrowed amount) const;
    // One point of the record (the spin number, the balance now), shown in
    // the statistics window too when it is open.
    void record_point(Borrowed bet_amount);
    // cycle.cpp
    void spin_cycle();
    bool table_limit_ok(const Ref& stake_per_area) const;
    core::Result read_result(int position) const;
    // placement.cpp
    void place(core::Pair dozens, Borrowed bet_amount) const;
    void click_dozens(core::Pair dozens, Py_ssize_t times) const;
    // end_of_run.cpp
    void finish();

    Ref global(const char* name) const { return pyapi::global(module_, name); }
    Ref round2(Borrowed value) const;
    void sleep(double seconds) const { pyapi::call_method(global("time"), "sleep", seconds); }
    Ref now() const { return pyapi::call_method(global("time"), "time"); }

    // The arguments as passed, never reassigned; casino and table are held by
    // the host facade, which passes them first to every table operation.
    struct Arguments {
        Ref currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version, live_stats;
    };
    // One entry in each list per bet (spin number, balance before the stake)
    // and one more at the end. `spin` counts the results read, from 1.
    struct Record {
        Ref spins, balances;
        std::int64_t spin = 1;
    };

    const Ref module_;
    const Host host_;
    const Arguments args_;
    settings::LiveRunSettings settings_;
    Ref start_time_, label_;
    bool live_stats_ = false;
    Ref live_graph_;  // the statistics window, only when live_stats_

    // Made at start-up: the money arguments rounded to cents and the ladder of
    // at least 60 steps; the goal line and the loss floor are made where the
    // run first compares with them, so an error surfaces at that step.
    std::optional<core::LiveRules<RuntimeMoney>> rules_;
    // `balance` changes when the stake is taken and again when a win is
    // paid; a lost spin changes it once.
    core::RunMoney<Ref> money_;
    Record record_;
    core::ResultWindow window_;  // at most 13 results, oldest first
    // Two different dozens from the first pass on; between start-up and the
    // first pass a static pair may still name one dozen twice.
    core::Pair pair_ = core::default_pair;
};

}  // namespace tessaro::live_run
