// Independent pieces of work shared out among worker threads while the
// calling thread keeps polling: the Monte Carlo's chunks and the exact
// solves of a batch. Each worker takes the next piece when it is free, so
// pieces of unequal cost keep every worker busy; the calling thread wakes
// every poll interval to ask whether to stop (the interpreter's signal
// handlers run there) and can stop them all.
#pragma once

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

// How often the calling thread polls while the workers play: often enough
// that Ctrl-C stops them well within a twentieth of a second.
inline constexpr std::chrono::milliseconds poll_interval{10};

// The workers run_on_workers starts: at least one, at most one a piece.
inline unsigned worker_count(std::uint64_t pieces, unsigned threads) noexcept {
    return static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, std::max<std::uint64_t>(pieces, 1)));
}

// Runs `work(piece, worker, stop)` for every piece from 0 to `pieces` - 1 on
// worker_count(pieces, threads) workers; `worker` numbers the worker from 0, and `stop` (a std::atomic<bool>) turns true when the
// others should end, which a long piece may watch. `poll()` runs on the
// calling thread every poll_interval; when it answers true the workers are told
// to stop and run_on_workers returns false once they have. An exception a
// piece throws stops the others and is thrown here once every worker has
// ended (of several, the lowest-numbered worker's).
template <class Work, class Poll>
bool run_on_workers(std::uint64_t pieces, unsigned threads, Work&& work, Poll&& poll) {
    const unsigned workers = worker_count(pieces, threads);
    std::vector<std::exception_ptr> failures(workers);
    std::atomic<std::uint64_t> next_piece{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished_one;
    unsigned finished = 0;

    const auto worker = [&](unsigned w) {
        // A new thread's first throw needs the C++ runtime's per-thread state:
        // taken here, while memory is still to be had, so that a bad_alloc in
        // a piece reaches the caller instead of ending the process. Stored,
        // since the call is declared pure and an unused result goes with it.
        [[maybe_unused]] volatile int in_flight = std::uncaught_exceptions();
        try {
            for (std::uint64_t piece; !stop.load(std::memory_order_relaxed) && (piece = next_piece++) < pieces;) {
                work(piece, w, stop);
            }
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
        for (unsigned w = 0; w < workers; ++w) pool.emplace_back(worker, w);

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
    return !interrupted;
}

}  // namespace tessaro::core
