"""Generated hostile input against the form readers and the installer's text
operations, each compared with a short pure-Python rendering of its steps.

Every case must give what the rendering gives: the same result, or an
exception of the same type; a file that an operation failed on keeps its
exact bytes. Generation is seeded (derandomize), so a failure reproduces.
TESSARO_HOSTILE_EXAMPLES sets the cases per target: a small sample by default,
100000 for the full run (see docs/testing.md).
"""
import contextlib
import io
import json
import os
import sys
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from reference_steps import (DEFAULT_PROGRESSION, assert_same_outcome, check_insertion, check_removal, outcome,
                             printed, ref_process_data, ref_read, same)

EXAMPLES = int(os.environ.get("TESSARO_HOSTILE_EXAMPLES", "1000"))

hostile = settings(max_examples=EXAMPLES, derandomize=True, database=None, deadline=None,
                   suppress_health_check=list(HealthCheck))


# --- payloads ------------------------------------------------------------------

KEYS = ["td_mode", "td_progression", "td_dynamic", "td_static_pair"]


class TextRaises:
    def __str__(self):
        raise LookupError("no text form")


class TextOnceThenRaises:
    """Readable the first time only: catches a step that reads a value twice."""

    def __init__(self, text):
        self.text, self.reads = text, 0

    def __str__(self):
        self.reads += 1
        if self.reads > 1:
            raise ArithmeticError("read twice")
        return self.text


class TextNotText:
    def __str__(self):
        return 5


class NumberRaises:
    """A text form that parses, conversions that raise."""

    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text

    def __int__(self):
        raise ZeroDivisionError("no int")

    def __float__(self):
        raise OverflowError("no float")

    def __index__(self):
        raise ValueError("no index")


class Numberish:
    def __init__(self, value):
        self.value = value

    def __str__(self):
        return "numberish"

    def __int__(self):
        return int(self.value)

    def __float__(self):
        return float(self.value)


class ListSubclass(list):
    pass


class TupleSubclass(tuple):
    pass


class FloatSubclass(float):
    pass


def nested(depth, leaf=1):
    value = leaf
    for _ in range(depth):
        value = [value]
    return value


mode_words = st.sampled_from(["hot", "ftw", "static", "HOT", " Static ", "FTW\t", "hott", "", "  ", "\u00a0ftw",
                              "ſtatic", "\u0130", "h\x00ot"])
number_texts = st.one_of(
    st.sampled_from(["1", "2", "3", " 3 ", "2.9", "-1", "0", "1e400", "-1e400", "nan", "inf", "-0", "0x10", "1_0", "４",
                     "+2", "1 3", "True", "None", "b'2'", "2j", "(1,)", "{1, 2}", "{1: 2}", "[]", "()", "[[1]]", "'3'",
                     "\ud800", "…"]),
    st.builds(lambda: "1" * 5000),  # a literal too long for the runtime's integers
)
joined_texts = st.lists(st.one_of(number_texts, st.text(max_size=4)), max_size=6).flatmap(
    lambda pieces: st.sampled_from([",", ";", ", ", ";;", " "]).map(lambda sep: sep.join(pieces)))
bracketed = joined_texts.flatmap(lambda body: st.sampled_from(["[{}]", "({})", "[{}", "{}]", "[[{}]]"]).map(
    lambda frame: frame.format(body)))
deep_texts = st.sampled_from([1, 3, 50, 199, 201, 100_000]).flatmap(
    lambda n: st.sampled_from(["[" * n + "1" + "]" * n, "(" * n, "-" * n + "1", "1" + "+1" * n, "not " * n + "1"]))
any_text = st.text(st.characters(exclude_categories=()), max_size=30)
form_texts = st.one_of(mode_words, number_texts, joined_texts, bracketed, deep_texts, any_text)

# Made when drawn: the runtime has no text form for integers of more than 4300 digits.
huge_ints = st.tuples(st.sampled_from([19, 400, 4300, 5000]), st.sampled_from([1, -1]), st.integers(-1, 1)).map(
    lambda t: t[1] * 10 ** t[0] + t[2])
floats = st.floats(allow_nan=True, allow_infinity=True)
json_leaves = st.one_of(st.none(), st.booleans(), st.integers(), huge_ints, floats, form_texts)
json_values = st.recursive(json_leaves, lambda children: st.one_of(
    st.lists(children, max_size=4), st.dictionaries(any_text, children, max_size=3)), max_leaves=10)
runtime_objects = st.one_of(
    st.sampled_from([b"2,3", bytearray(b"1"), b"\xff", 2j, Decimal("NaN"), Decimal("1e400"), Decimal("2.5"),
                     Fraction(7, 2), {1, 2}, frozenset({3}), range(1, 4), TextRaises(), TextNotText(),
                     FloatSubclass("nan"), FloatSubclass(2.0), object(), ...]),
    form_texts.map(NumberRaises),
    st.one_of(st.integers(-5, 5), floats, huge_ints).map(Numberish),
    form_texts.map(TextOnceThenRaises),
    st.lists(json_leaves, max_size=4).map(ListSubclass),
    st.lists(json_leaves, max_size=4).map(TupleSubclass),
    st.lists(json_leaves, max_size=4).map(tuple),
    st.sampled_from([10, 60_000]).map(nested),
)
values = st.one_of(json_values, runtime_objects)


@st.composite
def payloads(draw):
    kind = draw(st.sampled_from(["form", "form", "form", "other"]))
    if kind == "other":  # not a mapping: None, numbers, texts and lists that may name a key
        return draw(st.one_of(values, st.lists(st.sampled_from(KEYS + ["x"]), max_size=3),
                              st.sampled_from(KEYS).map(lambda k: f"<{k}>"), st.sets(st.sampled_from(KEYS))))
    form = {}
    for key in draw(st.permutations(KEYS + ["td_other", "mode"])):
        if draw(st.booleans()):
            form[key] = draw(values)
    return form


@hostile
@given(data=payloads())
def test_process_data_matches_its_steps_on_any_payload(td, data):
    expected = outcome(ref_process_data, data)
    _reset_reads(data)
    assert_same_outcome(outcome(td.process_data, data), expected)


def _reset_reads(data):
    """Objects that count their reads start afresh for the second rendering."""
    for value in (data.values() if isinstance(data, dict) else ()):
        if isinstance(value, TextOnceThenRaises):
            value.reads = 0


@pytest.mark.parametrize("data, expected", [
    ({"td_mode": "static", "td_static_pair": "2.9, 3"}, ("static", DEFAULT_PROGRESSION, [2, 3])),
    ({"td_progression": "1" * 5000}, ("hot", [float("1" * 5000)], True)),
    ({"td_progression": "[" * 100_000}, ("hot", DEFAULT_PROGRESSION, True)),
    ({"td_mode": "static", "td_static_pair": [10**400, "\ud800", 3, 3.5]}, ("static", DEFAULT_PROGRESSION, [3, 1])),
])
def test_process_data_absorbs_extreme_values(td, data, expected):
    assert same(td.process_data(data), expected)


@pytest.mark.parametrize("data, error", [
    ({"td_dynamic": float("nan")}, ValueError),
    ({"td_dynamic": float("-inf")}, OverflowError),
    ({"td_mode": 10**5000}, ValueError),  # its text form is too long for the runtime
    ({"td_progression": nested(60_000)}, RecursionError),
    ({"td_static_pair": TextRaises()}, LookupError),
    (None, TypeError),
    ("td_mode", TypeError),
])
def test_process_data_raises_the_runtime_error(td, data, error):
    with pytest.raises(error):
        td.process_data(data)


# --- read_data_from_file ----------------------------------------------------------

def dumps(value):
    try:
        return json.dumps(value, ensure_ascii=False)
    except ValueError:  # an integer too long for its text form
        return "1" * 5000


documents = json_values.map(dumps)
# Whole only: cut short, a deep document would end at a nesting depth near the
# runtime's recursion limit, where the kind of error depends on the caller's depth.
odd_documents = st.sampled_from(["", " ", "\n", "{}", '{"td_mode": "\\ud800"}', "NaN", "-Infinity", "[" * 100_000,
                                 "[" * 100_000 + "]" * 100_000, '{"a":' * 5000, "\ufeff{}",
                                 "{\"td_mode\": \"hot\"}\n\n", "[1, 2,]", "nul\x00"]) | st.builds(lambda: "1" * 5000)


@st.composite
def file_contents(draw):
    kind = draw(st.sampled_from(["bytes", "document", "odd", "truncated"]))
    if kind == "bytes":
        return draw(st.binary(max_size=200))
    document = draw(odd_documents if kind == "odd" else documents)
    encoded = document.encode("utf-8", "surrogatepass")
    if kind == "truncated":
        encoded = encoded[:draw(st.integers(0, len(encoded)))]
    return encoded


@pytest.fixture(scope="module")
def scratch(tmp_path_factory):
    return tmp_path_factory.mktemp("hostile")


@hostile
@given(content=file_contents())
def test_read_data_from_file_matches_its_steps_on_any_bytes(td, scratch, content):
    path = scratch / "form_data.txt"
    path.write_bytes(content)
    expected = outcome(ref_read, str(path))
    assert_same_outcome(outcome(td.read_data_from_file, str(path)), expected)
    assert path.read_bytes() == content


# --- the installer's insertion and removal ------------------------------------------

ANCHOR = "toggleQuadrixOptions();"
LINE_ENDS = ["\n", "\r\n", "\r", ""]


@pytest.fixture(scope="module")
def installer(tmp_path_factory):
    """Imported with its install run pointed at an empty folder (four printed failures)."""
    sys._MEIPASS = str(tmp_path_factory.mktemp("no_host_page"))
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            import Add_strategy_Tessaro_Dozens
    finally:
        del sys._MEIPASS
    return Add_strategy_Tessaro_Dozens


line_texts = st.one_of(
    st.sampled_from([ANCHOR, "    " + ANCHOR + " // call", "<div id='x'>", "</div>", "<div><div>", "</div></div>",
                     "<DIV>", "<divider>", "{", "}", "} else {", "{{}", "", "   ", "\x00", "\t", "\u2028", "\x0c"]),
    st.text(st.characters(exclude_categories=("Cs",)), max_size=12),
    st.sampled_from([10_000, 200_000]).map(lambda n: "x" * n),
)


@st.composite
def host_files(draw):
    """Raw bytes of a page or script: mixed line ends, long lines, and sometimes bytes the
    default encoding cannot read."""
    parts = []
    for text in draw(st.lists(line_texts, max_size=12)):
        parts.append(text.encode("utf-8") + draw(st.sampled_from(LINE_ENDS)).encode())
    if draw(st.integers(0, 9)) == 0:
        parts.insert(draw(st.integers(0, len(parts))), draw(st.sampled_from([b"\xff", b"\xed\xa0\x80", b"\xc3", b"\x80"])))
    return b"".join(parts)


anchors = st.one_of(st.sampled_from([ANCHOR, "", "div", "{", "\ud800", "x" * 10_000, "\n"]), any_text)
blocks = st.one_of(st.sampled_from(["\nblock();\n", "", "\r\n\r", "\ud800", "\n" * 3]), any_text)
markers = st.lists(st.one_of(st.sampled_from([ANCHOR, "<div", "id='x'", "", "{", "\ud800"]), any_text), max_size=3)

INSERTIONS = [("add_code_after_line", 0), ("add_code_after_two_lines", 1), ("add_code_after_three_lines", 3)]
REMOVALS = [("delete_blocks_from_html_file", "<div", "</div>"), ("delete_blocks_from_js_file", "{", "}")]


@hostile
@given(content=host_files(), block=blocks, anchor=anchors, variant=st.sampled_from(INSERTIONS))
def test_insertion_matches_its_steps_on_any_file(installer, scratch, content, block, anchor, variant):
    name, following = variant
    check_insertion(installer, scratch / "index.html", name, following, content, block, anchor)


@hostile
@given(content=host_files(), start_markers=markers, variant=st.sampled_from(REMOVALS))
def test_removal_matches_its_steps_on_any_file(installer, scratch, content, start_markers, variant):
    name, opening, closing = variant
    check_removal(installer, scratch / "scripts.js", name, opening, closing, content, start_markers)


OPERATIONS = [name for name, _ in INSERTIONS] + [name for name, *_ in REMOVALS]


def fails_on(installer, name, path):
    """Calls operation `name` on `path`: removals raise FileNotFoundError, insertions print their error line."""
    args = (str(path), ["x"]) if name.startswith("delete") else (str(path), "\nx\n", "x")
    if name.startswith("delete"):
        with pytest.raises(FileNotFoundError):
            getattr(installer, name)(*args)
    else:
        assert printed(getattr(installer, name), *args).startswith("An error occurred: ")


@pytest.mark.parametrize("name", OPERATIONS)
def test_a_vanished_file_is_reported_and_not_created(installer, tmp_path, name):
    path = tmp_path / "gone" / "index.html"
    fails_on(installer, name, path)
    assert not path.parent.exists()


@pytest.mark.parametrize("name", OPERATIONS)
def test_a_folder_that_vanishes_between_reading_and_writing(installer, tmp_path, monkeypatch, name):
    folder = tmp_path / "host"
    folder.mkdir()
    path = folder / "index.html"
    path.write_bytes(b"a\nx\nb\nc\nd\n")

    def open_then_vanish(file, mode="r", *args, **kwargs):
        if mode != "rb":  # the rewrite's open
            path.unlink()
            folder.rmdir()
        return open(file, mode, *args, **kwargs)

    monkeypatch.setattr(installer, "open", open_then_vanish, raising=False)
    fails_on(installer, name, path)
    assert not folder.exists()
