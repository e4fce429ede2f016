// The spin cycle, repeated until an end check holds: size the stake, check
// the limits, choose the pair, bet, read the result, settle it, check again.
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "strategy/live_run/run.hpp"

namespace tessaro::live_run {

using pyapi::owned;
using pyapi::to_py;

void LiveRun::spin_cycle() {
    const core::LiveRules<RuntimeMoney>& rules = *rules_;
    const auto table_takes = [this](const Ref& per_dozen) { return table_limit_ok(per_dozen); };
    for (;;) {
        const core::PassStake<Ref> stake = rules.stake_of_pass(money_);
        if (rules.before_bet(money_.balance, stake, table_takes)) break;

        pair_ = core::next_pair(settings_.pairs.mode, settings_.pairs.auto_switch, window_, pair_);
        const core::Pair dozens = pair_;

        bool placed_bet = false;
        if (host_.can_I_bet()) {
            record_point(stake.bet_amount);
            place(dozens, stake.bet_amount);
            rules.take_stake(money_, stake);
            placed_bet = true;
        }

        if (host_.bet_time_closed()) {
            sleep(0.2);
            if (host_.can_I_bet()) {
                ++record_.spin;
                const core::Result r = read_result(1);
                window_.push(r);
                if (placed_bet) rules.settle(money_, stake, core::pair_wins(dozens, r));
            }
        }
        if (rules.after_result(money_.balance)) break;
    }
}

// A stake per dozen within the table's maximum for a dozen. The host is asked
// on each pass whose loss-floor and goal checks have passed.
bool LiveRun::table_limit_ok(const Ref& stake_per_area) const {
    return core::table_limit_ok(RuntimeNumbers{}, stake_per_area, [this] {
        Ref record = host_.max_bets();
        const auto position = static_cast<Py_ssize_t>(core::record_position(core::TableLimitKind::dozen_or_column));
        return owned(PyObject_GetItem(record.get(), to_py(position).get()));
    });
}

core::Result LiveRun::read_result(int position) const { return normalize_result(host_.result_check(position)); }

}  // namespace tessaro::live_run
