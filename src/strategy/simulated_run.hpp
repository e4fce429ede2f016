// One simulated run of the tripling model: on the exact plan's doubles, with
// the interpreter lock released for long runs; handed over to the runtime's
// own numbers where a run leaves the doubles' exact domain, carrying its
// state from the top of its loop; or on the runtime's numbers throughout.
#pragma once

#include "core/tripling/model.hpp"
#include "pyapi/gil.hpp"
#include "strategy/tripling_run.hpp"

#include <cstdint>
#include <optional>

namespace tessaro {

enum class RunPath { exact, runtime, handed_over };

struct PlayedRun {
    bool reached;
    pyapi::Ref balance;
    RunPath path;
};

template <class Spins>
inline constexpr bool spins_need_interpreter = requires { requires Spins::needs_interpreter; };

// Spins of a C++ run played while holding the interpreter lock; a longer run
// goes on in slices with the lock released, looking for signals in between.
inline constexpr std::uint64_t spins_before_release = std::uint64_t{1} << 16;
inline constexpr std::uint64_t spins_per_released_slice = std::uint64_t{1} << 22;
// Spins that need the lock themselves are played in short slices between turns.
inline constexpr std::uint64_t spins_between_turns = 64;

// Plays on the runtime's numbers from `state` to the run's end, giving the
// host's other threads and its signal handlers their turn after every pass.
template <class Spins>
bool play_on_runtime(const RuntimeTripling& rules, core::TriplingStateOf<pyapi::Ref>& state, Spins& spins,
                     pyapi::SwitchIntervalTurns& turns) {
    std::uint64_t drawn = 0;
    core::TriplingEnd end = core::TriplingEnd::paused;
    while ((end = core::play_tripling(rules, state, spins, 1, drawn)) == core::TriplingEnd::paused) turns.poll();
    return end == core::TriplingEnd::reached;
}

// Plays one run. `turns` serves the paths that hold the interpreter lock.
template <class Spins>
PlayedRun play_run(const SimulatorArguments& a, Spins& spins, pyapi::SwitchIntervalTurns& turns) {
    if (const std::optional<core::TriplingPlan> plan = exact_plan(a)) {
        core::TriplingRun run(*plan);
        core::TriplingEnd end = core::TriplingEnd::paused;
        if constexpr (spins_need_interpreter<Spins>) {
            while ((end = run.play(spins, spins_between_turns)) == core::TriplingEnd::paused) turns.poll();
        } else {
            end = run.play(spins, spins_before_release);
            while (end == core::TriplingEnd::paused) {
                pyapi::check(PyErr_CheckSignals());
                pyapi::ReleasedGil released;
                end = run.play(spins, spins_per_released_slice);
            }
        }
        if (end != core::TriplingEnd::hand_over) {
            return {end == core::TriplingEnd::reached, to_runtime(run.state().balance), RunPath::exact};
        }
        const RuntimeTripling rules = runtime_tripling(a);
        core::TriplingStateOf<pyapi::Ref> state{to_runtime(run.state().balance), run.state().loses};
        const bool reached = play_on_runtime(rules, state, spins, turns);
        return {reached, state.balance, RunPath::handed_over};
    }
    const RuntimeTripling rules = runtime_tripling(a);
    core::TriplingStateOf<pyapi::Ref> state{rules.start_balance(), 0};
    const bool reached = play_on_runtime(rules, state, spins, turns);
    return {reached, state.balance, RunPath::runtime};
}

}  // namespace tessaro
