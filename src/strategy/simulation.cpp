// The simulated run, the goal probability estimate over 10000 runs, and the
// search for the base unit with the best estimate.
//
// Spins come from one process-wide xoshiro256++ generator, seeded from the
// operating system (os.urandom) on first use and again in every forked child.
// Each simulated run and each estimate draws from its own stream, taken from
// the generator under its lock, so threads estimating at once share nothing.
#include "core/simulator.hpp"
#include "core/spins.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/gil.hpp"
#include "pyapi/module.hpp"
#include "strategy/functions.hpp"
#include "strategy/host.hpp"
#include "strategy/simulated_run.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace tessaro {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::owned;

constexpr std::array<const char*, 4> simulator_parameters = {"base_unit", "initial_balance", "goal", "max_loss"};
constexpr std::uint64_t repetition = 10000;

// --- the process-wide generator ----------------------------------------------

SharedGenerator& process_generator() {
    static SharedGenerator generator;
    return generator;
}

void seed_from_operating_system() {
    Ref entropy = pyapi::call_method(pyapi::import("os"), "urandom", 32);
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    pyapi::check(PyBytes_AsStringAndSize(entropy.get(), &bytes, &size));
    Xoshiro256pp::State words{};
    if (size != static_cast<Py_ssize_t>(sizeof words)) {
        pyapi::raise(PyExc_SystemError, "os.urandom returned the wrong number of bytes");
    }
    std::memcpy(words.data(), bytes, sizeof words);
    process_generator().reseed(words);
}

// A forked child must not replay its parent's spins: the generator forgets
// its state in the child and is seeded afresh at the child's first stream.
// Registered with the C library once per process, so it holds whichever
// interpreter first used the generator and after that interpreter is gone.
void forget_spins_in_child() noexcept { process_generator().forget_after_fork(); }

void reseed_after_every_fork() {
#if !defined(_WIN32)  // no fork there
    static const int registered = pthread_atfork(nullptr, nullptr, forget_spins_in_child);
    if (registered != 0) pyapi::raise(PyExc_OSError, "pthread_atfork failed");
#endif
}

// Called with the interpreter lock held, like everything that seeds.
Xoshiro256pp new_stream() {
    reseed_after_every_fork();
    if (!process_generator().seeded()) seed_from_operating_system();
    if (std::optional<Xoshiro256pp> stream = process_generator().take_stream()) return *stream;
    pyapi::raise(PyExc_SystemError, "the spin generator is not seeded");
}

// --- the estimate --------------------------------------------------------------

// Set by the search around its call of the estimate, which then prints no
// progress line; the estimate clears it on entry, so only that call is quiet.
thread_local bool estimate_quietly = false;

class QuietEstimate {
public:
    QuietEstimate() noexcept : previous_(std::exchange(estimate_quietly, true)) {}
    ~QuietEstimate() { estimate_quietly = previous_; }
    QuietEstimate(const QuietEstimate&) = delete;
    QuietEstimate& operator=(const QuietEstimate&) = delete;

private:
    bool previous_;
};

// Whether `random.randint`, as the module's code finds it, is the standard
// module's own. Its spins may then come from this module's generator, which
// draws the same distribution much faster; any other `random` or `randint`
// is called through the runtime. A missing name is not the standard one:
// the lookup fails only when a spin is drawn.
bool draws_standard_randint(PyObject* module) {
    Ref random = pyapi::dict_item(PyModule_GetDict(module), "random");
    Ref standard = Ref::steal(PyImport_GetModule(pyapi::to_py("random").get()));
    if (!standard && PyErr_Occurred() != nullptr) pyapi::throw_error();
    if (!random || random.get() != standard.get()) return false;
    Ref randint = pyapi::optional_attr(random, "randint");
    if (!randint || !PyMethod_Check(randint.get())) return false;
    Ref instance = pyapi::optional_attr(random, "_inst");
    Ref generator_class = pyapi::optional_attr(random, "Random");
    Ref method = generator_class ? pyapi::optional_attr(generator_class, "randint") : Ref();
    return instance && method && PyMethod_GET_SELF(randint.get()) == instance.get() &&
           PyMethod_GET_FUNCTION(randint.get()) == method.get();
}

bool is_own_simulator(Borrowed candidate, PyObject* module) {
    return PyCFunction_Check(candidate.get()) &&
           PyCFunction_GET_FUNCTION(candidate.get()) == pyapi::method_cast(Tessaro_Dozens_Simulator) &&
           PyCFunction_GET_SELF(candidate.get()) == module;
}

Ref simulator_in_namespace(PyObject* module) { return pyapi::global(module, "Tessaro_Dozens_Simulator"); }

// Spins per slice of the C++ runs between two looks at the interpreter
// (signals, the simulator's name); a few milliseconds of work.
constexpr std::uint64_t spins_per_slice = std::uint64_t{1} << 20;

// The number of runs that reached the goal out of `repetition`. Each run calls
// Tessaro_Dozens_Simulator as found in the module's namespace; while that is
// this module's own simulator, the runs are played here. While the standard
// randint is bound too, they are played in C++ with the interpreter lock
// released, and both names are looked at again between slices.
std::uint64_t count_reached(PyObject* module, const SimulatorArguments& a) {
    RandomSpins spins(new_stream());
    RuntimeSpins runtime_spins(module);
    pyapi::SwitchIntervalTurns turns;
    const std::optional<RunPlan> plan = exact_plan(a);
    std::uint64_t reached = 0;
    std::uint64_t accounted = 0;
    while (accounted < repetition) {
        turns.poll();
        Ref simulator = simulator_in_namespace(module);
        if (!is_own_simulator(simulator, module)) {
            Ref answer = pyapi::call(simulator, Borrowed(a.base_unit), Borrowed(a.initial_balance),
                                     Borrowed(a.goal), Borrowed(a.max_loss));
            reached += pyapi::compare(answer, pyapi::to_py("yes"), Py_EQ);
            ++accounted;
            continue;
        }
        if (!draws_standard_randint(module)) {
            reached += play_run(a, runtime_spins, turns).reached;
            ++accounted;
            continue;
        }
        if (!plan) {
            reached += play_run(a, spins, turns).reached;
            ++accounted;
            continue;
        }
        RunBatch<> batch(*plan, repetition - accounted);
        for (;;) {
            bool finished = false;
            {
                pyapi::ReleasedGil released;
                finished = batch.advance(spins, spins_per_slice);
            }
            for (const RunState& state : batch.handed_over()) {
                reached +=
                    RuntimeRun(a).play(to_runtime(state.balance), pyapi::to_py(state.loses), spins, turns).reached;
            }
            batch.handed_over().clear();
            if (finished) break;
            pyapi::check(PyErr_CheckSignals());
            // Runs in flight finish here; the ones not yet begun go to the new names.
            if (!is_own_simulator(simulator_in_namespace(module), module) || !draws_standard_randint(module)) {
                batch.stop_starting();
            }
        }
        reached += batch.reached();
        accounted += batch.started();
    }
    return reached;
}

}  // namespace

PyObject* Tessaro_Dozens_Simulator(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound =
            pyapi::bind_arguments("Tessaro_Dozens_Simulator", simulator_parameters, args, nargsf, kwnames);
        const SimulatorArguments arguments{bound[0], bound[1], bound[2], bound[3]};
        pyapi::SwitchIntervalTurns turns;
        bool reached = false;
        if (draws_standard_randint(module)) {
            RandomSpins spins(new_stream());
            reached = play_run(arguments, spins, turns).reached;
        } else {
            RuntimeSpins spins(module);
            reached = play_run(arguments, spins, turns).reached;
        }
        return pyapi::to_py(reached ? "yes" : "no");
    });
}

PyObject* Tessaro_Dozens_Percentage(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                    PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const bool quiet = std::exchange(estimate_quietly, false);
        const auto bound = pyapi::bind_arguments("Tessaro_Dozens_Percentage", simulator_parameters, args, nargsf,
                                                 kwnames, pyapi::Extra::ignored);
        if (!quiet) pyapi::print_line(module, "Please wait while calculating the probability ...");
        const std::uint64_t reached = count_reached(module, {bound[0], bound[1], bound[2], bound[3]});
        // result * 100 / repetition: both integers exact, one correctly rounded division.
        return pyapi::to_py(static_cast<double>(reached * 100) / static_cast<double>(repetition));
    });
}

PyObject* Tessaro_Dozens_Optimal_Base_Unit(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                           PyObject* kwnames) {
    return pyapi::entry_point([&] {
        static constexpr std::array<const char*, 6> parameters = {"casino", "table", "currency",
                                                                  "initial_balance", "goal", "max_loss"};
        const auto [casino, table, currency, initial_balance, goal, max_loss] = pyapi::bind_arguments(
            "Tessaro_Dozens_Optimal_Base_Unit", parameters, args, nargsf, kwnames, pyapi::Extra::ignored);
        pyapi::print_line(module, "Please wait while calculating the optimal base unit ...");
        Ref base_units = Host(module, casino, table).get_base_units(currency);

        // The candidates one at a time, as a for loop takes them, keeping only
        // what max() and list.index() would pick from the percentages: the
        // first of the highest. An endless iterable runs in bounded memory
        // until Ctrl+C.
        Ref zero = pyapi::to_py(0.0);
        Ref max_percentage;
        Py_ssize_t index = 0;
        Py_ssize_t position = 0;
        pyapi::SwitchIntervalTurns turns;
        Ref candidates = owned(PyObject_GetIter(base_units.get()));
        while (Ref base_unit = Ref::steal(PyIter_Next(candidates.get()))) {
            const bool admitted = pyapi::compare(base_unit, goal, Py_LE) &&
                                  pyapi::compare(base_unit, initial_balance, Py_LE) &&
                                  pyapi::compare(base_unit, max_loss, Py_LE);
            Ref percentage = zero;
            if (admitted) {
                QuietEstimate quiet;
                percentage = pyapi::call(pyapi::global(module, "Tessaro_Dozens_Percentage"), base_unit,
                                         Borrowed(initial_balance), Borrowed(goal), Borrowed(max_loss));
            }
            if (!max_percentage || pyapi::compare(percentage, max_percentage, Py_GT)) {
                max_percentage = percentage;
                index = position;
            }
            ++position;
            pyapi::check(PyErr_CheckSignals());
            turns.poll();
        }
        if (PyErr_Occurred() != nullptr) pyapi::throw_error();
        if (!max_percentage) pyapi::raise(PyExc_ValueError, "max() arg is an empty sequence");

        Ref chosen = owned(PyObject_GetItem(base_units.get(), pyapi::to_py(index).get()));
        return owned(PyTuple_Pack(2, chosen.get(), max_percentage.get()));
    });
}

}  // namespace tessaro
