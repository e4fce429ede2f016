// The form reader's two public callables: reading the host's saved form file
// (json.load through the module's bound `json`) and turning its payload into
// the settings triple.
#include "pyapi/call.hpp"
#include "pyapi/file.hpp"
#include "strategy/entry_points.hpp"
#include "settings/strategy_settings.hpp"

namespace tessaro {

using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::call;
using pyapi::call_method;

PyObject* read_data_from_file(PyObject* module, PyObject* file_path) {
    return pyapi::entry_point([&] {
        Ref status = call_method(pyapi::global(module, "os"), "stat", Borrowed(file_path));
        if (pyapi::compare(pyapi::attr(status, "st_size"), pyapi::to_py(0), Py_EQ)) return pyapi::none();
        Ref file = call(pyapi::global(module, "open"), Borrowed(file_path));
        Ref value;
        pyapi::with_file(file, [&](Borrowed f) { value = call_method(pyapi::global(module, "json"), "load", f); });
        return value;
    });
}

PyObject* process_data(PyObject* module, PyObject* data) {
    (void)module;
    return pyapi::entry_point([&] { return settings::settings_triple(settings::settings_from_form(data)); });
}

}  // namespace tessaro
