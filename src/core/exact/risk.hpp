// The distributions of the run's length and of its lowest balance
// (ExactSolver::spins_distribution, lowest_balance_distribution), on the
// chains the solve entered, spread over threads.
#pragma once

#include "core/exact/compensated_sum.hpp"
#include "core/exact/highest_step.hpp"
#include "core/exact/solver.hpp"
#include "core/parallel/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tessaro::core {

// The threads ExactOptions::threads stands for: 0 is one a core.
inline unsigned distribution_threads(unsigned asked) noexcept {
    return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
}

// The chains solve() entered, looked up by peak.
class ExactSolver::ChainIndex {
public:
    ChainIndex(const std::vector<Chain>& chains, std::int64_t initial, std::int64_t lattice)
        : chains_(chains), initial_(initial), lattice_(lattice) {
        const std::int64_t slots = chains.empty() ? 0 : (chains.back().peak - initial) / lattice + 1;
        if (slots <= most_flat) {
            by_slot_.assign(static_cast<std::size_t>(slots), -1);
            for (std::size_t c = 0; c < chains.size(); ++c) {
                by_slot_[static_cast<std::size_t>((chains[c].peak - initial) / lattice)] = static_cast<std::int32_t>(c);
            }
        }
    }
    // The chain of `peak`, which solve() entered.
    std::size_t operator()(std::int64_t peak) const { return at_slot((peak - initial_) / lattice_); }
    std::size_t at_slot(std::int64_t slot) const {
        if (!by_slot_.empty()) return static_cast<std::size_t>(by_slot_[static_cast<std::size_t>(slot)]);
        const std::int64_t peak = initial_ + slot * lattice_;
        return static_cast<std::size_t>(
            std::lower_bound(chains_.begin(), chains_.end(), peak, [](const Chain& c, std::int64_t p) { return c.peak < p; }) -
            chains_.begin());
    }

private:
    static constexpr std::int64_t most_flat = 1 << 22;
    const std::vector<Chain>& chains_;
    std::int64_t initial_, lattice_;
    std::vector<std::int32_t> by_slot_;
};

// The run's length, as the mass still playing is pushed spin by spin through
// every state of every chain entered (a chain's states side by side, its top
// first), until less than `leftover` of the probability still plays. The
// chains are cut into blocks that the threads take one after the other at
// every spin; a block's pass writes only its own chains' states, and the
// mass a win carries to another chain's top waits in the block's list until
// every block has played the spin.
inline std::optional<std::vector<std::pair<std::uint64_t, double>>> ExactSolver::spins_distribution(
    const ExactOptions& options, double leftover) {
    if (!chain_shapes_kept()) return std::nullopt;  // over the memory
    std::vector<std::size_t> offset(chains_.size() + 1, 0);
    for (std::size_t c = 0; c < chains_.size(); ++c) offset[c + 1] = offset[c] + chains_[c].held;
    const auto states = static_cast<double>(offset.back());
    constexpr double negligible = 1e-30;
    if (16 * states > options.distribution_memory) return std::nullopt;
    // The mass plays for about the mean run length, and the tail to
    // `leftover` is two to six times it: four times the mean for every state
    // is seldom short of the passes played.
    if (states * (4 * mean_spins_ + 16) > options.distribution_budget) return std::nullopt;

    const ChainIndex chain_of(chains_, initial_cents_, lattice_);
    std::vector<double> now(offset.back(), 0.0), next(offset.back(), 0.0);
    std::vector<unsigned char> live(chains_.size(), 0), live_next(chains_.size(), 0);
    // The mass in each chain, to leave out the chains whose mass cannot
    // matter: at most `negligible` a chain and spin is dropped (some 1e-20
    // in all at most).
    std::vector<double> in_chain(chains_.size(), 0.0), in_chain_next(chains_.size(), 0.0);
    now[0] = 1;
    live[0] = 1;
    in_chain[0] = 1;

    // Blocks of whole chains with some 16 thousand states each, taken by the
    // threads one after the other at every spin.
    std::vector<std::size_t> block_start{0};
    for (std::size_t c = 0; c < chains_.size(); ++c) {
        if (offset[c + 1] - offset[block_start.back()] >= 1 << 14) block_start.push_back(c + 1);
    }
    if (block_start.back() != chains_.size()) block_start.push_back(chains_.size());
    const std::size_t blocks = block_start.size() - 1;
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(distribution_threads(options.threads), std::max<std::size_t>(1, blocks / 2)));
    // What a block's chains leave at a spin, summed in the block's own order
    // and added up block by block, so the sums do not depend on which
    // thread played which block.
    struct BlockEnds {
        std::vector<std::pair<std::uint32_t, double>> to_tops;  // (chain, mass) won onto another chain's top
        double stopped_now = 0, stopped_next = 0, playing = 0;
    };
    std::vector<BlockEnds> block_ends(blocks);
    struct Lane {
        std::vector<double> to_top;          // by chain: mass won onto another chain's top in this block
        std::vector<std::uint32_t> tops_won;  // the chains of to_top that hold mass
        BlockEnds* ends = nullptr;            // of the block played
        double work = 0;
        std::exception_ptr failure;
    };
    std::vector<Lane> lanes(workers);
    for (Lane& lane : lanes) lane.to_top.assign(chains_.size(), 0.0);
    std::vector<std::int64_t> slot_of(chains_.size());
    for (std::size_t c = 0; c < chains_.size(); ++c) slot_of[c] = (chains_[c].peak - initial_cents_) / lattice_;
    std::atomic<std::size_t> next_block{0};

    const auto play_chain = [&](Lane& lane, std::size_t c) {
        const Chain& chain = chains_[c];
        const ShortfallShape& shape = *chain.shape;
        double* const at = now.data() + offset[c];
        double* const to = next.data() + offset[c];
        const double held = std::exchange(in_chain[c], 0.0);
        if (held < negligible) {
            std::fill(at, at + chain.held, 0.0);
            return;
        }
        const std::int64_t distance = floor_distance(chain.peak);
        const bool goal_at_top = chain.peak >= goal_cents_;
        double stays = 0;
        lane.work += static_cast<double>(chain.held);
        for (std::size_t r = 0; r < chain.held; ++r) {
            const double m = at[r];
            if (m == 0) continue;
            at[r] = 0;
            const ShapeState& x = shape[r];
            if (x.threat > distance || (r == 0 && goal_at_top) || x.table_refused) {
                lane.ends->stopped_now += m;
                continue;
            }
            const double lost = m * loss_, won = m * win_;
            to[x.loss_to] += lost;
            stays += lost;
            if (x.win_to >= 0) {
                to[x.win_to] += won;
                stays += won;
            } else if (x.rise == 0) {
                to[0] += won;
                stays += won;
            } else if (chain.peak + x.rise * lattice_ >= goal_cents_) {
                lane.ends->stopped_next += won;
            } else {
                const std::size_t top = chain_of.at_slot(slot_of[c] + x.rise);
                if (lane.to_top[top] == 0) lane.tops_won.push_back(static_cast<std::uint32_t>(top));
                lane.to_top[top] += won;
                lane.ends->playing += won;
            }
        }
        lane.ends->playing += stays;
        in_chain_next[c] = stays;
        if (stays > 0) live_next[c] = 1;
    };
    const auto play_spin = [&](unsigned w) {
        Lane& lane = lanes[w];
        try {
            for (std::size_t b; (b = next_block++) < blocks;) {
                lane.ends = &block_ends[b];
                for (std::size_t c = block_start[b]; c < block_start[b + 1]; ++c) {
                    if (std::exchange(live[c], 0)) play_chain(lane, c);
                }
                for (const std::uint32_t c : lane.tops_won) lane.ends->to_tops.emplace_back(c, std::exchange(lane.to_top[c], 0.0));
                lane.tops_won.clear();
            }
        } catch (...) {
            lane.failure = std::current_exception();
        }
    };

    std::vector<CompensatedSum> by_spin;
    const auto add_at = [&](std::uint64_t spin, double p) {
        if (p == 0) return;
        if (by_spin.size() <= spin) by_spin.resize(spin + 1);
        by_spin[spin].add(p);
    };
    std::uint64_t spin = 0;
    double work = 0;
    bool done = false, over_budget = false, interrupted = false;
    std::exception_ptr failure;
    std::function<bool()> stopping = [this] { return interrupt_asked(); };
    // After every thread has played the spin, on one of them: the mass won
    // onto other chains' tops, the ends, and whether to go on.
    const auto end_of_spin = [&]() noexcept {
        double playing = 0;
        try {
            for (BlockEnds& ends : block_ends) {
                for (const auto& [c, won] : ends.to_tops) {
                    next[offset[c]] += won;
                    in_chain_next[c] += won;
                    live_next[c] = 1;
                }
                ends.to_tops.clear();
                add_at(spin, ends.stopped_now);
                add_at(spin + 1, ends.stopped_next);
                playing += ends.playing;
                ends.stopped_now = ends.stopped_next = ends.playing = 0;
            }
            for (Lane& lane : lanes) {
                work += std::exchange(lane.work, 0.0);
                if (lane.failure && !failure) failure = lane.failure;
            }
            interrupted = stopping();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        now.swap(next);
        live.swap(live_next);
        in_chain.swap(in_chain_next);
        next_block = 0;
        ++spin;
        if (work > 1.5 * options.distribution_budget) over_budget = true;
        done = playing < leftover || over_budget || failure || interrupted;
    };
    if (workers == 1) {
        while (!done) {
            play_spin(0);
            end_of_spin();
        }
    } else {
        // One piece a worker, each playing every spin in step with the others;
        // nothing in the loop throws, so none is left waiting at the barrier.
        std::barrier spin_ends(static_cast<std::ptrdiff_t>(workers), end_of_spin);
        std::atomic<const std::atomic<bool>*> stop{nullptr};
        stopping = [&] {
            const std::atomic<bool>* flag = stop.load();
            return flag != nullptr && flag->load(std::memory_order_relaxed);
        };
        run_on_workers(
            workers, workers,
            [&](std::uint64_t, unsigned w, const std::atomic<bool>& stop_flag) {
                stop = &stop_flag;
                while (!done) {
                    play_spin(w);
                    spin_ends.arrive_and_wait();
                }
            },
            [this] { return interrupt_asked(); });
    }
    if (failure) std::rethrow_exception(failure);
    if (interrupted) throw SolveInterrupted{};
    if (over_budget) return std::nullopt;
    std::vector<std::pair<std::uint64_t, double>> out;
    for (std::size_t n = 0; n < by_spin.size(); ++n) {
        if (by_spin[n].value() != 0) out.emplace_back(n, by_spin[n].value());
    }
    return out;
}

// The lowest balance: a candidate is a balance below the start that a
// result can leave (a state of a chain entered). For each candidate L the
// chance that some result leaves the balance at L or below is the same solve
// as the run's with such a result made an end (a dip); the chance of each
// lowest balance is the step between two of them (within the sum of their
// errors: the one subtraction of the solve), and the start takes the rest.
// The solves are independent: the threads take the candidates one by one.
inline std::optional<std::vector<std::pair<double, double>>> ExactSolver::lowest_balance_distribution(
    const ExactOptions& options) {
    if (!chain_shapes_kept()) return std::nullopt;  // over the memory
    // The balances below the start some state stands on: marked on the
    // lattice, or when that is too long, listed and sorted.
    double states = 0;
    for (const Chain& chain : chains_) states += static_cast<double>(chain.held);
    const auto slots = static_cast<std::size_t>((initial_cents_ - lowest_cents_) / lattice_);
    const bool marked = slots <= std::size_t{1} << 27;
    if (!marked && 8 * states > options.distribution_memory) return std::nullopt;
    std::vector<bool> candidate(marked ? slots : 0, false);
    std::vector<std::int64_t> lows;
    for (const Chain& chain : chains_) {
        for (std::size_t r = 1; r < chain.held; ++r) {
            const std::int64_t balance = chain.peak - (*chain.shape)[r].shortfall;
            if (balance >= initial_cents_) continue;
            if (marked) {
                candidate[static_cast<std::size_t>((balance - lowest_cents_) / lattice_)] = true;
            } else {
                lows.push_back(balance);
            }
        }
    }
    if (marked) {
        for (std::size_t k = 0; k < slots; ++k) {
            if (candidate[k]) lows.push_back(lowest_cents_ + static_cast<std::int64_t>(k) * lattice_);
        }
    } else {
        std::sort(lows.begin(), lows.end());
        lows.erase(std::unique(lows.begin(), lows.end()), lows.end());
    }
    // Each solve plays the states above its candidate: about half of them.
    const double work = static_cast<double>(lows.size()) * (states / 2 + eliminated_cells_);
    if (work > options.distribution_budget) return std::nullopt;

    const ChainIndex chain_of(chains_, initial_cents_, lattice_);
    std::vector<double> at_or_below(lows.size(), 0.0);
    const auto dip_solve = [&](std::size_t j, Scratch& w) {
        CompensatedSum dipped;
        play_chains(
            lows[j] + lattice_, false, w, [&](std::int64_t peak) { return chains_[chain_of(peak)].shape; },
            [&](const Chain&, const Excursion& excursion, double scale) { dipped.add(scale * excursion.dipped.value()); },
            [](const Exit&, double) {});
        at_or_below[j] = dipped.value();
    };
    const auto workers = static_cast<unsigned>(std::min<double>(distribution_threads(options.threads), work / 2e6 + 1));
    if (workers == 1) {
        Scratch w;
        w.check = [this] { check_interrupt(); };
        for (std::size_t j = 0; j < lows.size(); ++j) dip_solve(j, w);
    } else {
        std::vector<Scratch> scratch(workers);
        const bool solved = run_on_workers(
            lows.size(), workers,
            [&](std::uint64_t j, unsigned worker, const std::atomic<bool>& stop) {
                Scratch& w = scratch[worker];
                if (!w.check) {
                    w.check = [&stop] {
                        if (stop.load(std::memory_order_relaxed)) throw SolveInterrupted{};
                    };
                }
                dip_solve(static_cast<std::size_t>(j), w);
            },
            [this] { return interrupt_asked(); });
        if (!solved) throw SolveInterrupted{};
    }
    std::vector<std::pair<double, double>> out;
    double below = 0;
    for (std::size_t j = 0; j < lows.size(); ++j) {
        const double p = at_or_below[j] - below;
        below = at_or_below[j];
        if (p != 0) out.emplace_back(dollars(lows[j]), p);
    }
    out.emplace_back(dollars(initial_cents_), 1 - below);
    return out;
}

}  // namespace tessaro::core
