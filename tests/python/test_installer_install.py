"""Importing the installer is its install run: the four blocks land in the
host's page and script. Each scenario imports the module in a fresh
interpreter, since an extension module's body runs once per process."""
import json
import os
import shutil

import pytest

from host_pages import sibling_function_last_without_line_end
from testpaths import FIXTURES_DIR, MODULES_DIR

HOST_PAGE = FIXTURES_DIR / "host_page"
STRATEGY_ENTRY_ANCHOR = '<option value="Zentarik">Zentarik</option> '
OPTION_FIELDS_ANCHOR = " " * 40 + (
    '<input type="number" id="velmarPick_center_input" name="velmarPick_center" '
    'placeholder="Your velmar pick" min="1" max="36">'
)
TOGGLE_CALL_ANCHOR = "toggleQuadrixOptions();"
TOGGLE_FUNCTION_ANCHOR = 'velmarNumInput.value = "";'

# The blocks, line by line: (leading blanks, text, trailing blanks).
ENTRY_LINE = " " * 44 + '<option value="Tessaro Dozens">Tessaro Dozens</option>\n'
FIELD_ROWS = [
    (36, '<div id="td_mode_container" class="hidden">', 0),
    (40, '<select id="td_mode" name="td_mode">', 0),
    (44, '<option value="" disabled selected>Select an option:</option>', 0),
    (44, '<option value="hot">Hottest Dozens</option>', 0),
    (44, '<option value="ftw">F.T.W. Dozens</option>', 0),
    (44, '<option value="static">Static Dozens</option>', 0),
    (40, "</select>", 0),
    (36, "</div>", 2),
    (36, '<div id="td_progression_container" class="hidden">', 0),
    (40, '<div class="input-row">', 0),
    (42, '<input type="text" id="td_progression" name="td_progression" '
         'placeholder="Enter progressions (e.g. 2,4,6) || By Default (1,2,3,5..)">', 0),
    (40, "</div>", 0),
    (36, "</div>", 4),
    (36, '<div id="td_dynamic_container" class="hidden">', 0),
    (40, '<select id="td_dynamic" name="td_dynamic">', 0),
    (44, '<option value="" disabled selected>Auto Switch?</option>', 0),
    (44, '<option value="true">Yes</option>', 0),
    (44, '<option value="false">No</option>', 0),
    (40, "</select>", 0),
    (36, "</div>", 2),
    (36, '<div id="td_static_pair_container" class="hidden">', 0),
    (40, '<div class="input-row">', 0),
    (42, '<input type="text" id="td_static_pair" name="td_static_pair" placeholder="Write the dozens (e.g. 1,3)">', 0),
    (40, "</div>", 8),
]
FIELD_LINES = [" " * lead + text + " " * trail + "\n" for lead, text, trail in FIELD_ROWS]
CALL_LINE = "toggleTessaroDozensOptions();\n"
SCRIPT_WITHOUT_FIELDS = ("Code not added to scripts.js: index.html does not hold the option fields its toggle "
                         "function reads.")


def toggle_function_lines():
    def show(v): return f"{v}.classList.remove('hidden');"
    def hide(v): return f"{v}.classList.add('hidden');"
    def require(v): return f"{v}.setAttribute('required', 'required');"
    def release(v): return f"{v}.removeAttribute('required');"
    def clear(v): return f'{v}.value = "";'

    mode, menu = "TessaroDozensOptionsContainer", "TessaroDozensOptionsMenu"
    prog, prog_field = "TessaroDozensProgOptions", "TessaroDozensProg"
    dyn, dyn_field = "TessaroDozensDynamicOptions", "TessaroDozensDynamic"
    pair, pair_field = "TessaroDozensPairOptions", "TessaroDozensPair"

    def gone(container, field): return [hide(container), release(field), clear(field)]

    def branch(groups, separator):
        statements = []
        for group in groups:
            statements += ([separator] if statements else []) + group
        return [" " * 12 + s for s in statements]

    declarations = [("strategyDropdown", "option_menu_strategy"), (mode, "td_mode_container"), (menu, "td_mode"),
                    (prog, "td_progression_container"), (prog_field, "td_progression"),
                    (dyn, "td_dynamic_container"), (dyn_field, "td_dynamic"),
                    (pair, "td_static_pair_container"), (pair_field, "td_static_pair")]
    lines = ["function toggleTessaroDozensOptions() {"]
    for number, (variable, element) in enumerate(declarations, 1):
        lines.append(f"    var {variable} = document.getElementById('{element}');")
        if number in (3, 5, 7):
            lines.append("    //")
    lines += [
        "    ",
        "    // Event listener for strategy selection",
        "    strategyDropdown.addEventListener('change', function () {",
        "        if (this.value === 'Tessaro Dozens') {",
        *branch([[show(mode), require(menu), show(prog)]], None),
        "        } else {",
        *branch([gone(mode, menu), gone(prog, prog_field), gone(dyn, dyn_field), gone(pair, pair_field)], "/" * 52),
        "        }",
        "    });",
        "    // Event listener for option selection",
        "    TessaroDozensOptionsMenu.addEventListener('change', function () {",
        "        if (this.value === 'hot') {",
        *branch([[show(mode), require(menu)], [show(prog)], [show(dyn), require(dyn_field)],
                 gone(pair, pair_field)], "//"),
        "        } else if (this.value === 'static'){",
        *branch([[show(mode), require(menu)], [show(prog)], gone(dyn, dyn_field),
                 [show(pair), require(pair_field)]], "//"),
        "        } else if (this.value === 'ftw'){",
        *branch([[show(mode), require(menu)], [show(prog)], gone(dyn, dyn_field), gone(pair, pair_field)], "//"),
        " " * 12,
    ]
    return [line + "\n" for line in lines]


FUNCTION_LINES = toggle_function_lines()
BLOCKS = {
    "code1": "\n" + ENTRY_LINE,
    "code2": "\n" + "".join(FIELD_LINES),
    "code3": "\n" + CALL_LINE,
    "code4": "\n" + "".join(FUNCTION_LINES),
}
NAMES = ["os", "sys", "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
         "delete_blocks_from_html_file", "delete_blocks_from_js_file", "code1", "code2", "code3", "code4",
         "base_path", "file_path_html", "file_path_js"]


def first_index(lines, anchor):
    return next(i for i, line in enumerate(lines) if anchor in line)


def installed_page(lines):
    """The page after steps 1 and 2: the entry right after the sibling's entry;
    the field block after the sibling's field and the line closing it, which
    is then repeated to close the field block's last container."""
    entry = first_index(lines, STRATEGY_ENTRY_ANCHOR)
    lines = lines[:entry + 1] + [ENTRY_LINE] + lines[entry + 1:]
    field = first_index(lines, OPTION_FIELDS_ANCHOR)
    closing = lines[field + 1]
    return lines[:field + 2] + ["\n"] + FIELD_LINES + [closing] + lines[field + 2:]


def installed_script(lines):
    """The script after steps 3 and 4: the call right after the sibling's call;
    the function after the sibling's statement and its three closing lines,
    which are then repeated to close the function."""
    call = first_index(lines, TOGGLE_CALL_ANCHOR)
    lines = lines[:call + 1] + [CALL_LINE] + lines[call + 1:]
    anchor = first_index(lines, TOGGLE_FUNCTION_ANCHOR)
    closing = lines[anchor + 1:anchor + 4]
    return lines[:anchor + 4] + ["\n"] + FUNCTION_LINES + closing + lines[anchor + 4:]


def fixture_lines(name):
    return (HOST_PAGE / name).read_text(encoding="utf-8").splitlines(keepends=True)


def on_disk(lines):
    return "".join(lines).replace("\n", os.linesep).encode("utf-8")


def module_file():
    (found,) = MODULES_DIR.glob("Add_strategy_Tessaro_Dozens.*")
    return found


def host_folder(folder, *, module=False, page=True, script=True, line_end=b"\n", edit_page=None,
                edit_script=None):
    """A folder holding the host's page files, and a copy of the built module."""
    folder.mkdir(parents=True, exist_ok=True)
    if module:
        shutil.copy2(module_file(), folder)
    for name, wanted, edit in (("index.html", page, edit_page), ("scripts.js", script, edit_script)):
        if not wanted:
            continue
        text = (HOST_PAGE / name).read_text(encoding="utf-8")
        if edit:
            text = edit(text)
        (folder / name).write_bytes(text.encode("utf-8").replace(b"\n", line_end))
    return folder


IMPORT = """
    import json, sys
    {before}
    import Add_strategy_Tessaro_Dozens as m
    names = [n for n in vars(m) if not n.startswith("__")]
    print(json.dumps({{"names": names, "base_path": m.base_path, "html": m.file_path_html,
                      "js": m.file_path_js, "blocks": [m.code1, m.code2, m.code3, m.code4]}}))
"""


def install(fresh_python, module_folder, *, meipass=None):
    """Imports the module from `module_folder`; returns its printed lines and
    what the import left in the module."""
    before = f"sys._MEIPASS = {str(meipass)!r}" if meipass else ""
    result = fresh_python(IMPORT.format(before=before), path=(module_folder,))
    assert result.returncode == 0, result.stderr
    *messages, report = result.stdout.splitlines()
    return messages, json.loads(report)


def test_install_next_to_the_module_writes_the_four_blocks(fresh_python, tmp_path):
    host = host_folder(tmp_path / "host", module=True)
    messages, module = install(fresh_python, host)
    assert messages == []
    assert module["names"] == NAMES
    assert module["blocks"] == list(BLOCKS.values())
    assert module["base_path"] == str(host)
    assert (module["html"], module["js"]) == (str(host / "index.html"), str(host / "scripts.js"))
    assert (host / "index.html").read_bytes() == on_disk(installed_page(fixture_lines("index.html")))
    assert (host / "scripts.js").read_bytes() == on_disk(installed_script(fixture_lines("scripts.js")))


def test_meipass_folder_wins_over_the_module_folder(fresh_python, tmp_path):
    beside = host_folder(tmp_path / "beside", module=True)
    unpacked = host_folder(tmp_path / "unpacked")
    messages, module = install(fresh_python, beside, meipass=unpacked)
    assert messages == []
    assert module["base_path"] == str(unpacked)
    assert (unpacked / "index.html").read_bytes() == on_disk(installed_page(fixture_lines("index.html")))
    assert (unpacked / "scripts.js").read_bytes() == on_disk(installed_script(fixture_lines("scripts.js")))
    for name in ("index.html", "scripts.js"):
        assert (beside / name).read_bytes() == (HOST_PAGE / name).read_bytes()


@pytest.mark.parametrize("line_end", [b"\r\n", b"\r"])
def test_host_files_with_other_line_ends_get_the_platform_separator(fresh_python, tmp_path, line_end):
    host = host_folder(tmp_path / "host", module=True, line_end=line_end)
    messages, _ = install(fresh_python, host)
    assert messages == []
    assert (host / "index.html").read_bytes() == on_disk(installed_page(fixture_lines("index.html")))
    assert (host / "scripts.js").read_bytes() == on_disk(installed_script(fixture_lines("scripts.js")))


def test_missing_script_still_patches_the_page(fresh_python, tmp_path):
    host = host_folder(tmp_path / "host", module=True, script=False)
    messages, _ = install(fresh_python, host)
    missing = str(host / "scripts.js")
    assert messages == [f"An error occurred: [Errno 2] No such file or directory: {missing!r}"] * 2
    assert (host / "index.html").read_bytes() == on_disk(installed_page(fixture_lines("index.html")))
    assert not (host / "scripts.js").exists()


def test_missing_entry_anchor_still_inserts_the_fields(fresh_python, tmp_path):
    host = host_folder(tmp_path / "host", module=True,
                       edit_page=lambda text: text.replace(STRATEGY_ENTRY_ANCHOR, "<!-- no Zentarik -->"))
    messages, _ = install(fresh_python, host)
    assert messages == [f"Target line '{STRATEGY_ENTRY_ANCHOR}' not found in file. Code not added."]
    page = (host / "index.html").read_text()
    assert ENTRY_LINE not in page
    assert "".join(FIELD_LINES) in page and "toggleTessaroDozensOptions();" in (host / "scripts.js").read_text()


def test_field_anchor_needs_its_full_indentation(fresh_python, tmp_path):
    host = host_folder(tmp_path / "host", module=True,
                       edit_page=lambda text: text.replace(OPTION_FIELDS_ANCHOR, OPTION_FIELDS_ANCHOR[1:]))
    messages, _ = install(fresh_python, host)
    assert messages == [f"Target line '{OPTION_FIELDS_ANCHOR}' not found in file. Code not added.",
                        SCRIPT_WITHOUT_FIELDS]
    assert "td_mode_container" not in (host / "index.html").read_text()
    # A toggle function that reads fields the page lacks would throw at load.
    assert (host / "scripts.js").read_bytes() == (HOST_PAGE / "scripts.js").read_bytes()


def one_line(text):
    """The page on one line, as a page built by a bundler may be."""
    return "".join(text.splitlines())


def markup_beside_the_fields_anchor(text):
    return text.replace(OPTION_FIELDS_ANCHOR, OPTION_FIELDS_ANCHOR + "<br>")


def left_as_it_is(anchor):
    return f"Code not added to index.html: the line holding '{anchor}' also holds other text."


@pytest.mark.parametrize("edit_page, messages", [
    # Its blocks would land after </html>, the entry in no drop-down.
    (one_line, [left_as_it_is(STRATEGY_ENTRY_ANCHOR), SCRIPT_WITHOUT_FIELDS]),
    (markup_beside_the_fields_anchor, [left_as_it_is(OPTION_FIELDS_ANCHOR), SCRIPT_WITHOUT_FIELDS]),
])
def test_a_page_whose_anchor_shares_its_line_is_left_as_it_is(fresh_python, tmp_path, edit_page, messages):
    host = host_folder(tmp_path / "host", module=True, edit_page=edit_page)
    before = {name: (host / name).read_bytes() for name in ("index.html", "scripts.js")}
    assert install(fresh_python, host)[0] == messages
    assert {name: (host / name).read_bytes() for name in before} == before


def blanks_around_the_anchors(text):
    return (text.replace(STRATEGY_ENTRY_ANCHOR, "\t" + STRATEGY_ENTRY_ANCHOR + "  \t")
            .replace(OPTION_FIELDS_ANCHOR, "  " + OPTION_FIELDS_ANCHOR + " "))


def test_blanks_around_an_anchor_keep_it_on_a_line_of_its_own(fresh_python, tmp_path):
    host = host_folder(tmp_path / "host", module=True, edit_page=blanks_around_the_anchors)
    lines = blanks_around_the_anchors((HOST_PAGE / "index.html").read_text()).splitlines(keepends=True)
    assert install(fresh_python, host)[0] == []
    assert (host / "index.html").read_bytes() == on_disk(installed_page(lines))


@pytest.mark.parametrize("line_end, edit_script", [
    (b"\n", None),
    (b"\r\n", None),
    (b"\n", sibling_function_last_without_line_end),  # the toggle function's kept lines end the file
])
def test_installing_again_keeps_the_exact_bytes(fresh_python, tmp_path, line_end, edit_script):
    host = host_folder(tmp_path / "host", module=True, line_end=line_end, edit_script=edit_script)
    assert install(fresh_python, host)[0] == []
    patched = {name: (host / name).read_bytes() for name in ("index.html", "scripts.js")}
    for _ in range(2):
        assert install(fresh_python, host)[0] == []
        assert {name: (host / name).read_bytes() for name in patched} == patched
    page, script = (host / "index.html").read_text(), (host / "scripts.js").read_text()
    assert page.count(ENTRY_LINE) == page.count('id="td_mode_container"') == 1
    assert script.count(CALL_LINE) == script.count("function toggleTessaroDozensOptions()") == 1


def test_page_with_two_copies_gets_no_third(fresh_python, tmp_path):
    """A page patched twice by an installer without the check is left alone."""
    host = host_folder(tmp_path / "host", module=True)
    twice = {"index.html": on_disk(installed_page(installed_page(fixture_lines("index.html")))),
             "scripts.js": on_disk(installed_script(installed_script(fixture_lines("scripts.js"))))}
    for name, data in twice.items():
        (host / name).write_bytes(data)
    assert install(fresh_python, host)[0] == []
    assert {name: (host / name).read_bytes() for name in twice} == twice


def test_blocks_another_strategy_inserted_in_front_of_keep_one_copy(fresh_python, tmp_path):
    """Another strategy's installer with the same anchors ran after ours: its
    entry and call now stand between the anchors and ours."""
    host = host_folder(tmp_path / "host", module=True)
    assert install(fresh_python, host)[0] == []
    other_entry = " " * 44 + '<option value="Other">Other</option>\n'
    for name, anchor, line in (("index.html", STRATEGY_ENTRY_ANCHOR, other_entry),
                               ("scripts.js", TOGGLE_CALL_ANCHOR, "toggleOtherOptions();\n")):
        lines = (host / name).read_text().splitlines(keepends=True)
        at = first_index(lines, anchor) + 1
        (host / name).write_text("".join(lines[:at] + [line] + lines[at:]))
    patched = {name: (host / name).read_bytes() for name in ("index.html", "scripts.js")}
    assert install(fresh_python, host)[0] == []
    assert {name: (host / name).read_bytes() for name in patched} == patched


def only_the_entry(lines):
    entry = first_index(lines, STRATEGY_ENTRY_ANCHOR)
    return lines[:entry + 1] + [ENTRY_LINE] + lines[entry + 1:]


def only_the_call(lines):
    call = first_index(lines, TOGGLE_CALL_ANCHOR)
    return lines[:call + 1] + [CALL_LINE] + lines[call + 1:]


@pytest.mark.parametrize("page_before, script_before", [
    (installed_page, None),  # a fresh script beside a patched page
    (None, installed_script),
    (only_the_entry, only_the_call),
])
def test_only_the_missing_blocks_are_inserted(fresh_python, tmp_path, page_before, script_before):
    host = host_folder(tmp_path / "host", module=True)
    for name, edit in (("index.html", page_before), ("scripts.js", script_before)):
        if edit:
            (host / name).write_bytes(on_disk(edit(fixture_lines(name))))
    assert install(fresh_python, host)[0] == []
    assert (host / "index.html").read_bytes() == on_disk(installed_page(fixture_lines("index.html")))
    assert (host / "scripts.js").read_bytes() == on_disk(installed_script(fixture_lines("scripts.js")))


def test_page_files_in_the_default_encoding(fresh_python, tmp_path):
    """With an ASCII locale and UTF-8 mode off, a page with non-ASCII bytes does
    not decode: both page steps report it and the bytes stay as they were, and
    so does the script, whose toggle function would miss the fields."""
    host = host_folder(tmp_path / "host", module=True, edit_page=lambda text: text.replace("Strategy", "Stratégie"))
    original = (host / "index.html").read_bytes()
    env = {"LC_ALL": "C", "PYTHONUTF8": "0", "PYTHONCOERCECLOCALE": "0"}
    result = fresh_python(IMPORT.format(before=""), path=(host,), env=env)
    assert result.returncode == 0, result.stderr
    messages = result.stdout.splitlines()[:-1]
    assert [m.startswith("An error occurred: 'ascii' codec can't decode byte 0xc3") for m in messages[:2]] == [True] * 2
    assert messages[2:] == [SCRIPT_WITHOUT_FIELDS]
    assert (host / "index.html").read_bytes() == original
    assert (host / "scripts.js").read_bytes() == (HOST_PAGE / "scripts.js").read_bytes()


SUBINTERPRETERS = """
    import sys, _testcapi, _xxsubinterpreters as interpreters
    code = "import sys; sys._MEIPASS = {folder!r}; import Add_strategy_Tessaro_Dozens"

    def in_subinterpreter():
        if {kind!r} == "legacy":
            assert _testcapi.run_in_subinterp(code) == 0
        else:
            interpreter = interpreters.create(isolated={kind!r} == "isolated")
            try:
                interpreters.run_string(interpreter, code)
            finally:
                interpreters.destroy(interpreter)

    in_subinterpreter()
    exec(code)
    in_subinterpreter()
"""


@pytest.mark.parametrize("kind", ["legacy", "shared_gil"])
def test_sub_interpreters_import_it_and_leave_one_copy(fresh_python, tmp_path, kind):
    """The first import, in a sub-interpreter, installs; the main interpreter's
    and a second sub-interpreter's find the blocks in place."""
    host = host_folder(tmp_path / "host")
    result = fresh_python(SUBINTERPRETERS.format(folder=str(host), kind=kind))
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    assert (host / "index.html").read_bytes() == on_disk(installed_page(fixture_lines("index.html")))
    assert (host / "scripts.js").read_bytes() == on_disk(installed_script(fixture_lines("scripts.js")))


def test_interpreter_with_its_own_gil_refuses_the_import(fresh_python, tmp_path):
    host = host_folder(tmp_path / "host")
    result = fresh_python(SUBINTERPRETERS.format(folder=str(host), kind="isolated"))
    assert result.returncode != 0
    assert "ImportError'>: module Add_strategy_Tessaro_Dozens does not support loading in subinterpreters" in result.stderr
    for name in ("index.html", "scripts.js"):
        assert (host / name).read_bytes() == (HOST_PAGE / name).read_bytes()
