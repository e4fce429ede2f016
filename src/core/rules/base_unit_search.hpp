// The host's search for the best base unit, as its two rules: which
// candidates are played, and which one wins. Both are templates on an
// arithmetic policy (see DoubleMoney in money.hpp): the host's search compares
// the host's own objects with the runtime's comparisons, so a Decimal or a
// Fraction is compared exactly; the odds module compares doubles.
#pragma once

#include <cstddef>
#include <utility>

namespace tessaro::core {

// A candidate is played when it is at most the goal, the balance and the loss
// limit, tested in that order and stopping at the first that fails; one equal
// to any of them is played.
template <class Arithmetic, class Money>
bool admitted(const Arithmetic& a, const Money& base_unit, const Money& goal, const Money& balance,
              const Money& loss_limit) {
    return a.at_most(base_unit, goal) && a.at_most(base_unit, balance) && a.at_most(base_unit, loss_limit);
}

// The candidate the search returns, offered one score at a time in the host's
// order: the first of the highest, as max() of the scores and then the list's
// index() of that maximum pick it.
template <class Arithmetic, class Score = typename Arithmetic::Money>
class FirstHighest {
public:
    explicit FirstHighest(Arithmetic arithmetic = {}) : a_(std::move(arithmetic)) {}

    void offer(Score score, std::size_t position) {
        if (empty_ || a_.greater(score, best_)) {
            best_ = std::move(score);
            position_ = position;
            empty_ = false;
        }
    }

    bool empty() const noexcept { return empty_; }
    // The highest score and its position, once a score was offered.
    const Score& score() const noexcept { return best_; }
    std::size_t position() const noexcept { return position_; }

private:
    Arithmetic a_;
    Score best_{};
    std::size_t position_ = 0;
    bool empty_ = true;
};

}  // namespace tessaro::core
