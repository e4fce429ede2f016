// The run's second phase: money rounded to cents, the ladder, the history read
// from the table, the first pair, the wait while the table is not ready, and
// the statistics window.
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "strategy/live_run/run.hpp"

namespace tessaro::live_run {

using pyapi::call_method;
using pyapi::owned;
using pyapi::to_py;

void LiveRun::start_up() {
    start_time_ = now();
    label_ = to_py("Tessaro Dozens");
    const auto& multipliers = settings_.multipliers;
    rules_.emplace(RuntimeMoney(module_), core::extend_fib(multipliers ? *multipliers : core::default_multipliers()),
                   args_.base_unit, args_.initial_balance, args_.goal, args_.max_loss);
    money_ = rules_->start_money();
    record_.spins = owned(PyList_New(0));
    record_.balances = owned(PyList_New(0));
    warm_up_history();
    pair_ = core::first_pair(settings_.pairs.mode, settings_.pairs.static_pair, window_);
    wait_while_light();
    live_stats_ = pyapi::truthy(args_.live_stats);
    if (live_stats_) open_statistics_window();
}

// Up to 13 past results, oldest first, then the latest once more unless it is
// the same spin as the newest already read.
void LiveRun::warm_up_history() {
    if (host_.bet_time_closed()) {
        sleep(0.2);
        if (host_.can_I_bet()) {
            for (int position = core::ResultWindow::size; position >= 1; --position) window_.push(read_result(position));
        }
    }
    if (host_.bet_time_closed()) {
        sleep(0.2);
        if (host_.can_I_bet()) window_.push_unless_newest(read_result(1));
    }
}

// Mutes once and speaks the message twice, 7 s apart, however long it lasts.
void LiveRun::wait_while_light() const {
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

void LiveRun::open_statistics_window() {
    live_graph_ = host_.live_graph(to_py("Live Stats"), label_, to_py("assets/Spinwright_logo.ico"), rules_->start());
    Ref first_spin = owned(Py_BuildValue("[i]", 0));
    Ref first_balance = owned(Py_BuildValue("[O]", rules_->start().get()));
    update_statistics(first_spin, first_balance, to_py(0));
}

void LiveRun::record_point(Borrowed bet_amount) {
    pyapi::check(PyList_Append(record_.spins.get(), to_py(record_.spin - 1).get()));
    pyapi::check(PyList_Append(record_.balances.get(), money_.balance.get()));
    if (live_stats_) update_statistics(record_.spins, record_.balances, bet_amount);
}

void LiveRun::update_statistics(Borrowed spins, Borrowed balances, Borrowed amount) const {
    call_method(live_graph_, "update_graph", label_, spins, balances, amount);
    call_method(live_graph_, "keep_alive");
}

}  // namespace tessaro::live_run
