// The spins of the simulator, the estimate and the search.
//
// Spins come from one process-wide xoshiro256++ generator, seeded from the
// operating system (os.urandom) on first use and again in every forked child.
// Each simulated run and each estimate draws from its own stream, taken from
// the generator under its lock, so threads estimating at once share nothing.
#include "strategy/spin_source.hpp"

#include "platform/fork.hpp"
#include "pyapi/call.hpp"
#include "pyapi/entropy.hpp"

#include <cstdint>

namespace tessaro {
namespace {

using pyapi::Ref;

core::SharedGenerator& process_generator() {
    static core::SharedGenerator generator;
    return generator;
}

// A forked child must not replay its parent's spins: the generator forgets
// its state in the child and is seeded afresh at the child's first stream.
// Registered with the C library once per process, so it holds whichever
// interpreter first used the generator and after that interpreter is gone.
void forget_spins_in_child() noexcept { process_generator().forget_after_fork(); }

Ref numbers_from(int first, int last) {
    Ref numbers = pyapi::owned(PyList_New(0));
    for (int number = first; number <= last; ++number) {
        pyapi::check(PyList_Append(numbers.get(), pyapi::to_py(number).get()));
    }
    return numbers;
}

void reseed_after_every_fork() {
    static const bool registered = platform::call_in_every_forked_child(forget_spins_in_child);
    if (!registered) pyapi::raise(PyExc_OSError, "the spin generator's fork handler could not be registered");
}

}  // namespace

core::Xoshiro256pp new_stream() {
    reseed_after_every_fork();
    if (!process_generator().seeded()) {
        process_generator().reseed(pyapi::seed_from_operating_system<core::Xoshiro256pp::State>());
    }
    if (std::optional<core::Xoshiro256pp> stream = process_generator().take_stream()) return *stream;
    pyapi::raise(PyExc_SystemError, "the spin generator is not seeded");
}

// The module's generator draws the same distribution as the standard randint,
// much faster; any other `random` or `randint` is called through the runtime.
// A missing name is not the standard one: the lookup fails only when a spin
// is drawn, as it would in the runtime.
// Asked once per simulated run, so it looks in the dicts directly.
bool draws_standard_randint(PyObject* module) {
    Ref name = pyapi::to_py("random");
    Ref random = pyapi::dict_item(PyModule_GetDict(module), name);
    if (!random || !PyModule_CheckExact(random.get()) ||
        random.get() != pyapi::dict_item(PyImport_GetModuleDict(), name).get()) {
        return false;
    }
    PyObject* names = PyModule_GetDict(random.get());  // borrowed
    Ref randint_name = pyapi::to_py("randint");
    Ref randint = pyapi::dict_item(names, randint_name);
    if (!randint || !PyMethod_Check(randint.get())) return false;
    Ref instance = pyapi::dict_item(names, "_inst");
    Ref generator_class = pyapi::dict_item(names, "Random");
    if (!instance || !generator_class || !PyType_Check(generator_class.get())) return false;
    Ref class_names = Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(generator_class.get())));
    Ref method = pyapi::dict_item(class_names, randint_name);
    return method && PyMethod_GET_SELF(randint.get()) == instance.get() &&
           PyMethod_GET_FUNCTION(randint.get()) == method.get();
}

int RuntimeSpins::operator()() {
    Ref answer = pyapi::call_method(pyapi::global(module_, "random"), "randint", 0, 36);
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

}  // namespace tessaro
