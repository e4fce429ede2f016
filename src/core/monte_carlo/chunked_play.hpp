// The Monte Carlo on several threads with one answer whatever their number:
// the runs are cut into chunks of a fixed size, each chunk plays on a stream
// of its own made from the seed and the chunk's index, and the tallies hold
// only exact counts and sums, so adding them up in any order gives the same
// result. The chunks are shared out by core/parallel/worker_pool.hpp.
#pragma once

#include "core/monte_carlo/live_monte_carlo.hpp"
#include "core/spins.hpp"
#include "core/parallel/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tessaro::core {

inline constexpr std::uint64_t runs_per_chunk = 1 << 12;

// Each of the four state words is SplitMix64's output for a word made of the
// seed or the chunk's index, so the streams of two chunks share no word.
inline Xoshiro256pp chunk_stream(std::uint64_t seed, std::uint64_t chunk) noexcept {
    return Xoshiro256pp::from_entropy({seed, chunk, seed ^ 0x5851f42d4c957f2du, chunk ^ 0x14057b7ef767814fu});
}

inline std::uint64_t chunk_count(std::uint64_t runs) noexcept { return (runs + runs_per_chunk - 1) / runs_per_chunk; }

// Plays `runs` runs of `simulation` on `threads` worker threads (at least
// one, at most one per chunk). `poll()` runs on the calling thread every
// poll_interval; when it answers true the workers stop within a few hundred
// spins and play_in_chunks throws PlayInterrupted. An exception thrown by a
// worker stops the others and is thrown here.
template <class Poll>
LiveMonteCarloTally play_in_chunks(const LiveMonteCarlo& simulation, std::uint64_t runs, std::uint64_t seed,
                                   unsigned threads, Poll&& poll) {
    // A tally of each worker's own, a cache line apart from the others'.
    struct alignas(64) WorkerTally {
        LiveMonteCarloTally tally;
    };
    const std::uint64_t chunks = chunk_count(runs);
    std::vector<WorkerTally> tallies(worker_count(chunks, threads));
    const bool played = run_on_workers(
        chunks, threads,
        [&](std::uint64_t chunk, unsigned worker, const std::atomic<bool>& stop) {
            Xoshiro256pp stream = chunk_stream(seed, chunk);
            const std::uint64_t first = chunk * runs_per_chunk;
            try {
                simulation.play(std::min(runs_per_chunk, runs - first), stream, tallies[worker].tally,
                                [&] { return stop.load(std::memory_order_relaxed); });
            } catch (const PlayInterrupted&) {
                // stopped with the others: the tallies are dropped
            }
        },
        poll);
    if (!played) throw PlayInterrupted{};

    LiveMonteCarloTally total;
    for (const WorkerTally& worker : tallies) total.add(worker.tally);
    return total;
}

}  // namespace tessaro::core
