// One simulated run of the tripling model on the objects the caller passed.
//
// Floats and ints below 2^53 (bools included) go to the C++ run of
// core/tripling/model.hpp, which computes exactly what the runtime computes for
// them. Everything else (bigger ints, subclasses, other number types,
// non-numbers) runs the same loop on the runtime's own objects and operators,
// so results and exceptions are the runtime's. A C++ run whose numbers leave
// its exact domain hands its state over to that loop and carries on there.
#pragma once

#include "core/spins.hpp"
#include "core/tripling/model.hpp"
#include "pyapi/call.hpp"
#include "strategy/runtime_to_amount.hpp"
#include "pyapi/gil.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tessaro {

inline constexpr std::array<const char*, 4> simulator_parameters = {"base_unit", "initial_balance", "goal",
                                                                   "max_loss"};

// The four arguments of a simulated run, borrowed from the caller.
struct SimulatorArguments {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
};

inline std::optional<core::TriplingPlan> exact_plan(const SimulatorArguments& a) {
    const auto base_unit = exact_amount(a.base_unit);
    const auto initial_balance = exact_amount(a.initial_balance);
    const auto goal = exact_amount(a.goal);
    const auto max_loss = exact_amount(a.max_loss);
    if (!base_unit || !initial_balance || !goal || !max_loss) return std::nullopt;
    core::TriplingPlan plan(*base_unit, *initial_balance, *goal, *max_loss);
    if (!plan.exact()) return std::nullopt;
    return plan;
}

inline pyapi::Ref to_runtime(core::Amount a) {
    return a.integer ? pyapi::owned(PyLong_FromDouble(a.value)) : pyapi::to_py(a.value);
}

// The simulated run's loop written with the runtime's operators, evaluated in
// the order the runtime evaluates the expressions.
class RuntimeTriplingRun {
public:
    explicit RuntimeTriplingRun(const SimulatorArguments& a)
        : a_(a),
          round_(pyapi::builtin("round")),
          one_(pyapi::to_py(1)),
          two_(pyapi::to_py(2)),
          three_(pyapi::to_py(3)) {}

    // round(x, 2) by the built-in round.
    pyapi::Ref rounded(pyapi::Borrowed x) const { return pyapi::call(round_, x, two_); }

    struct Outcome {
        bool reached;
        pyapi::Ref balance;
    };

    template <class Spins>
    Outcome play(pyapi::Ref balance, pyapi::Ref loses, Spins& spins, pyapi::SwitchIntervalTurns& turns) const {
        using pyapi::Ref;
        using pyapi::owned;
        for (;;) {
            turns.poll();
            Ref floor_base = owned(PyNumber_Subtract(a_.initial_balance, a_.max_loss));
            Ref needed_stake = stake(loses);
            Ref floor_line = owned(PyNumber_Add(floor_base.get(), needed_stake.get()));
            if (!pyapi::compare(balance, floor_line, Py_GE)) break;
            Ref goal_line = owned(PyNumber_Add(a_.initial_balance, a_.goal));
            if (!pyapi::compare(balance, goal_line, Py_LT)) break;
            Ref bet_amount = stake(loses);
            balance = rounded(owned(PyNumber_Subtract(balance.get(), bet_amount.get())));
            if (core::is_winning_number(spins())) {
                Ref tripled = owned(PyNumber_Multiply(three_.get(), bet_amount.get()));
                Ref won = owned(PyNumber_TrueDivide(tripled.get(), two_.get()));
                balance = rounded(owned(PyNumber_Add(balance.get(), won.get())));
                loses = pyapi::to_py(0);
            } else {
                loses = owned(PyNumber_InPlaceAdd(loses.get(), one_.get()));
            }
        }
        Ref goal_line = owned(PyNumber_Add(a_.initial_balance, a_.goal));
        const bool reached = pyapi::compare(balance, goal_line, Py_GE);
        return {reached, balance};
    }

private:
    // base_unit * (2 * 3 ** loses)
    pyapi::Ref stake(const pyapi::Ref& loses) const {
        pyapi::Ref power = pyapi::owned(PyNumber_Power(three_.get(), loses.get(), Py_None));
        pyapi::Ref doubled = pyapi::owned(PyNumber_Multiply(two_.get(), power.get()));
        return pyapi::owned(PyNumber_Multiply(a_.base_unit, doubled.get()));
    }

    SimulatorArguments a_;
    pyapi::Ref round_;
    pyapi::Ref one_;
    pyapi::Ref two_;
    pyapi::Ref three_;
};

enum class RunPath { exact, runtime, handed_over };

struct PlayedRun {
    bool reached;
    pyapi::Ref balance;
    RunPath path;
};

// Spins drawn by the runtime, `random.randint(0, 36)` with `random` looked
// up in the module's namespace at each spin: the spins of a module whose
// `random` is no longer the standard one. Needs the interpreter lock.
class RuntimeSpins {
public:
    static constexpr bool needs_interpreter = true;

    explicit RuntimeSpins(PyObject* module) : module_(module) {}

    // The number drawn when it is an int from 0 to 36. Any other answer is
    // tested as the run tests it, `answer in First_twelve or answer in
    // Third_twelve`, and stands as 1 (a winning number) or 0 (a losing one).
    int operator()() {
        pyapi::Ref answer = pyapi::call_method(pyapi::global(module_, "random"), "randint", 0, 36);
        if (PyLong_CheckExact(answer.get())) {
            int overflow = 0;
            const std::int64_t number = PyLong_AsLongLongAndOverflow(answer.get(), &overflow);
            return overflow == 0 && number >= 0 && number < core::wheel_size ? static_cast<int>(number) : 0;
        }
        if (!first_twelve_) {
            first_twelve_ = numbers_from(1, 12);
            third_twelve_ = numbers_from(25, 36);
        }
        const bool won = pyapi::check(PySequence_Contains(first_twelve_.get(), answer.get())) == 1 ||
                         pyapi::check(PySequence_Contains(third_twelve_.get(), answer.get())) == 1;
        return won ? 1 : 0;
    }

private:
    static pyapi::Ref numbers_from(int first, int last) {
        pyapi::Ref numbers = pyapi::owned(PyList_New(0));
        for (int number = first; number <= last; ++number) {
            pyapi::check(PyList_Append(numbers.get(), pyapi::to_py(number).get()));
        }
        return numbers;
    }

    PyObject* module_;
    pyapi::Ref first_twelve_;
    pyapi::Ref third_twelve_;
};

template <class Spins>
inline constexpr bool spins_need_interpreter = requires { requires Spins::needs_interpreter; };

// Spins of a C++ run played while holding the interpreter lock; a longer run
// goes on in slices with the lock released, looking for signals in between.
inline constexpr std::uint64_t spins_before_release = std::uint64_t{1} << 16;
inline constexpr std::uint64_t spins_per_released_slice = std::uint64_t{1} << 22;
// Spins that need the lock themselves are played in short slices between turns.
inline constexpr std::uint64_t spins_between_turns = 64;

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
        RuntimeTriplingRun::Outcome outcome =
            RuntimeTriplingRun(a).play(to_runtime(run.state().balance), pyapi::to_py(run.state().loses), spins, turns);
        return {outcome.reached, outcome.balance, RunPath::handed_over};
    }
    const RuntimeTriplingRun runtime(a);
    RuntimeTriplingRun::Outcome outcome =
        runtime.play(runtime.rounded(a.initial_balance), pyapi::to_py(0), spins, turns);
    return {outcome.reached, outcome.balance, RunPath::runtime};
}

}  // namespace tessaro
