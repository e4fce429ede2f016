// A bench-only extension module: the floor under the goal probability
// estimate, and the estimate's C++ runs timed without the interpreter.
// Never installed; the built module lives in the build's bench_modules folder.
//
//   draw_spins(count, repeats) -> the best time in seconds of a loop that
//       only draws `count` numbers 0 to 36, as the estimate draws its spins
//   play_runs(base_unit, initial_balance, goal, max_loss, runs)
//       -> (spins drawn, seconds, reached): the runs as the estimate plays
//       them, timed in C++ (floats and ints below 2^53 only)
#include "core/tripling/batch.hpp"
#include "core/tripling/model.hpp"
#include "core/spins.hpp"
#include "pyapi/call.hpp"
#include "pyapi/module.hpp"
#include "pyapi/gil.hpp"
#include "strategy/tripling_run.hpp"

#include <chrono>
#include <cstdint>
#include <random>

namespace {

tessaro::core::Xoshiro256pp fresh_stream() {
    std::random_device device;
    tessaro::core::Xoshiro256pp::State entropy{};
    for (auto& word : entropy) word = (std::uint64_t{device()} << 32) | device();
    return tessaro::core::Xoshiro256pp::from_entropy(entropy);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

volatile std::uint64_t sink;

PyObject* draw_spins(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return pyapi::entry_point([&] {
        if (nargs != 2) pyapi::raise(PyExc_TypeError, "draw_spins(count, repeats)");
        const std::int64_t count = pyapi::check_value(PyLong_AsLongLong(args[0]));
        const std::int64_t repeats = pyapi::check_value(PyLong_AsLongLong(args[1]));
        double best = 0;
        {
            pyapi::ReleasedGil released;
            tessaro::core::Xoshiro256pp stream = fresh_stream();
            for (std::int64_t repeat = 0; repeat < repeats; ++repeat) {
                const auto start = std::chrono::steady_clock::now();
                std::uint64_t sum = 0;
                for (std::int64_t i = 0; i < count; ++i) {
                    sum += static_cast<std::uint64_t>(tessaro::core::draw_number(stream));
                }
                const double elapsed = seconds_since(start);
                sink = sum;
                if (repeat == 0 || elapsed < best) best = elapsed;
            }
        }
        return pyapi::to_py(best);
    });
}

PyObject* play_runs(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return pyapi::entry_point([&] {
        if (nargs != 5) pyapi::raise(PyExc_TypeError, "play_runs(base_unit, initial_balance, goal, max_loss, runs)");
        const std::optional<tessaro::core::TriplingPlan> plan =
            tessaro::exact_plan({args[0], args[1], args[2], args[3]});
        if (!plan) pyapi::raise(PyExc_ValueError, "only floats and ints below 2^53 are played in C++");
        const std::int64_t runs = pyapi::check_value(PyLong_AsLongLong(args[4]));
        tessaro::core::RandomSpins spins(fresh_stream());
        const auto start = std::chrono::steady_clock::now();
        tessaro::core::TriplingBatch<> batch(*plan, static_cast<std::uint64_t>(runs));
        {
            pyapi::ReleasedGil released;
            batch.advance(spins);
        }
        const double elapsed = seconds_since(start);
        return pyapi::owned(Py_BuildValue("(KdK)", static_cast<unsigned long long>(batch.spins()), elapsed,
                                          static_cast<unsigned long long>(batch.reached())));
    });
}

PyMethodDef methods[] = {
    {"draw_spins", pyapi::method_cast(draw_spins), METH_FASTCALL, nullptr},
    {"play_runs", pyapi::method_cast(play_runs), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "simulation_floor", nullptr, 0, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_simulation_floor() { return PyModule_Create(&definition); }
