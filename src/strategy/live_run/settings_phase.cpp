// The run's first phase: its settings, from `number` or, when `number` is 0,
// from the form the user last saved in the host.
#include "strategy/live_run/runtime_arithmetic.hpp"
#include "strategy/live_run/run.hpp"

namespace tessaro::live_run {

using pyapi::call;
using pyapi::call_method;
using pyapi::check;
using pyapi::owned;

// Reads the saved form, empties the file at once (the form is consumed), and
// keeps reading until the host has written a payload; then its settings as
// the list [mode, progression, extra] that `number` would be.
Ref LiveRun::wait_for_saved_form() const {
    Ref os = global("os");
    Ref path = pyapi::attr(os, "path");
    Ref app_data = call_method(os, "getenv", "APPDATA");
    Ref user_data_path = call_method(path, "join", app_data, "Korvane_Roulette");
    pyapi::call_with_keyword(pyapi::attr(os, "makedirs"), "exist_ok", user_data_path, true);
    Ref file_path = call_method(path, "join", user_data_path, "form_data.txt");

    Ref data = call(global("read_data_from_file"), file_path);
    call_method(call(global("open"), file_path, "w"), "close");
    while (data.get() == Py_None) {
        let_signals_in();
        data = call(global("read_data_from_file"), file_path);
    }
    auto [mode, progression, extra] = pyapi::unpack<3>(call(global("process_data"), data));
    return owned(Py_BuildValue("[OOO]", mode.get(), progression.get(), extra.get()));
}

void LiveRun::resolve_settings() {
    const bool from_form = pyapi::compare(args_.number, pyapi::to_py(0), Py_EQ);
    settings_ = settings::settings_from_number(from_form ? wait_for_saved_form() : args_.number);
}

}  // namespace tessaro::live_run
