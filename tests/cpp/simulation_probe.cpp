// A test-only extension module: the simulator's run on the caller's objects,
// driven by scripted spins, so that pytest can hold it against a plain Python
// rendering of the same run. Never installed; the built module lives in the
// build's test_modules folder.
//
//   round2(x: float) -> float
//   play(base_unit, initial_balance, goal, max_loss, spins: list[int])
//       -> (outcome "yes" / "no", final balance, spins used, path)
//   path is "exact" (C++ throughout), "runtime" or "handed_over".
//   After the scripted spins come 1000 zeros (losses, which end most runs),
//   then IndexError("ran out of scripted spins").
#include "pyapi/module.hpp"
#include "strategy/simulated_run.hpp"

#include <cstdint>
#include <vector>

namespace {

using pyapi::Ref;

struct SpinsRanOut {};

class ScriptedSpins {
public:
    explicit ScriptedSpins(std::vector<int> numbers) : numbers_(std::move(numbers)) {}
    static constexpr std::size_t zeros_after = 1000;

    int operator()() {
        if (next_ == numbers_.size() + zeros_after) throw SpinsRanOut{};
        const std::size_t at = next_++;
        return at < numbers_.size() ? numbers_[at] : 0;
    }
    std::size_t used() const { return next_; }

private:
    std::vector<int> numbers_;
    std::size_t next_ = 0;
};

PyObject* round2(PyObject*, PyObject* x) {
    return pyapi::entry_point([&] {
        const double value = pyapi::check_value(PyFloat_AsDouble(x));
        return pyapi::to_py(tessaro::core::round2(value));
    });
}

const char* path_name(tessaro::RunPath path) {
    switch (path) {
        case tessaro::RunPath::exact: return "exact";
        case tessaro::RunPath::runtime: return "runtime";
        case tessaro::RunPath::handed_over: return "handed_over";
    }
    return "?";
}

PyObject* play(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return pyapi::entry_point([&] {
        if (nargs != 5) pyapi::raise(PyExc_TypeError, "play() takes 5 arguments");
        std::vector<int> numbers;
        Ref sequence = pyapi::owned(PySequence_Fast(args[4], "spins must be a sequence"));
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
            PyObject* item = PySequence_Fast_GET_ITEM(sequence.get(), i);
            const std::int64_t number = pyapi::check_value(PyLong_AsLongLong(item));
            if (number < 0 || number > 36) pyapi::raise(PyExc_ValueError, "spins are 0 to 36");
            numbers.push_back(static_cast<int>(number));
        }
        ScriptedSpins spins(std::move(numbers));
        const tessaro::SimulatorArguments arguments{args[0], args[1], args[2], args[3]};
        try {
            pyapi::SwitchIntervalTurns turns;
            tessaro::PlayedRun run = tessaro::play_run(arguments, spins, turns);
            return pyapi::owned(Py_BuildValue("(sOns)", run.reached ? "yes" : "no", run.balance.get(),
                                              static_cast<Py_ssize_t>(spins.used()), path_name(run.path)));
        } catch (const SpinsRanOut&) {
            pyapi::raise(PyExc_IndexError, "ran out of scripted spins");
        }
    });
}

PyMethodDef methods[] = {
    {"round2", pyapi::method_cast(round2), METH_O, nullptr},
    {"play", pyapi::method_cast(play), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "simulation_probe", nullptr, 0, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_simulation_probe() { return PyModule_Create(&definition); }
