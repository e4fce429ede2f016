// The money side of one live run on plain doubles: the settings as the run
// rounds them at start-up, the end checks before each bet and after each
// result, the stake taken at betting, the settlement, and the outcome label
// the host records. The exact odds and the Monte Carlo both play these rules.
#pragma once

#include "core/ladder.hpp"
#include "core/money.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaro::core {

// Why a run ended, in the order of the end checks.
enum class StopReason {
    goal,             // the balance reached initial balance + goal
    loss_limit_stop,  // the next bet would take the balance past the loss limit
    table_max_stop,   // the next stake per dozen is above the table's maximum
    lost,             // the balance itself fell past the loss limit
};
inline constexpr std::size_t stop_reason_count = 4;
inline constexpr std::array<const char*, stop_reason_count> stop_reason_keys = {"goal", "loss_limit_stop",
                                                                                "table_max_stop", "lost"};

// The host's outcome labels, in the order the end of the run tests them.
enum class Outcome { won, lost, tied, table_limit };
inline constexpr std::size_t outcome_count = 4;
inline constexpr std::array<const char*, outcome_count> outcome_labels = {"Won", "Lost", "Tied", "Table Limit"};

// A fair single-zero wheel: 24 of 37 numbers lie in any two different dozens.
inline constexpr double pair_win_probability = 24.0 / 37.0;
inline constexpr double pair_loss_probability = 13.0 / 37.0;

// The user's money settings and ladder, before the run rounds them.
struct RunSettings {
    double base_unit = 1;
    double balance = 100;
    double goal = 20;
    double loss_limit = 100;
    double table_max = 500;
    std::vector<double> progression{1, 2, 3, 5, 8, 13, 21, 34};
};

// What settings a run cannot be played with, in words; nothing when they can.
// Every ladder step must stake at least one cent (a smaller stake rounds to
// nothing and the run could never end) and every amount must be finite and
// within the range where cents stay exact.
inline std::optional<std::string> settings_problem(const RunSettings& s) {
    constexpr double largest = 1e9;
    const auto finite = [](double x) { return x == x && x - x == 0; };
    const auto within = [&](double x) { return finite(x) && x > -largest && x < largest; };
    if (!within(s.base_unit) || !(s.base_unit > 0)) return "base_unit must be a positive finite amount";
    if (!within(s.balance)) return "balance must be a finite amount below 1e9";
    if (!within(s.goal) || s.goal < 0) return "goal must be a finite amount of at least 0";
    if (!within(s.loss_limit) || s.loss_limit < 0) return "loss_limit must be a finite amount of at least 0";
    if (!finite(s.table_max) || !(s.table_max > 0)) return "table_max must be a positive finite amount";
    for (double m : s.progression) {
        if (!finite(m) || !(m > 0)) return "every multiplier of the progression must be positive and finite";
    }
    for (double m : extend_fib(s.progression, ladder_min_steps)) {
        if (!finite(m)) return "the ladder grows past the range of doubles";
        const double stake = round2(s.base_unit * m);
        if (stake < 0.01) return "base_unit times a multiplier of the progression stakes less than one cent";
        if (stake >= largest) break;  // the steps above are never staked within these amounts
    }
    return std::nullopt;
}

// The rules of one run for valid settings (see settings_problem).
class MoneyRules {
public:
    explicit MoneyRules(const RunSettings& s)
        : fib_(extend_fib(s.progression, ladder_min_steps)),
          base_unit_(s.base_unit),
          initial_balance_(round2(s.balance)),
          goal_line_(initial_balance_ + round2(s.goal)),
          loss_floor_(initial_balance_ - round2(s.loss_limit)),
          table_max_(s.table_max) {}

    std::span<const double> fib() const noexcept { return fib_; }
    double base_unit() const noexcept { return base_unit_; }
    double initial_balance() const noexcept { return initial_balance_; }
    double goal_line() const noexcept { return goal_line_; }
    double loss_floor() const noexcept { return loss_floor_; }
    double table_max() const noexcept { return table_max_; }
    std::size_t last_step() const noexcept { return fib_.size() - 1; }

    PassStake size(std::size_t walk_step, double balance, double last_peak) const noexcept {
        return size_pass_at(fib_, walk_step, base_unit_, balance, last_peak);
    }

    // The three checks before the bet, in the run's order.
    std::optional<StopReason> before_bet(double balance, const PassStake& pass) const noexcept {
        if (balance - pass.bet_amount < loss_floor_) return StopReason::loss_limit_stop;
        if (balance >= goal_line_) return StopReason::goal;
        if (!(round2(pass.stake_per_dozen) <= table_max_)) return StopReason::table_max_stop;
        return std::nullopt;
    }

    // The two checks after the result.
    std::optional<StopReason> after_result(double balance) const noexcept {
        if (balance < loss_floor_) return StopReason::lost;
        if (balance >= goal_line_) return StopReason::goal;
        return std::nullopt;
    }

    static double staked(double balance, const PassStake& pass) noexcept {
        return round2(balance - pass.bet_amount);
    }
    // The winning dozen returns its stake and twice that.
    static double won(double balance_after_stake, const PassStake& pass) noexcept {
        return round2(balance_after_stake + round2(3 * pass.stake_per_dozen));
    }
    std::size_t step_after_loss(std::size_t step) const noexcept { return step < last_step() ? step + 1 : step; }

    Outcome outcome(double final_balance) const noexcept {
        if (final_balance >= goal_line_) return Outcome::won;
        if (final_balance < loss_floor_) return Outcome::lost;
        if (final_balance == initial_balance_) return Outcome::tied;
        return Outcome::table_limit;
    }

private:
    std::vector<double> fib_;
    double base_unit_;
    double initial_balance_;
    double goal_line_;
    double loss_floor_;
    double table_max_;
};

}  // namespace tessaro::core
