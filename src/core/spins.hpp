// Random roulette spins: the generator, unbiased numbers of a wheel (0 to 36
// on the single-zero wheel, and 37 for the 00 of a double-zero one), and the
// process-wide source that hands out independent streams.
//
// The generator is xoshiro256++ (Blackman and Vigna): 256 bits of state, fast,
// and with a jump function that advances it by 2^128 draws, so streams handed
// out one after the other never overlap. Seeds are expanded with SplitMix64,
// as its authors recommend; the seed itself always comes from the caller
// (the module seeds from the operating system), never from a constant here.
#pragma once

#include "core/compiler.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace tessaro::core {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) noexcept : state_(seed) {}
    std::uint64_t next() noexcept {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

class Xoshiro256pp {
public:
    using State = std::array<std::uint64_t, 4>;

    // The four state words are the SplitMix64 sequence of `seed`.
    static Xoshiro256pp from_seed(std::uint64_t seed) noexcept {
        SplitMix64 mix(seed);
        return Xoshiro256pp({mix.next(), mix.next(), mix.next(), mix.next()});
    }
    // A state given word by word, e.g. a published test vector; not all zero.
    static Xoshiro256pp from_state(const State& state) noexcept { return Xoshiro256pp(state); }
    // Each state word is SplitMix64's (bijective) output for one entropy word,
    // so all 256 bits of entropy reach the state.
    static Xoshiro256pp from_entropy(const State& entropy) noexcept {
        State state{};
        for (std::size_t i = 0; i < state.size(); ++i) state[i] = SplitMix64(entropy[i]).next();
        if ((state[0] | state[1] | state[2] | state[3]) == 0) state[0] = 1;  // the one state it cannot leave
        return Xoshiro256pp(state);
    }

    TESSARO_ALWAYS_INLINE std::uint64_t next() noexcept {
        const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Advances the state by 2^128 draws.
    void jump() noexcept {
        static constexpr std::uint64_t polynomial[] = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c,
                                                       0xa9582618e03fc9aa, 0x39abdc4529b1661c};
        State jumped{};
        for (std::uint64_t word : polynomial) {
            for (int bit = 0; bit < 64; ++bit) {
                if (word & (std::uint64_t{1} << bit)) {
                    for (std::size_t i = 0; i < jumped.size(); ++i) jumped[i] ^= s_[i];
                }
                next();
            }
        }
        s_ = jumped;
    }

    const State& state() const noexcept { return s_; }

private:
    explicit Xoshiro256pp(const State& state) noexcept : s_(state) {}
    static std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

    State s_;
};

inline constexpr int wheel_size = 37;

// A uniformly distributed number 0 to range - 1 (36 on the single-zero wheel,
// 37 on the double-zero one)
// by Lemire's multiply-shift with rejection: the high half of a 32-bit draw
// times the range, redrawn in the rare case (2^32 mod range of the 2^32 low
// halves) that would favour some numbers.
template <std::uint32_t range = wheel_size, class Generator>
TESSARO_ALWAYS_INLINE int draw_number(Generator& generator) noexcept {
    constexpr std::uint32_t threshold = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % range);
    std::uint64_t product = (generator.next() >> 32) * range;
    while (static_cast<std::uint32_t>(product) < threshold) product = (generator.next() >> 32) * range;
    return static_cast<int>(product >> 32);
}

// Spins drawn from one stream; the spin source of every simulated run.
class RandomSpins {
public:
    explicit RandomSpins(const Xoshiro256pp& stream) noexcept : stream_(stream) {}
    TESSARO_ALWAYS_INLINE int operator()() noexcept { return draw_number(stream_); }

private:
    Xoshiro256pp stream_;
};

// The process-wide generator. Each caller takes its own stream, a copy of the
// generator's state, and the generator jumps past it; a caller then draws
// without any lock, and two callers never share draws. Taking a stream and
// reseeding are serialised by a small spin lock: both are short, and a lock
// that is a plain flag can be reset in a forked child.
class SharedGenerator {
public:
    bool seeded() const noexcept { return seeded_.load(std::memory_order_acquire); }

    void reseed(const Xoshiro256pp::State& entropy) noexcept {
        Hold hold(lock_);
        generator_ = Xoshiro256pp::from_entropy(entropy);
        seeded_.store(true, std::memory_order_release);
    }

    // Marks the generator unseeded and frees its lock; for a forked child,
    // where no other thread exists and the parent's stream must not be reused.
    void forget_after_fork() noexcept {
        seeded_.store(false, std::memory_order_release);
        lock_.clear(std::memory_order_release);
    }

    // A fresh stream, or nothing while the generator has not been seeded.
    std::optional<Xoshiro256pp> take_stream() noexcept {
        Hold hold(lock_);
        if (!seeded_.load(std::memory_order_relaxed)) return std::nullopt;
        Xoshiro256pp stream = generator_;
        generator_.jump();
        return stream;
    }

private:
    class Hold {
    public:
        explicit Hold(std::atomic_flag& flag) noexcept : flag_(flag) {
            while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        }
        ~Hold() { flag_.clear(std::memory_order_release); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    std::atomic_flag lock_;
    std::atomic<bool> seeded_{false};
    Xoshiro256pp generator_ = Xoshiro256pp::from_entropy({});  // never drawn from before reseed()
};

}  // namespace tessaro::core
