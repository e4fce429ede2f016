// The two readers of the strategy's settings, the saved form's mapping and
// the live run's `number`, and process_data's answer made from them.
#include "settings/strategy_settings.hpp"

#include "core/rules/run_options.hpp"
#include "pyapi/call.hpp"
#include "settings/readers.hpp"

#include <initializer_list>
#include <span>

namespace tessaro::settings {
namespace {

using core::Mode;
using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::call_method;
using pyapi::check;
using pyapi::owned;

// float(x); the runtime's error when it does not convert.
double float_of(Borrowed x) { return PyFloat_AS_DOUBLE(owned(PyNumber_Float(x.get())).get()); }

// float() of every item.
std::vector<double> floats_of(Borrowed items) {
    std::vector<double> floats;
    pyapi::for_each(items, [&](Ref v) { floats.push_back(float_of(v)); });
    return floats;
}

// --- the saved form ------------------------------------------------------------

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
    if (is_true_word(text)) return true;
    if (is_false_word(text)) return false;
    return fallback;
}

// ast.literal_eval(text); if that raises, the non-blank pieces of the text
// split at "," and ";" (pieces kept unstripped).
Ref literal_or_pieces(Borrowed ast, Borrowed text) {
    return pyapi::except_exception(
        [&] { return call_method(ast, "literal_eval", text); },
        [&] {
            Ref commas = call_method(text, "replace", ";", ",");
            Ref kept = owned(PyList_New(0));
            pyapi::for_each(call_method(commas, "split", ","), [&](Ref piece) {
                if (!is_blank(piece)) check(PyList_Append(kept.get(), piece.get()));
            });
            return kept;
        });
}

Ref literal_if_text(Borrowed ast, Borrowed x) {
    return PyUnicode_Check(x.get()) ? literal_or_pieces(ast, x) : x.new_reference();
}

std::optional<std::vector<double>> parse_progression(Borrowed ast, Borrowed x) {
    if (x.get() == Py_None || is_blank(x)) return std::nullopt;
    return pyapi::except_exception(
        [&]() -> std::optional<std::vector<double>> {
            Ref value = literal_if_text(ast, x);
            std::vector<double> floats = is_list_or_tuple(value) ? floats_of(value) : std::vector{float_of(value)};
            if (floats.empty()) return std::nullopt;
            return floats;
        },
        [] { return std::optional<std::vector<double>>(); });
}

// Items that do not convert are skipped; the walk stops once two different
// dozens are found.
core::Pair parse_pair(Borrowed ast, Borrowed x) {
    return pyapi::except_exception(
        [&] {
            Ref value = literal_if_text(ast, x);
            if (!is_list_or_tuple(value)) value = owned(PyTuple_Pack(1, value.get()));
            Ref items = owned(PySequence_Fast(value.get(), "pair"));
            std::vector<long long> dozens;
            bool two_different = false;
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()) && !two_different; ++i) {
                const long long d = pyapi::except_exception(
                    [&] { return whole_or_no_dozen(PySequence_Fast_GET_ITEM(items.get(), i)); }, [] { return 0LL; });
                if (d < 1 || d > 3) continue;
                dozens.push_back(d);
                two_different = d != dozens.front();
            }
            return core::form_pair_from(std::span<const long long>(dozens));
        },
        [] { return core::default_pair; });
}

}  // namespace

LiveRunSettings settings_from_form(Borrowed data) {
    Ref ast = pyapi::import("ast");
    Ref raw_mode = get_first(data, {"td_mode"}, pyapi::to_py(core::mode_word(Mode::hot)));
    Ref raw_progression = get_first(data, {"td_progression"}, pyapi::none());
    Ref raw_dynamic = get_first(data, {"td_dynamic"}, pyapi::to_py(true));
    Ref raw_pair = get_first(data, {"td_static_pair"}, pyapi::none());

    LiveRunSettings settings;
    core::PairRules& pairs = settings.pairs;
    pairs.mode = mode_named(raw_mode).value_or(Mode::hot);
    settings.multipliers = parse_progression(ast, raw_progression);
    if (pairs.mode == Mode::hot) {
        pairs.auto_switch = parse_bool(raw_dynamic, true);
    } else if (pairs.mode == Mode::static_pair) {
        pairs.static_pair = parse_pair(ast, raw_pair);
    }
    return settings;
}

// Where these rules differ from the form's (a failed conversion drops the
// whole progression or pair, an empty progression stays empty, the flag is
// read from its text form alone, a mode text naming no mode ignores the flag),
// they are the rules that callers of the live run rely on.
LiveRunSettings settings_from_number(Borrowed number) {
    const bool sequence = is_list_or_tuple(number);
    auto item = [&](Py_ssize_t i) { return owned(PyObject_GetItem(number.get(), pyapi::to_py(i).get())); };
    const Py_ssize_t length = PyObject_Length(number.get());  // no type test: a number raises here
    if (length < 0) pyapi::throw_error();

    const std::optional<Mode> named = sequence && length >= 1 ? mode_named(item(0)) : Mode::hot;
    Ref progression;
    if (length > 1) {
        Ref second = item(1);
        if (is_list_or_tuple(second)) progression = second;
    }
    LiveRunSettings settings;
    if (progression) {
        settings.multipliers = pyapi::except_exception([&] { return std::optional(floats_of(progression)); },
                                                       [] { return std::optional<std::vector<double>>(); });
    } else {
        settings.multipliers = core::default_multipliers();
    }
    Ref extra = sequence && length > 2 ? item(2) : pyapi::none();
    settings.pairs = pair_rules(named, extra.get(), extra.get());
    return settings;
}

Ref settings_triple(const LiveRunSettings& settings) {
    Ref progression = owned(PyList_New(0));
    if (settings.multipliers) {
        for (double m : *settings.multipliers) check(PyList_Append(progression.get(), pyapi::to_py(m).get()));
    } else {
        for (int m : core::default_progression) check(PyList_Append(progression.get(), pyapi::to_py(m).get()));
    }
    const core::PairRules& pairs = settings.pairs;
    Ref extra = pyapi::none();
    switch (pairs.mode) {
        case Mode::hot:
            extra = pyapi::to_py(pairs.auto_switch);
            break;
        case Mode::ftw:
            break;
        case Mode::static_pair:
            extra = owned(Py_BuildValue("[ii]", pairs.static_pair[0], pairs.static_pair[1]));
            break;
    }
    return owned(PyTuple_Pack(3, pyapi::to_py(core::mode_word(pairs.mode)).get(), progression.get(), extra.get()));
}

}  // namespace tessaro::settings
