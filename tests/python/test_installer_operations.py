"""The installer's five operations as a caller sees them: insertion after an
anchor line reported by printed lines, block removal that raises, and the
files rewritten through the runtime's text I/O."""
import inspect
import os
import stat
import sys
import types

import pytest

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]

HTML_DOC = (
    "\n"
    "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n"
    "    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    "
)
JS_DOC = (
    "\n"
    "    Removes all blocks of code in a file starting with any marker in start_markers until the next"
    " closing brace.\n"
    "    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    "
)


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The module imported once in this process. Its install run is pointed at
    an empty folder, so it only prints its four failures and touches nothing."""
    sys._MEIPASS = str(tmp_path_factory.mktemp("no_host_page"))
    try:
        import Add_strategy_Tessaro_Dozens
    finally:
        del sys._MEIPASS
    return Add_strategy_Tessaro_Dozens


def write(path, data: bytes):
    path.write_bytes(data)
    return str(path)


# --- surface ----------------------------------------------------------------

@pytest.mark.parametrize("name", INSERTIONS + REMOVALS)
def test_operations_are_module_functions_with_signatures(installer, name):
    function = getattr(installer, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert (function.__qualname__, function.__module__) == (name, "Add_strategy_Tessaro_Dozens")
    expected = ["file_path", "code_to_add", "target_line"] if name in INSERTIONS else ["file_path", "start_markers"]
    parameters = inspect.signature(function).parameters.values()
    assert [p.name for p in parameters] == expected
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in parameters)


def test_docstrings(installer):
    assert installer.delete_blocks_from_html_file.__doc__ == HTML_DOC
    assert installer.delete_blocks_from_js_file.__doc__ == JS_DOC
    for name in INSERTIONS:
        assert "target_line" in getattr(installer, name).__doc__


def test_arguments_bind_by_name(installer, tmp_path, capsys):
    path = write(tmp_path / "f.txt", b"a\nb\n")
    installer.add_code_after_line(target_line="a", code_to_add="\nX\n", file_path=path)
    installer.delete_blocks_from_js_file(start_markers=["b"], file_path=path)
    assert (tmp_path / "f.txt").read_bytes() == b"a\nX\n".replace(b"\n", os.linesep.encode())
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("name, args, kwargs, message", [
    ("add_code_after_line", ("f", "x"), {}, "missing 1 required positional argument: 'target_line'"),
    ("add_code_after_two_lines", ("f", "x", "y", "z"), {}, "takes 3 positional arguments but 4 were given"),
    ("add_code_after_three_lines", ("f", "x", "y"), {"anchor": "y"}, "got an unexpected keyword argument 'anchor'"),
    ("delete_blocks_from_html_file", ("f",), {"file_path": "f"}, "got multiple values for argument 'file_path'"),
    ("delete_blocks_from_js_file", (), {}, "missing 2 required positional arguments"),
])
def test_wrong_arguments_raise_type_error(installer, name, args, kwargs, message):
    with pytest.raises(TypeError, match=f"^{name}\\(\\) {message}"):
        getattr(installer, name)(*args, **kwargs)


# --- insertion --------------------------------------------------------------

@pytest.mark.parametrize("name, before, anchor, after", [
    # The one-line variant drops the anchor line's end; the block's own
    # leading newline ends the line instead.
    ("add_code_after_line", b"a\nb\nc\n", "b", b"a\nb\nX\nc\n"),
    ("add_code_after_line", b"a\nb", "b", b"a\nb\nX\n"),
    ("add_code_after_line", b"ab\nb\n", "b", b"ab\nX\nb\n"),
    # The others repeat the lines they place before the block.
    ("add_code_after_two_lines", b"a\nb\nc\nd\n", "b", b"a\nb\nc\n\nX\nc\nd\n"),
    ("add_code_after_two_lines", b"a\nb\n", "b", b"a\nb\n\nX\n"),
    ("add_code_after_three_lines", b"a\nb\nc\nd\ne\n", "a", b"a\nb\nc\nd\n\nX\nb\nc\nd\ne\n"),
    ("add_code_after_three_lines", b"a\nb", "b", b"a\nb\nX\n"),
    ("add_code_after_three_lines", b"  x y\nb\nc\nd\n", "  x", b"  x y\nb\nc\nd\n\nX\nb\nc\nd\n"),
])
def test_block_is_placed_after_the_first_anchor_line(installer, tmp_path, capsys, name, before, anchor, after):
    path = write(tmp_path / "page.txt", before)
    getattr(installer, name)(path, "\nX\n", anchor)
    assert (tmp_path / "page.txt").read_bytes() == after.replace(b"\n", os.linesep.encode())
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("name", INSERTIONS)
def test_insertion_called_again_inserts_again(installer, tmp_path, name):
    """Only the install run looks for an earlier copy; the operations do not."""
    path = write(tmp_path / "page.txt", b"anchor\nb\nc\nd\ne\n")
    for _ in range(2):
        getattr(installer, name)(path, "\nX\n", "anchor")
    assert (tmp_path / "page.txt").read_text().count("X\n") == 2


@pytest.mark.parametrize("name, result", [
    ("add_code_after_line", ["first", "anchor", "X", "b", "c", "d", "far away", "last", ""]),
    ("add_code_after_two_lines", ["first", "anchor", "b", "", "X", "b", "c", "d", "far away", "last", ""]),
    ("add_code_after_three_lines",
     ["first", "anchor", "b", "c", "d", "", "X", "b", "c", "d", "far away", "last", ""]),
])
@pytest.mark.parametrize("line_end", [b"\r\n", b"\r"])
def test_every_line_end_is_rewritten_with_the_platform_separator(installer, tmp_path, name, result, line_end):
    lines = [b"first", b"anchor", b"b", b"c", b"d", b"far away", b"last"]
    path = write(tmp_path / "page.txt", line_end.join(lines) + line_end)
    getattr(installer, name)(path, "\nX\n", "anchor")
    assert (tmp_path / "page.txt").read_bytes() == os.linesep.join(result).encode()


@pytest.mark.parametrize("anchor", ["absent", "   a", " " * 2 + "x" * 3000])
def test_missing_anchor_prints_the_whole_message_and_keeps_the_bytes(installer, tmp_path, capsys, anchor):
    original = b"a\r\nb\rc\n\xc3\xa9"
    path = write(tmp_path / "page.txt", original)
    for name in INSERTIONS:
        assert getattr(installer, name)(path, "\nX\n", anchor) is None
    message = f"Target line '{anchor}' not found in file. Code not added.\n"
    assert capsys.readouterr().out == message * 3
    assert (tmp_path / "page.txt").read_bytes() == original


def test_empty_file_has_no_anchor(installer, tmp_path, capsys):
    installer.add_code_after_line(write(tmp_path / "empty.txt", b""), "X", "")
    assert capsys.readouterr().out == "Target line '' not found in file. Code not added.\n"


def test_missing_file_is_reported_and_not_created(installer, tmp_path, capsys):
    path = tmp_path.joinpath(*["deep" * 20] * 15, "absent.html")
    with pytest.raises(FileNotFoundError) as expected:
        open(path)
    for name in INSERTIONS:
        assert getattr(installer, name)(str(path), "X", "a") is None
    assert capsys.readouterr().out == f"An error occurred: {expected.value}\n" * 3
    assert not path.exists()


def test_undecodable_file_is_reported_and_kept(installer, tmp_path, capsys):
    original = b"anchor\n\xff\xfe\xfa\n"
    path = write(tmp_path / "page.txt", original)
    with pytest.raises(UnicodeDecodeError) as expected:
        open(path).read()
    installer.add_code_after_two_lines(path, "X", "anchor")
    assert capsys.readouterr().out == f"An error occurred: {expected.value}\n"
    assert (tmp_path / "page.txt").read_bytes() == original


def test_block_the_encoding_cannot_write_leaves_the_file_intact(installer, tmp_path, capsys):
    original = b"a\r\nanchor\r\nb\r\n"
    path = write(tmp_path / "page.txt", original)
    installer.add_code_after_line(path, "\nlone \udcff surrogate\n", "anchor")
    out = capsys.readouterr().out
    assert out.startswith("An error occurred: ") and "surrogates not allowed" in out
    assert (tmp_path / "page.txt").read_bytes() == original


def test_anchor_with_a_lone_surrogate_is_reported_not_raised(installer, tmp_path, capsys):
    path = write(tmp_path / "page.txt", b"a\n")
    installer.add_code_after_line(path, "X", "\udcff")
    out = capsys.readouterr().out
    assert out.count("\n") == 1 and out.startswith(("Target line '", "An error occurred: "))


def test_three_line_variant_refuses_when_only_some_lines_follow(installer, tmp_path, capsys):
    for original in (b"anchor\n}\n", b"anchor\n}\n});\n"):
        path = write(tmp_path / "script.js", original)
        installer.add_code_after_three_lines(path, "\nX\n", "anchor")
        assert (tmp_path / "script.js").read_bytes() == original
    lines = capsys.readouterr().out.splitlines()
    assert [line.startswith("An error occurred: ") for line in lines] == [True, True]
    assert "only 1 line follows" in lines[0] and "only 2 lines follow" in lines[1]


@pytest.mark.parametrize("code_to_add, target_line, wrong", [(1, "a", "code_to_add"), ("X", None, "target_line")])
def test_non_text_arguments_are_reported(installer, tmp_path, capsys, code_to_add, target_line, wrong):
    path = write(tmp_path / "page.txt", b"a\n")
    installer.add_code_after_line(path, code_to_add, target_line)
    assert capsys.readouterr().out.startswith(f"An error occurred: add_code_after_line() argument '{wrong}' must be str")
    assert (tmp_path / "page.txt").read_bytes() == b"a\n"


def test_messages_go_through_the_runtime_print(installer, tmp_path, monkeypatch):
    printed = []
    monkeypatch.setattr(installer, "print", lambda *args: printed.append(args), raising=False)
    installer.add_code_after_line(write(tmp_path / "page.txt", b"a\n"), "X", "zz")
    assert printed == [("Target line 'zz' not found in file. Code not added.",)]


@pytest.mark.parametrize("callers_builtins", ["empty", "own print"])
def test_built_in_names_come_from_the_interpreter_not_the_callers_frame(installer, tmp_path, capsys,
                                                                        callers_builtins):
    heard = []
    caller_builtins = {} if callers_builtins == "empty" else {"print": lambda *args: heard.append(args)}
    namespace = {"M": installer, "p": write(tmp_path / "page.txt", b"A\nB\n"), "__builtins__": caller_builtins}
    exec("M.add_code_after_line(p, '\\nX\\n', 'A')", namespace)
    exec("M.add_code_after_line(p, 'Y', 'zz')", namespace)
    exec("M.delete_blocks_from_js_file(p, ['X'])", namespace)
    assert capsys.readouterr().out == "Target line 'zz' not found in file. Code not added.\n"
    assert heard == []
    assert b"X" not in (tmp_path / "page.txt").read_bytes()


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, SystemExit])
def test_interruptions_are_not_caught(installer, monkeypatch, capsys, interruption):
    def interrupted_open(*args):
        raise interruption

    monkeypatch.setattr(installer, "open", interrupted_open, raising=False)
    for name in INSERTIONS:
        with pytest.raises(interruption):
            getattr(installer, name)("page.txt", "X", "a")
    assert capsys.readouterr().out == ""


def test_a_memory_error_is_reported_with_a_text(installer, monkeypatch, capsys):
    def exhausted_open(*args):
        raise MemoryError

    monkeypatch.setattr(installer, "open", exhausted_open, raising=False)
    installer.add_code_after_line("page.txt", "X", "a")
    assert capsys.readouterr().out == "An error occurred: out of memory\n"


# --- removal ----------------------------------------------------------------

PAGE = (
    b'<select id="option_menu_strategy">\r\n'
    b'    <option value="Gone">Gone</option>\r\n'
    b'</select>\r\n'
    b'<div id="gone_container" class="hidden">\r\n'
    b'    <div class="input-row"><input id="gone"></div>\r\n'
    b'    <!-- a <div in a comment counts -->\r\n'
    b'    </div>\r\n'
    b'</div>\r\n'
    b'<DIV id="kept"></DIV>\r'
    b'<p>after</p>'
)
SCRIPT = (
    b"function toggleGoneOptions() {\n"
    b"    var s = '{';\n"
    b"    if (x) { y(); }\n"
    b"}\n"
    b"}\n"
    b"toggleGoneOptions();\n"
    b"kept();\n"
)


@pytest.mark.parametrize("name, original, markers, remaining", [
    ("delete_blocks_from_html_file", PAGE, ['value="Gone"', 'id="gone_container"'],
     [b'<select id="option_menu_strategy">', b"</select>", b'<DIV id="kept"></DIV>', b"<p>after</p>"]),
    ("delete_blocks_from_js_file", SCRIPT, ("toggleGoneOptions",), [b"kept();", b""]),
    ("delete_blocks_from_js_file", SCRIPT, iter(["function toggleGone", "zz"]), [b"toggleGoneOptions();", b"kept();", b""]),
    ("delete_blocks_from_html_file", PAGE, [], PAGE.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")),
    ("delete_blocks_from_js_file", SCRIPT, [""], [b""]),
])
def test_removal_drops_blocks_and_rewrites_the_file(installer, tmp_path, capsys, name, original, markers, remaining):
    path = write(tmp_path / "file", original)
    assert getattr(installer, name)(path, markers) is None
    assert (tmp_path / "file").read_bytes() == os.linesep.encode().join(remaining)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("name", REMOVALS)
def test_removal_failures_are_raised_without_printing(installer, tmp_path, capsys, name):
    with pytest.raises(FileNotFoundError, match="absent.js"):
        getattr(installer, name)(str(tmp_path / "absent.js"), ["x"])
    assert not (tmp_path / "absent.js").exists()

    original = b"a {\n\xff\n"
    path = write(tmp_path / "bad.js", original)
    with pytest.raises(UnicodeDecodeError):
        getattr(installer, name)(path, ["a"])
    for markers, error in [(None, "not iterable"), ([1], "requires string as left operand, not int")]:
        with pytest.raises(TypeError, match=error):
            getattr(installer, name)(write(tmp_path / "ok.js", b"a\n"), markers)
    assert (tmp_path / "bad.js").read_bytes() == original
    assert (tmp_path / "ok.js").read_bytes() == b"a\n"
    assert capsys.readouterr().out == ""


# --- a write that fails part way ------------------------------------------------

LIMITED_WRITE = """
    import contextlib, io, resource, signal, sys
    sys._MEIPASS = {empty!r}
    with contextlib.redirect_stdout(io.StringIO()):
        import Add_strategy_Tessaro_Dozens as m
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, resource.RLIM_INFINITY))
    try:
        m.{name}({path!r}, *{args!r})
    except OSError as error:
        print("raised", error)
"""
LONG_SCRIPT = b"".join(b"line %d {\r\n}\r\n" % i for i in range(400)) + b"gone();\r\nkept();\r\n"


@pytest.mark.parametrize("name, args, limit, outcome", [
    # The new text passes a size limit that the old one kept under.
    ("add_code_after_two_lines", ("\n" + "X" * 4000 + "\n", "line 7 {"), len(LONG_SCRIPT) + 100,
     "An error occurred: [Errno 27] File too large"),
    # A limit below the old size: the shorter new text still passes it.
    ("delete_blocks_from_js_file", (["gone();"],), len(LONG_SCRIPT.replace(b"\r\n", b"\n")) - 500,
     "raised [Errno 27] File too large"),
])
def test_failed_write_keeps_the_exact_bytes_and_the_file(fresh_python, tmp_path, name, args, limit, outcome):
    real = tmp_path / "real" / "scripts.js"
    real.parent.mkdir()
    real.write_bytes(LONG_SCRIPT)
    real.chmod(0o640)
    os.link(real, tmp_path / "real" / "hard_link.js")
    link = tmp_path / "scripts.js"
    link.symlink_to(real)
    before = os.stat(real)

    code = LIMITED_WRITE.format(empty=str(tmp_path / "empty"), limit=limit, name=name, path=str(link), args=args)
    result = fresh_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout == outcome + "\n"

    assert real.read_bytes() == LONG_SCRIPT
    assert link.is_symlink() and os.readlink(link) == str(real)
    after = os.stat(real)
    assert (after.st_ino, after.st_nlink, stat.S_IMODE(after.st_mode)) == (before.st_ino, 2, 0o640)
