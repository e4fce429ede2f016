// The spin cycle, repeated until an end check holds: size the stake, check
// the limits, choose the pair, bet, read the result, settle it, check again.
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "strategy/live_run/run.hpp"

namespace tessaro::live_run {

using pyapi::compare;
using pyapi::owned;
using pyapi::to_py;

namespace {

// Position of the dozen maximum ("dozen_or_column") in the host's table-limit
// record: straight_up 0, split 1, street 2, corner 3, double_street 4,
// dozen_or_column 5, even_chance 6.
constexpr int dozen_or_column = 5;

}  // namespace

void LiveRun::spin_cycle() {
    const core::LiveRules<RuntimeMoney>& rules = *rules_;
    const auto table_takes = [this](const Ref& per_dozen) { return table_limit_ok(per_dozen); };
    for (;;) {
        const core::PassStake<Ref> stake = rules.stake_of_pass(money_);
        if (rules.before_bet(money_.balance, stake, table_takes)) break;

        pair_ = core::next_pair(settings_.mode, settings_.auto_switch, window_, pair_);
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
bool LiveRun::table_limit_ok(Borrowed stake_per_area) const {
    const double stake = pyapi::check_value(PyFloat_AsDouble(stake_per_area.get()));
    Ref rounded = to_py(tessaro::core::round2(stake));
    Ref record = host_.max_bets();
    Ref limit = owned(PyObject_GetItem(record.get(), to_py(dozen_or_column).get()));
    return compare(rounded, limit, Py_LE);
}

core::Result LiveRun::read_result(int position) const { return normalize_result(host_.result_check(position)); }

}  // namespace tessaro::live_run
