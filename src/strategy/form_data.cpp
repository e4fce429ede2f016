// Reading the host's saved form and normalising its payload into settings.
// Everything works on the runtime's own objects with the runtime's own
// conversions (str(), int(), float(), ast.literal_eval, json.load), so that
// odd values behave exactly as the host's other Python code would see them.
#include "pyapi/call.hpp"
#include "strategy/functions.hpp"
#include "strategy/settings_values.hpp"

#include <array>
#include <initializer_list>
#include <string_view>

namespace tessaro {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::call;
using pyapi::call_method;
using pyapi::check;
using pyapi::owned;

bool is_blank(Borrowed x) { return !pyapi::truthy(stripped_text(x)); }

// The first value among `keys` that is present, not None and not blank,
// exactly as stored; else `fallback`.
Ref get_first(Borrowed d, std::initializer_list<const char*> keys, Ref fallback) {
    for (const char* key : keys) {
        Ref key_object = pyapi::to_py(key);
        if (check(PySequence_Contains(d.get(), key_object.get())) == 0) continue;
        Ref value = owned(PyObject_GetItem(d.get(), key_object.get()));
        if (value.get() == Py_None || is_blank(value)) continue;
        return value;
    }
    return fallback;
}

bool parse_bool(Borrowed x, bool fallback) {
    if (PyBool_Check(x.get())) return x.get() == Py_True;
    if (PyLong_Check(x.get()) || PyFloat_Check(x.get())) {
        Ref truncated = owned(PyNumber_Long(x.get()));  // NaN and infinities raise here
        return pyapi::truthy(truncated);
    }
    Ref text = folded_text(x);
    if (matching_word(text, true_words)) return true;
    if (matching_word(text, false_words)) return false;
    return fallback;
}

// ast.literal_eval(text); if that raises, the non-blank pieces of the text
// split at "," and ";" (pieces kept unstripped).
Ref literal_or_pieces(Borrowed ast, Borrowed text) {
    return pyapi::except_exception(
        [&] { return call_method(ast, "literal_eval", text); },
        [&] {
            Ref commas = call_method(text, "replace", ";", ",");
            Ref pieces = owned(PyObject_GetIter(call_method(commas, "split", ",").get()));
            Ref kept = owned(PyList_New(0));
            while (PyObject* next = PyIter_Next(pieces.get())) {
                Ref piece = Ref::steal(next);
                if (!is_blank(piece)) check(PyList_Append(kept.get(), piece.get()));
            }
            if (PyErr_Occurred() != nullptr) pyapi::throw_error();
            return kept;
        });
}

Ref parse_progression(Borrowed ast, Borrowed x) {
    if (x.get() == Py_None || is_blank(x)) return default_progression();
    return pyapi::except_exception(
        [&] {
            Ref value = PyUnicode_Check(x.get()) ? literal_or_pieces(ast, x) : x.new_ref();
            Ref floats = owned(PyList_New(0));
            if (is_list_or_tuple(value)) {
                Ref items = owned(PySequence_Fast(value.get(), "progression"));
                for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
                    Ref number = owned(PyNumber_Float(PySequence_Fast_GET_ITEM(items.get(), i)));
                    check(PyList_Append(floats.get(), number.get()));
                }
            } else {
                check(PyList_Append(floats.get(), owned(PyNumber_Float(value.get())).get()));
            }
            return PyList_GET_SIZE(floats.get()) == 0 ? default_progression() : floats;
        },
        default_progression);
}

Ref dozen_list(std::initializer_list<long> dozens) {
    Ref list = owned(PyList_New(0));
    for (long d : dozens) check(PyList_Append(list.get(), pyapi::to_py(d).get()));
    return list;
}

Ref parse_pair(Borrowed ast, Borrowed x) {
    return pyapi::except_exception(
        [&] {
            Ref value = PyUnicode_Check(x.get()) ? literal_or_pieces(ast, x) : x.new_ref();
            if (!is_list_or_tuple(value)) {
                Ref wrapped = owned(PyList_New(0));
                check(PyList_Append(wrapped.get(), value.get()));
                value = wrapped;
            }
            Ref items = owned(PySequence_Fast(value.get(), "pair"));
            std::array<long, 2> collected{};
            std::size_t count = 0;
            auto collected_already = [&](long d) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (collected[i] == d) return true;
                }
                return false;
            };
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()) && count < 2; ++i) {
                Ref converted = pyapi::except_exception(
                    [&] { return owned(PyNumber_Long(PySequence_Fast_GET_ITEM(items.get(), i))); },
                    [] { return Ref(); });
                if (!converted) continue;
                int overflow = 0;
                const long d = PyLong_AsLongAndOverflow(converted.get(), &overflow);
                if (overflow == 0 && d >= 1 && d <= 3 && !collected_already(d)) collected[count++] = d;
            }
            for (long d = 1; count < 2; ++d) {
                if (!collected_already(d)) collected[count++] = d;
            }
            return dozen_list({collected[0], collected[1]});
        },
        [] { return dozen_list({1, 3}); });
}

}  // namespace

PyObject* read_data_from_file(PyObject* module, PyObject* file_path) {
    return pyapi::entry_point([&] {
        Ref status = call_method(pyapi::global(module, "os"), "stat", Borrowed(file_path));
        if (pyapi::compare(pyapi::attr(status, "st_size"), pyapi::to_py(0), Py_EQ)) return pyapi::none();
        Ref file = call(pyapi::global(module, "open"), Borrowed(file_path));
        Ref value;
        try {
            value = call_method(pyapi::global(module, "json"), "load", file);
        } catch (const pyapi::PythonError&) {
            pyapi::SavedError keep;
            if (PyObject* closed = PyObject_CallMethod(file.get(), "close", nullptr)) {
                Py_DECREF(closed);
            } else {
                PyErr_Clear();
            }
            throw;
        }
        call_method(file, "close");
        return value;
    });
}

PyObject* process_data(PyObject* module, PyObject* data) {
    (void)module;
    return pyapi::entry_point([&] {
        Ref ast = pyapi::import("ast");
        Ref raw_mode = get_first(data, {"td_mode"}, pyapi::to_py("hot"));
        Ref raw_progression = get_first(data, {"td_progression"}, pyapi::none());
        Ref raw_dynamic = get_first(data, {"td_dynamic"}, pyapi::to_py(true));
        Ref raw_pair = get_first(data, {"td_static_pair"}, pyapi::none());

        const char* known_mode = matching_word(folded_text(raw_mode), {"hot", "ftw", "static"});
        const std::string_view mode = known_mode != nullptr ? known_mode : "hot";
        Ref progression = parse_progression(ast, raw_progression);

        Ref extra = pyapi::none();
        if (mode == "hot") {
            extra = pyapi::to_py(parse_bool(raw_dynamic, true));
        } else if (mode == "static") {
            extra = parse_pair(ast, raw_pair);
        }
        return owned(PyTuple_Pack(3, pyapi::to_py(mode).get(), progression.get(), extra.get()));
    });
}

}  // namespace tessaro
