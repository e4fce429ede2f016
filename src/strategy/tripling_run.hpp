// The tripling model (core/tripling/model.hpp) on the objects the caller
// passed. Floats and ints below 2^53 (bools included) have an exact plan, the
// model's rules on doubles, which compute exactly what the runtime computes
// for them. Everything else (bigger ints, subclasses, other number types,
// non-numbers) plays the same rules on the runtime's own objects and
// operators (RuntimeTripling), so results and exceptions are the runtime's.
// simulated_run.hpp plays a run on the one, the other, or both in turn.
#pragma once

#include "core/tripling/model.hpp"
#include "pyapi/call.hpp"
#include "strategy/runtime_numbers.hpp"

#include <array>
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

// The runtime's arithmetic, rounding with the built-in round(x, 2), as the
// model's policy: every number it makes is the runtime's own. The model's
// few whole numbers are made once.
class SimulatorNumbers : public RuntimeNumbers {
public:
    pyapi::Ref round_money(const Money& x) const { return pyapi::call(round_, x, two_); }
    pyapi::Ref whole(int n) const { return n == 2 ? two_ : n == 3 ? three_ : RuntimeNumbers::whole(n); }
    static bool exact(const Money&) noexcept { return true; }

private:
    pyapi::Ref round_ = pyapi::builtin("round");
    pyapi::Ref two_ = pyapi::to_py(2);
    pyapi::Ref three_ = pyapi::to_py(3);
};

using RuntimeTripling = core::TriplingRules<SimulatorNumbers>;

inline RuntimeTripling runtime_tripling(const SimulatorArguments& a) {
    using pyapi::Ref;
    return RuntimeTripling({}, Ref::new_reference(a.base_unit), Ref::new_reference(a.initial_balance),
                           Ref::new_reference(a.goal), Ref::new_reference(a.max_loss));
}

// The plan on doubles, when the arguments and every line made from them are
// what the runtime computes.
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

}  // namespace tessaro
