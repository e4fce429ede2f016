// The Monte Carlo on several threads with one answer whatever their number:
// the runs are cut into chunks of a fixed size, each chunk plays on a stream
// of its own made from the seed and the chunk's index, and the tallies hold
// only exact counts and sums, so adding them up in any order gives the same
// result. Worker threads take the next chunk as they become free; the calling
// thread meanwhile polls (for the interpreter's signal handlers) and can stop
// them all.
#pragma once

#include "core/monte_carlo/live_monte_carlo.hpp"
#include "core/spins.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaro::core {

inline constexpr std::uint64_t runs_per_chunk = 1 << 12;

// Each of the four state words is SplitMix64's output for a word made of the
// seed or the chunk's index, so the streams of two chunks share no word.
inline Xoshiro256pp chunk_stream(std::uint64_t seed, std::uint64_t chunk) noexcept {
    return Xoshiro256pp::from_entropy({seed, chunk, seed ^ 0x5851f42d4c957f2du, chunk ^ 0x14057b7ef767814fu});
}

inline std::uint64_t chunk_count(std::uint64_t runs) noexcept { return (runs + runs_per_chunk - 1) / runs_per_chunk; }

// How often the calling thread polls while the workers play.
inline constexpr std::chrono::milliseconds poll_interval{50};

// Plays `runs` runs of `simulation` on `threads` worker threads (at least
// one, at most one per chunk). `poll()` runs on the calling thread every
// poll_interval; when it answers true the workers stop within a few hundred
// spins and play_in_chunks throws PlayInterrupted. An exception thrown by a
// worker stops the others and is thrown here.
template <class Poll>
LiveMonteCarloTally play_in_chunks(const LiveMonteCarlo& simulation, std::uint64_t runs, std::uint64_t seed,
                            unsigned threads, Poll&& poll) {
    const std::uint64_t chunks = chunk_count(runs);
    const auto workers = static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, std::max<std::uint64_t>(chunks, 1)));
    std::vector<LiveMonteCarloTally> tallies(workers);
    std::vector<std::exception_ptr> failures(workers);
    std::atomic<std::uint64_t> next_chunk{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished_one;
    unsigned finished = 0;

    const auto work = [&](unsigned w) {
        try {
            LiveMonteCarloTally tally;  // the worker's own, so that no two threads write to one cache line
            for (std::uint64_t c; !stop.load(std::memory_order_relaxed) && (c = next_chunk++) < chunks;) {
                Xoshiro256pp stream = chunk_stream(seed, c);
                const std::uint64_t first = c * runs_per_chunk;
                simulation.play(std::min(runs_per_chunk, runs - first), stream, tally,
                                [&] { return stop.load(std::memory_order_relaxed); });
            }
            tallies[w] = std::move(tally);
        } catch (const PlayInterrupted&) {
        } catch (...) {
            failures[w] = std::current_exception();
            stop = true;
        }
        const std::lock_guard lock(mutex);
        ++finished;
        finished_one.notify_one();
    };

    bool interrupted = false;
    {
        std::vector<std::jthread> pool;
        // Declared after the pool, so destroyed first: whatever leaves this
        // scope, the workers are told to stop before they are joined.
        struct StopOnExit {
            std::atomic<bool>& stop;
            ~StopOnExit() { stop = true; }
        } stop_on_exit{stop};
        pool.reserve(workers);
        for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work, w);

        std::unique_lock lock(mutex);
        while (finished < workers) {
            if (finished_one.wait_for(lock, poll_interval, [&] { return finished == workers; })) break;
            lock.unlock();
            if (!stop && poll()) {
                interrupted = true;
                stop = true;
            }
            lock.lock();
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    if (interrupted) throw PlayInterrupted{};

    LiveMonteCarloTally total;
    for (const LiveMonteCarloTally& tally : tallies) total.add(tally);
    return total;
}

}  // namespace tessaro::core
