// Putting the same stake on both dozens of the pass, as the host's placement
// plan says: chip by chip ("Old way"), or chips and presses of the double
// control.
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "strategy/live_run/run.hpp"

namespace tessaro::live_run {

using pyapi::call_method;
using pyapi::compare;
using pyapi::owned;
using pyapi::to_py;

// The chip selected last put `times` times on each dozen, the first dozen first.
void LiveRun::click_dozens(core::Pair dozens, Py_ssize_t times) const {
    for (core::Dozen nb : dozens) {
        for (Py_ssize_t i = 0; i < times; ++i) {
            host_.click_on_twelve(nb);
            sleep(0.05);
        }
    }
}

void LiveRun::place(core::Pair dozens, Borrowed bet_amount) const {
    const Ref& balance = money_.balance;  // before this pass's stake is taken
    const Ref& start = rules_->start();
    Ref amount = round2(bet_amount);
    Ref plan = host_.optimize_bet_placement(args_.currency, 2, amount, args_.version);
    if (compare(plan, to_py("Old way"), Py_EQ)) {
        Ref half = round2(owned(PyNumber_TrueDivide(bet_amount.get(), to_py(2).get())));
        Ref unit_counts = host_.find_best_combination(args_.currency, half, args_.version);
        pyapi::for_each(call_method(unit_counts, "items"), [&](Ref pair) {
            auto [unit, count] = pyapi::unpack<2>(pair);
            host_.click_at_base_unit(args_.currency, unit, balance, start, args_.version);
            click_dozens(dozens, repeat_count(count));
        });
        return;
    }
    // Asked a second time on purpose: hosts expect these two calls per bet; the first answer is only
    // compared with "Old way", this one is the plan.
    auto [bets, doubles] = pyapi::unpack<2>(host_.optimize_bet_placement(args_.currency, 2, amount, args_.version));
    const Py_ssize_t count = length_of(bets);
    for (Py_ssize_t i = 0; i < count; ++i) {
        Ref index = to_py(i);
        Ref chip = owned(PyObject_GetItem(bets.get(), index.get()));
        if (compare(chip, to_py(0), Py_NE)) {
            host_.click_at_base_unit(args_.currency, chip, balance, start, args_.version);
            click_dozens(dozens, 1);
        }
        Ref presses = owned(PyObject_GetItem(doubles.get(), index.get()));
        if (compare(presses, to_py(0), Py_NE)) {
            const Py_ssize_t times = repeat_count(presses);
            for (Py_ssize_t p = 0; p < times; ++p) {
                sleep(compare(host_.casino(), to_py("Stake_us"), Py_EQ) ? 0.5 : 0.2);
                host_.click_at_double(start, args_.version);
            }
        }
    }
}

}  // namespace tessaro::live_run
