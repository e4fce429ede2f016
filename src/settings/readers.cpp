// Text forms, and the pair settings as the live run reads them.
#include "settings/readers.hpp"

#include "core/rules/run_options.hpp"
#include "pyapi/call.hpp"

#include <span>
#include <vector>

namespace tessaro::settings {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::owned;

// The word of `words` that equals `text`, or nullptr.
const char* matching_word(Borrowed text, std::span<const char* const> words) {
    if (!PyUnicode_Check(text.get())) return nullptr;
    for (const char* word : words) {
        if (PyUnicode_CompareWithASCIIString(text.get(), word) == 0) return word;
    }
    return nullptr;
}

bool live_run_flag(PyObject* flag) {
    if (flag == nullptr) return true;
    // bool is a subclass of int, so it has to be tested before the numbers, which go by their
    // text.
    if (PyBool_Check(flag)) return flag == Py_True;
    // The text form decides, not the value: 1.0 is looked up as "1.0", and a text that is no true
    // word turns the flag off.
    if (PyLong_Check(flag) || PyFloat_Check(flag) || PyUnicode_Check(flag)) return is_true_word(folded_text(flag));
    return true;
}

core::Pair live_run_pair(PyObject* pair) {
    if (pair == nullptr || pair == Py_None) return core::default_pair;
    return pyapi::except_exception(
        [&] {
            // A single value is wrapped, not iterated, so the text "12" is the one number 12 and
            // not the dozens 1 and 2. One item that fails to convert gives up the whole pair for
            // the default.
            Ref items = is_list_or_tuple(pair) ? Ref::new_reference(pair) : owned(PyTuple_Pack(1, pair));
            std::vector<long long> values;
            pyapi::for_each(items, [&](Ref v) { values.push_back(whole_or_no_dozen(v)); });
            return core::static_pair_from(std::span<const long long>(values));
        },
        [] { return core::default_pair; });
}

}  // namespace

Ref stripped_text(Borrowed x) { return pyapi::call_method(owned(PyObject_Str(x.get())), "strip"); }
Ref folded_text(Borrowed x) { return pyapi::call_method(stripped_text(x), "lower"); }
// Goes by the text form, so None ("None") and an empty list ("[]") are not blank.
bool is_blank(Borrowed x) { return !pyapi::truthy(stripped_text(x)); }

// The comparison is exact, so the caller passes text that folded_text has already stripped and
// lower-cased.
bool is_true_word(Borrowed folded) { return matching_word(folded, core::true_words) != nullptr; }
bool is_false_word(Borrowed folded) { return matching_word(folded, core::false_words) != nullptr; }

std::optional<core::Mode> mode_named(Borrowed value) {
    const char* word = matching_word(folded_text(value), core::mode_words);
    if (word == nullptr) return std::nullopt;
    return core::mode_named(word);
}

bool is_list_or_tuple(Borrowed x) { return PyList_Check(x.get()) || PyTuple_Check(x.get()); }

long long whole_or_no_dozen(Borrowed x) {
    // Converts as int() does: 2.9 becomes 2 and "3" becomes 3, while NaN or other text raises.
    Ref n = owned(PyNumber_Long(x.get()));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(n.get(), &overflow);
    // On overflow the call sets no Python error, just the flag, so 0 is answered without anything
    // to clear.
    return overflow != 0 ? 0 : value;
}

core::PairRules pair_rules(std::optional<core::Mode> named, PyObject* flag, PyObject* static_pair) {
    core::PairRules rules;  // hot, auto-switch on, the default pair
    if (!named) return rules;
    rules.mode = *named;
    // The flag is read in hot mode alone and the pair in static-pair mode alone, which lets
    // settings_from_number pass one object as both.
    if (rules.mode == core::Mode::hot) rules.auto_switch = live_run_flag(flag);
    if (rules.mode == core::Mode::static_pair) rules.static_pair = live_run_pair(static_pair);
    return rules;
}

}  // namespace tessaro::settings
