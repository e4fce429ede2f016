"""Coverage-guided fuzzing of the modules' native entry points with atheris.

Each target turns the fuzzer's bytes into one call of a native operation and
holds its outcome against the Python rendering of its steps (tests/python/
reference_steps.py): same result or same kind of error, and a file that an
operation failed on keeps its bytes. The runtime's Python code that the
operations call into (ast.literal_eval, json, the text I/O) and the renderings
are instrumented, so the fuzzer is guided by the paths the native code takes
through them.

    python tests/fuzz/fuzz_native.py TARGET [libFuzzer flags]
    TARGET: process_data | read_data_from_file | insertion | removal
    e.g. -runs=100000 -seed=1 (seeded and reproducible), -artifact_prefix=DIR/

The modules are imported from TESSARO_MODULES_DIR (default build/modules).
"""
import os
import sys

import atheris

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "tests", "python")]

with atheris.instrument_imports(include=["json", "reference_steps"]):
    import json  # noqa: F401 - instrumented for the native code that calls it
    import reference_steps as ref

import ast  # noqa: E402 - loaded with atheris already, so instrumented here
atheris.instrument_func(ast.literal_eval)

import contextlib  # noqa: E402
import io  # noqa: E402
import pathlib  # noqa: E402
import tempfile  # noqa: E402

import testpaths  # noqa: E402

testpaths.put_on_import_path()

KEYS = ["td_mode", "td_progression", "td_dynamic", "td_static_pair"]
WORDS = ["hot", "ftw", "static", "1,3", "2;2;5", "[1, 1, 2]", "true", "off", "1e400", "nan", "toggleQuadrixOptions();",
         "<div", "</div>", "{", "}", "\n", "\r\n", "\r"]


class TextRaises:
    def __str__(self):
        raise LookupError("no text")


def value(fdp, depth=0):
    """A payload value: the JSON kinds, and a few runtime objects that JSON has not."""
    kind = fdp.ConsumeIntInRange(0, 12)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeBool()
    if kind == 2:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 64))
    if kind == 3:  # an integer of any size, also past the runtime's 4300 digits of text
        return int.from_bytes(fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 2000)), "big", signed=True)
    if kind == 4:
        return fdp.ConsumeFloat()
    if kind in (5, 6):
        return fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, 40))
    if kind == 7:
        return fdp.PickValueInList(WORDS)
    if kind == 8 and depth < 4:
        return [value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 4))]
    if kind == 9 and depth < 4:
        return {fdp.ConsumeUnicode(4): value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))}
    if kind == 10 and depth < 4:
        return tuple(value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 4)))
    if kind == 11:
        return fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 8))
    return TextRaises()


def fuzz_process_data(data):
    fdp = atheris.FuzzedDataProvider(data)
    if fdp.ConsumeIntInRange(0, 7) == 0:
        payload = value(fdp)
    else:
        payload = {key: value(fdp) for key in KEYS if fdp.ConsumeBool()}
    expected = ref.outcome(ref.ref_process_data, payload)
    ref.assert_same_outcome(ref.outcome(td.process_data, payload), expected)


def fuzz_read_data_from_file(data):
    path = SCRATCH / "form_data.txt"
    path.write_bytes(data)
    expected = ref.outcome(ref.ref_read, str(path))
    ref.assert_same_outcome(ref.outcome(td.read_data_from_file, str(path)), expected)
    assert path.read_bytes() == data


INSERTIONS = [("add_code_after_line", 0), ("add_code_after_two_lines", 1), ("add_code_after_three_lines", 3)]
REMOVALS = [("delete_blocks_from_html_file", "<div", "</div>"), ("delete_blocks_from_js_file", "{", "}")]


def text(fdp):
    return fdp.PickValueInList(WORDS) if fdp.ConsumeBool() else fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, 30))


def fuzz_insertion(data):
    fdp = atheris.FuzzedDataProvider(data)
    name, following = fdp.PickValueInList(INSERTIONS)
    block, anchor = text(fdp), text(fdp)
    content = fdp.ConsumeBytes(fdp.remaining_bytes())
    ref.check_insertion(installer, SCRATCH / "index.html", name, following, content, block, anchor)


def fuzz_removal(data):
    fdp = atheris.FuzzedDataProvider(data)
    name, opening, closing = fdp.PickValueInList(REMOVALS)
    markers = [text(fdp) for _ in range(fdp.ConsumeIntInRange(0, 3))]
    content = fdp.ConsumeBytes(fdp.remaining_bytes())
    ref.check_removal(installer, SCRATCH / "scripts.js", name, opening, closing, content, markers)


TARGETS = {"process_data": fuzz_process_data, "read_data_from_file": fuzz_read_data_from_file,
           "insertion": fuzz_insertion, "removal": fuzz_removal}


def import_installer():
    """Imported with its install run pointed at an empty folder."""
    sys._MEIPASS = tempfile.mkdtemp(prefix="no_host_page")
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            import Add_strategy_Tessaro_Dozens
    finally:
        del sys._MEIPASS
    return Add_strategy_Tessaro_Dozens


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in TARGETS:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(TARGETS)}}} [libFuzzer flags]")
    target = TARGETS[sys.argv.pop(1)]
    import Tessaro_Dozens as td

    installer = import_installer()
    SCRATCH = pathlib.Path(tempfile.mkdtemp(prefix="fuzz_native"))
    atheris.Setup(sys.argv, target)
    atheris.Fuzz()
