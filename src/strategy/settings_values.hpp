// Helpers shared by the form reader and the live run's settings: the default
// ladder, and the text forms the settings are compared by, made with the
// runtime's own str(), strip() and lower().
#pragma once

#include "pyapi/call.hpp"

#include <initializer_list>

namespace tessaro {

// A fresh list of the default multipliers, as ints.
inline pyapi::Ref default_progression() {
    pyapi::Ref list = pyapi::owned(PyList_New(0));
    for (long multiplier : {1, 2, 3, 5, 8, 13, 21, 34}) {
        pyapi::check(PyList_Append(list.get(), pyapi::to_py(multiplier).get()));
    }
    return list;
}

inline bool is_list_or_tuple(pyapi::Borrowed x) { return PyList_Check(x.get()) || PyTuple_Check(x.get()); }

// str(x).strip()
inline pyapi::Ref stripped_text(pyapi::Borrowed x) {
    return pyapi::call_method(pyapi::owned(PyObject_Str(x.get())), "strip");
}

// str(x).strip().lower()
inline pyapi::Ref folded_text(pyapi::Borrowed x) { return pyapi::call_method(stripped_text(x), "lower"); }

// The word of `words` that equals `text`, or nullptr.
inline const char* matching_word(pyapi::Borrowed text, std::initializer_list<const char*> words) {
    if (!PyUnicode_Check(text.get())) return nullptr;
    for (const char* word : words) {
        if (PyUnicode_CompareWithASCIIString(text.get(), word) == 0) return word;
    }
    return nullptr;
}

inline constexpr std::initializer_list<const char*> true_words = {"1", "true", "yes", "y", "on"};
inline constexpr std::initializer_list<const char*> false_words = {"0", "false", "no", "n", "off"};

}  // namespace tessaro
