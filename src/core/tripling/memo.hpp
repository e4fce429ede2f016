// The passes of a bounded tripling plan, memoised by state.
//
// Every balance of a run is a whole number of cents c, held as the double
// nearest c / 100: round2 returns nothing else, and an int balance n is the
// double nearest 100n / 100. So a run's state is (cents, loses), and from a
// state the loop either ends (the goal reached or not) or makes one pass,
// which leads to one state after a loss and one after a win. Both are
// computed on first use with the plan's balances_after() and stored, so a
// pass later costs one lookup. States are numbered loses * width + cents -
// lowest, cents within a window that holds every balance a pass of a
// bounded plan can reach, with a few cents to spare.
#pragma once

#include "core/compiler.hpp"
#include "core/rules/money.hpp"
#include "core/tripling/model.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace tessaro::core {

class CentsTransitions {
public:
    static constexpr std::size_t max_entries = std::size_t{1} << 20;
    // An entry: 0 until computed; ends, plus 1 when the goal is reached, where
    // the loop ends; else the state after a loss plus 1 in the low half and
    // after a win plus 1 in the high half.
    static constexpr std::uint64_t ends = 0xffffffff00000000u;
    // From fill(), never stored: the doubles must decide (an inexact step, or
    // a pass that would leave the window).
    static constexpr std::uint64_t needs_doubles = ~std::uint64_t{0};

    // Nothing when the plan is not bounded, its window is too large or the
    // memory is not to be had.
    static std::optional<CentsTransitions> for_plan(const TriplingPlan& plan) {
        if (!plan.bounded()) return std::nullopt;
        const double start = plan.start_balance().value;
        const double span = std::fmax(plan.span(), 0.0);
        const double lowest = std::floor(std::fmin(start, plan.floor_base()) * 100) - margin;
        const double highest = std::ceil(std::fmax(start, plan.goal_line() + span / 2) * 100) + margin;
        // Streaks that can stake: a stake above the span never fits below the goal line.
        int levels = 0;
        while (levels <= TriplingPlan::max_exact_loses && plan.step(levels).exact &&
               plan.step(levels).stake <= span + 1) {
            ++levels;
        }
        const double width = highest - lowest + 1;
        if (!(width * (levels + 1) <= static_cast<double>(max_entries))) return std::nullopt;
        // calloc: the operating system's zeroed pages, touched only where runs go.
        const std::size_t entries = static_cast<std::size_t>(width) * static_cast<std::size_t>(levels + 1);
        Memo memo(static_cast<std::uint64_t*>(std::calloc(entries, sizeof(std::uint64_t))));
        if (!memo) return std::nullopt;
        return CentsTransitions(plan, static_cast<std::int64_t>(lowest), static_cast<std::uint32_t>(width), levels,
                                std::move(memo));
    }

    std::uint32_t state_of(double balance, int loses) const noexcept {
        const auto index = static_cast<std::uint32_t>(static_cast<std::int64_t>(cents_in_range(balance)) - lowest_);
        return static_cast<std::uint32_t>(loses) * width_ + index;
    }
    // A bounded plan's ints and floats give the same outcomes: the balance is a float.
    TriplingState run_state(std::uint32_t state) const noexcept {
        return {{balance_at(state % width_), false}, static_cast<int>(state / width_)};
    }

    const std::uint64_t* memo() const noexcept { return memo_.get(); }

    // Computes the entry of `state` and stores it, unless it is needs_doubles.
    TESSARO_COLD std::uint64_t fill(std::uint32_t state) noexcept {
        const std::uint64_t entry = first_entry(state);
        if (entry != needs_doubles) memo_[state] = entry;
        return entry;
    }

private:
    static constexpr double margin = 8;

    struct Free {
        void operator()(std::uint64_t* memory) const noexcept { std::free(memory); }
    };
    using Memo = std::unique_ptr<std::uint64_t[], Free>;

    CentsTransitions(const TriplingPlan& plan, std::int64_t lowest, std::uint32_t width, int levels, Memo memo)
        : plan_(&plan), lowest_(lowest), width_(width), levels_(levels), memo_(std::move(memo)) {}

    double balance_at(std::uint32_t index) const noexcept {
        return static_cast<double>(static_cast<std::int64_t>(index) + lowest_) / 100.0;
    }

    std::uint64_t first_entry(std::uint32_t state) const noexcept {
        const TriplingState at = run_state(state);
        const TriplingPlan::Step& step = plan_->step(at.loses);
        const double balance = at.balance.value;
        if (!step.exact) return needs_doubles;
        if (!plan_->stakes(balance, step)) return ends | (plan_->reached(balance) ? 1 : 0);
        if (at.loses >= levels_) return needs_doubles;  // cannot happen: such stakes do not fit
        const TriplingPlan::Balances after = TriplingPlan::balances_after(balance, step);
        const double lost = cents_in_range(after.lost) - static_cast<double>(lowest_);
        const double won = cents_in_range(after.won) - static_cast<double>(lowest_);
        if (!(lost >= 0 && lost < width_ && won >= 0 && won < width_)) return needs_doubles;
        const std::uint64_t after_loss =
            static_cast<std::uint64_t>(at.loses + 1) * width_ + static_cast<std::uint64_t>(lost);
        return (after_loss + 1) | ((static_cast<std::uint64_t>(won) + 1) << 32);
    }

    const TriplingPlan* plan_ = nullptr;
    std::int64_t lowest_ = 0;
    std::uint32_t width_ = 1;
    int levels_ = 0;
    Memo memo_;
};

}  // namespace tessaro::core
