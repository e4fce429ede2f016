// The spin cycle, repeated until an end check holds: size the stake, check
// the limits, choose the pair, bet, read the result, settle it, check again.
#include "strategy/exact_amount.hpp"
#include "strategy/live_run/numbers.hpp"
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
    for (;;) {
        const Stake stake = stake_of_pass();
        if (stopped_before_bet(stake)) break;

        pair_ = core::next_pair(settings_.mode, settings_.auto_switch, window_, pair_);
        const core::Pair dozens = pair_;

        bool placed_bet = false;
        if (host_.can_I_bet()) {
            pyapi::check(PyList_Append(record_.spins.get(), to_py(record_.spin - 1).get()));
            pyapi::check(PyList_Append(record_.balances.get(), money_.balance.get()));
            if (live_stats_) update_statistics(record_.spins, record_.balances, stake.bet_amount);
            place(dozens, stake.bet_amount);
            money_.balance = round2(sub(money_.balance, stake.bet_amount));
            placed_bet = true;
        }

        if (host_.bet_time_closed()) {
            sleep(0.2);
            if (host_.can_I_bet()) {
                ++record_.spin;
                const core::Result r = read_result(1);
                window_.push(r);
                if (placed_bet) settle(r, dozens, stake.per_dozen);
            }
        }
        if (stopped_after_result()) break;
    }
}

// Plain doubles take the core's sizing; other numbers (Decimal, subclasses,
// huge ints) the same steps in the runtime's arithmetic.
Stake LiveRun::stake_of_pass() const {
    const core::LadderWalk& ladder = *ladder_;
    const auto unit = exact_amount(args_.base_unit.get());
    const auto balance = exact_amount(money_.balance.get());
    const auto peak = exact_amount(money_.peak.get());
    if (unit && balance && peak) {
        const core::PassStake pass = core::size_pass(ladder, unit->value, balance->value, peak->value);
        return {to_py(pass.stake_per_dozen), to_py(pass.bet_amount)};
    }
    const bool below_peak = !ge(money_.balance, money_.peak);
    const std::size_t step = ladder.staked_step(below_peak, below_peak ? safest_index_for_peak() : 0);
    Ref per_dozen = round2(mul(args_.base_unit, to_py(ladder.fib()[step])));
    Ref bet_amount = round2(mul(to_py(2), per_dozen));
    return {per_dozen, bet_amount};
}

// safest_index_for_peak in the runtime's arithmetic, below the peak.
std::size_t LiveRun::safest_index_for_peak() const {
    const auto& fib = ladder_->fib();
    Ref threshold = sub(sub(money_.peak, money_.balance), to_py(core::peak_tolerance));
    for (std::size_t i = 0; i < fib.size(); ++i) {
        if (ge(mul(args_.base_unit, to_py(fib[i])), threshold)) return i;
    }
    return fib.size() - 1;
}

// A stake per dozen within the table's maximum for a dozen, asked at every pass.
bool LiveRun::table_limit_ok(Borrowed stake_per_area) const {
    const double stake = pyapi::check_value(PyFloat_AsDouble(stake_per_area.get()));
    Ref rounded = to_py(tessaro::core::round2(stake));
    Ref record = host_.max_bets();
    Ref limit = owned(PyObject_GetItem(record.get(), to_py(dozen_or_column).get()));
    return compare(rounded, limit, Py_LE);
}

bool LiveRun::stopped_before_bet(const Stake& stake) {
    if (lt(sub(money_.balance, stake.bet_amount), loss_floor())) return true;
    if (ge(money_.balance, goal_line())) return true;
    return !table_limit_ok(stake.per_dozen);
}

bool LiveRun::stopped_after_result() {
    return lt(money_.balance, loss_floor()) || ge(money_.balance, goal_line());
}

core::Result LiveRun::read_result(int position) const { return normalize_result(host_.result_check(position)); }

void LiveRun::settle(core::Result r, core::Pair dozens, Borrowed stake_per_dozen) {
    const core::Dozen dz = core::dozen_of(r);
    if (dz == dozens[0] || dz == dozens[1]) {
        money_.balance = round2(add(money_.balance, round2(mul(to_py(3), stake_per_dozen))));
        const bool new_peak = ge(money_.balance, money_.peak);
        if (new_peak) money_.peak = money_.balance;
        ladder_->after_win(new_peak);
    } else {
        ladder_->after_loss();
    }
}

}  // namespace tessaro::live_run
