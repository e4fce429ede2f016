// Tessaro_Dozens_Strategy: one call is one live run, its four phases in order.
#include "strategy/live_run/run.hpp"

#include "pyapi/args.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/live_run/runtime_arithmetic.hpp"

namespace tessaro {
namespace live_run {

// The indices follow strategy_parameters: 0 and 1 go to the host, 2 to 10 to args_, so a change of
// order there must be made here too.
LiveRun::LiveRun(Borrowed module, const std::array<PyObject*, 11>& a)
    : module_(module.new_reference()),
      host_(module, a[0], a[1]),
      args_{.currency = Ref::new_reference(a[2]),
            .base_unit = Ref::new_reference(a[3]),
            .initial_balance = Ref::new_reference(a[4]),
            .goal = Ref::new_reference(a[5]),
            .max_loss = Ref::new_reference(a[6]),
            .number = Ref::new_reference(a[7]),
            .to_addr = Ref::new_reference(a[8]),
            .version = Ref::new_reference(a[9]),
            .live_stats = Ref::new_reference(a[10])} {}

// start_up builds the ladder and the first pair from settings_, and the two later phases
// dereference rules_, which is empty until start_up fills it. An exception in an earlier phase
// skips finish, and with it the stored history and the report.
void LiveRun::play() {
    resolve_settings();
    start_up();
    spin_cycle();
    finish();
}

Ref LiveRun::round2(Borrowed value) const { return round_money(module_, value); }

namespace {

constexpr std::array<const char*, 11> strategy_parameters = {
    "casino", "table", "currency", "base_unit", "initial_balance", "goal",
    "max_loss", "number", "to_addr", "version", "liveStats",
};

}  // namespace
}  // namespace live_run

PyObject* Tessaro_Dozens_Strategy(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound =
            pyapi::bind_arguments("Tessaro_Dozens_Strategy", live_run::strategy_parameters, args, nargsf, kwnames);
        // The run is a temporary, destroyed with the references it holds at the end of this
        // statement.
        live_run::LiveRun(module, bound).play();
        return pyapi::none();
    });
}

}  // namespace tessaro
