// A bench-only extension module: the page writer's whole replace
// (platform::replace_file: a synced temporary file renamed over the file) on
// a file of any size, for bench/page_write_bench.py. tessaro_page.replace is
// the same step behind the page's own checks, which refuse what no page may
// be (over 64 MB). Never installed; the built module lives in the build's
// bench_modules folder.
//
//   replace(path, data) -> None
#include "platform/page_files.hpp"
#include "pyapi/call.hpp"
#include "pyapi/module.hpp"

namespace {

PyObject* replace(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return pyapi::entry_point([&] {
        if (nargs != 2 || !PyBytes_Check(args[1])) pyapi::raise(PyExc_TypeError, "replace(path, data: bytes)");
        PyObject* encoded = nullptr;
        if (!PyUnicode_FSConverter(args[0], &encoded)) pyapi::throw_error();
        const pyapi::Ref path = pyapi::Ref::steal(encoded);
        const std::string_view data(PyBytes_AS_STRING(args[1]), static_cast<std::size_t>(PyBytes_GET_SIZE(args[1])));
        if (const auto failure = tessaro::platform::replace_file(PyBytes_AS_STRING(path.get()), data)) {
            errno = failure.error.value();
            PyErr_SetFromErrno(PyExc_OSError);
            pyapi::throw_error();
        }
        return pyapi::none();
    });
}

PyMethodDef functions[] = {
    {"replace", pyapi::method_cast(replace), METH_FASTCALL, "replace($module, path, data, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = pyapi::module_definition(
    "page_replace_floor",
    "The page writer's whole replace on a file of any size, for the page write benchmark.",
    functions, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit_page_replace_floor() { return PyModuleDef_Init(&definition); }
