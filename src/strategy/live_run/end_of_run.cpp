// The run's last phase: the last statistics point, the outcome, the stored
// history and row, the report, and the statistics window's own run.
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "strategy/live_run/run.hpp"
#include "strategy/support_mailbox.hpp"

namespace tessaro::live_run {

using pyapi::call_method;
using pyapi::owned;
using pyapi::to_py;

void LiveRun::finish() {
    // Must come before the lists are saved: the closing balance is recorded with a stake of 0, as
    // no bet follows.
    record_point(to_py(0));
    Ref outcome_text = to_py(core::label_of(rules_->outcome(money_.balance)));
    Ref end_time = now();
    // Drops the fraction rather than rounding, so 125.9 seconds become 125.
    Ref seconds = owned(PyNumber_Long(RuntimeNumbers::sub(end_time, start_time_).get()));
    Ref total_time = host_.format_time(seconds);
    Ref formatted_date = call_method(call_method(global("datetime"), "now"), "strftime", "%d/%m/%Y");
    host_.save_balance(record_.spins);
    host_.save_balance(record_.balances);
    // Each O takes its own reference, so the Refs keep theirs.
    Ref row = owned(Py_BuildValue("[OOOOOOOOO]", formatted_date.get(), host_.casino().get(), label_.get(),
                                  args_.base_unit.get(), rules_->start().get(), rules_->goal().get(),
                                  money_.balance.get(), outcome_text.get(), total_time.get()));
    host_.save_data(row);
    // Here the balance comes before the goal, the reverse of the row above; the mailbox is passed
    // as from_addr.
    host_.send_email(support_mailbox(), args_.to_addr, outcome_text, args_.currency, args_.base_unit, rules_->start(),
                     money_.balance, rules_->goal(), total_time, label_);
    // Comes last because the call returns only when the window's run() does; storing and mailing
    // are done by then.
    if (live_stats_) call_method(live_graph_, "run");
}

}  // namespace tessaro::live_run
