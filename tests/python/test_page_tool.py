"""tools/page on folders of host page files: the status of the four blocks,
the install run, and the uninstall that gives the page back as it was."""
import os
import pathlib
import resource
import signal
import subprocess
import sys
import textwrap

import pytest

from host_pages import sibling_function_last_without_line_end
from testpaths import FIXTURES_DIR, MODULES_DIR, ROOT

PAGE_TOOL = ["-m", "tessaro_tools.page"]
FILES = ("index.html", "scripts.js")
FIXTURES = {
    "lf": (FIXTURES_DIR / "host_page", b"\n"),
    "crlf": (FIXTURES_DIR / "host_page", b"\r\n"),
    "neighbours": (FIXTURES_DIR / "host_page_with_neighbours", b"\n"),
    "script_without_final_line_end": (FIXTURES_DIR / "host_page", b"\n"),
}
LABELS = [("index.html", "drop-down entry"), ("index.html", "option fields"),
          ("scripts.js", "toggle call"), ("scripts.js", "toggle function")]
ENTRY_LINE = " " * 44 + '<option value="Tessaro Dozens">Tessaro Dozens</option>\n'


def file_size_limit(limit):
    """A child's set-up: writes past `limit` bytes fail with EFBIG, as on a full disk."""
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
    return limited


def page_tool(command, folder, *, file_size=None):
    environment = dict(os.environ, TESSARO_MODULES_DIR=str(MODULES_DIR))
    return subprocess.run([sys.executable, *PAGE_TOOL, command, str(folder)], capture_output=True,
                          text=True, env=environment, timeout=120,
                          preexec_fn=file_size and file_size_limit(file_size))


def states(result):
    """The status lines as (file, block, state-and-note)."""
    rows = []
    for line in result.stdout.splitlines():
        for file, label in LABELS:
            if line.startswith(file) and label in line:
                rows.append((file, label, line.split(label, 1)[1].strip()))
    return rows


def host_folder(tmp_path, fixture):
    source, line_end = FIXTURES[fixture]
    folder = tmp_path / "host"
    folder.mkdir()
    for name in FILES:
        text = (source / name).read_text()
        if fixture == "script_without_final_line_end" and name == "scripts.js":
            text = sibling_function_last_without_line_end(text)
        (folder / name).write_bytes(text.encode().replace(b"\n", line_end))
    return folder


def contents(folder):
    return {name: (folder / name).read_bytes() for name in FILES}


@pytest.mark.parametrize("fixture", FIXTURES)
def test_install_then_uninstall_gives_the_files_back(tmp_path, fixture):
    folder = host_folder(tmp_path, fixture)
    original = contents(folder)
    fresh = page_tool("status", folder)
    assert fresh.returncode == 1  # not installed
    assert [state for *_, state in states(fresh)] == ["missing"] * 4

    installed = page_tool("install", folder)
    assert installed.returncode == 0, installed.stderr
    assert [state for *_, state in states(installed)] == ["installed"] * 4
    installed_status = page_tool("status", folder)
    assert installed_status.returncode == 0
    assert [state for *_, state in states(installed_status)] == ["installed"] * 4

    removed = page_tool("uninstall", folder)
    assert removed.returncode == 0, removed.stderr
    assert contents(folder) == {name: data.replace(b"\r\n", os.linesep.encode()) for name, data in original.items()}
    assert [state for *_, state in states(page_tool("status", folder))] == ["missing"] * 4


def test_uninstall_takes_out_only_the_blocks_present(tmp_path):
    folder = host_folder(tmp_path, "neighbours")
    script = (folder / "scripts.js").read_bytes()
    assert page_tool("install", folder).returncode == 0
    (folder / "scripts.js").write_bytes(script)  # a fresh script beside the patched page
    assert [state for *_, state in states(page_tool("status", folder))] == ["installed"] * 2 + ["missing"] * 2

    removed = page_tool("uninstall", folder)
    assert removed.returncode == 0, removed.stderr
    assert contents(folder) == contents(FIXTURES_DIR / "host_page_with_neighbours")
    again = page_tool("uninstall", folder)
    assert again.returncode == 0 and "nothing to uninstall" in again.stdout


def second_entry(page):
    return page.replace(ENTRY_LINE, ENTRY_LINE * 2)


def moved_entry(page):
    velmar = " " * 44 + '<option value="Velmar">Velmar</option>\n'
    return page.replace(ENTRY_LINE, "").replace(velmar, ENTRY_LINE + velmar)


def unclosed_fields(page):
    """The line the insertion repeated after the field block is gone."""
    closing = " " * 36 + "</div>\n"
    end = page.index('id="td_static_pair"')
    at = page.index(closing, page.index("</div>", end) + 1)
    return page[:at] + page[at + len(closing):]


def changed_function(script):
    return script.replace("function toggleTessaroDozensOptions() {", "function toggleTessaroDozensOptions() { // mine")


def call_in_a_comment(script):
    return script.replace("function toggleQuadrixOptions", "// toggleTessaroDozensOptions(); runs below\n"
                          "function toggleQuadrixOptions")


@pytest.mark.parametrize("file, edit, status, message", [
    ("index.html", second_entry, ("index.html", "drop-down entry", "twice"), "not where the install run put them"),
    ("index.html", moved_entry, ("index.html", "drop-down entry", "elsewhere"), "not where the install run put them"),
    ("index.html", unclosed_fields, ("index.html", "option fields", "installed (but the host lines"),
     "not where the install run put them"),
    ("scripts.js", changed_function, ("scripts.js", "toggle function", "changed"), "not where the install run"),
    # Every block is in place, but a marker of the removal matches another line too.
    ("scripts.js", call_in_a_comment, ("scripts.js", "toggle call", "stray (installed, but 1 other line"),
     "other lines than the install run"),
])
def test_uninstall_refuses_blocks_out_of_place_and_changes_nothing(tmp_path, file, edit, status, message):
    folder = host_folder(tmp_path, "neighbours")
    assert page_tool("install", folder).returncode == 0
    path = folder / file
    path.write_text(edit(path.read_text()))
    before = contents(folder)

    *where, state = status
    assert any(row[:2] == tuple(where) and row[2].startswith(state) for row in states(page_tool("status", folder)))
    refused = page_tool("uninstall", folder)
    assert refused.returncode == 1
    assert message in refused.stderr and "nothing was changed" in refused.stderr
    assert contents(folder) == before


def test_status_names_unreadable_files_and_missing_anchors(tmp_path):
    folder = host_folder(tmp_path, "lf")
    (folder / "scripts.js").unlink()
    page = folder / "index.html"
    page.write_text(page.read_text().replace('<option value="Zentarik">Zentarik</option> ', ""))
    result = page_tool("status", folder)
    assert result.returncode == 1
    unreadable = f"unreadable ({folder / 'scripts.js'}: No such file or directory)"
    assert states(result) == [
        ("index.html", "drop-down entry", "missing (and so is its anchor line)"),
        ("index.html", "option fields", "missing"),
        ("scripts.js", "toggle call", unreadable),
        ("scripts.js", "toggle function", unreadable),
    ]


def without_script(folder):
    (folder / "scripts.js").unlink()


def cp1252_page(folder):
    page = folder / "index.html"
    page.write_bytes(page.read_bytes().replace(b"Strategy", b"Strat\xe9gie", 1))


def without_entry_anchor(folder):
    page = folder / "index.html"
    page.write_text(page.read_text().replace('<option value="Zentarik">Zentarik</option> ', ""))


def markup_beside_the_fields_anchor(folder):
    page = folder / "index.html"
    page.write_text(page.read_text().replace('max="36">\n', 'max="36"><br>\n', 1))


@pytest.mark.parametrize("spoil, problem", [
    (without_script, "scripts.js  missing"),
    (cp1252_page, "index.html  unreadable ('utf-8' codec can't decode byte 0xe9"),
    (without_entry_anchor, "index.html  drop-down entry  cannot be installed: its anchor line is missing"),
    (markup_beside_the_fields_anchor,
     "index.html  option fields    cannot be installed: its anchor line also holds other text"),
])
def test_install_changes_nothing_unless_it_can_install_every_block(tmp_path, spoil, problem):
    folder = host_folder(tmp_path, "lf")
    spoil(folder)
    before = {path.name: path.read_bytes() for path in folder.iterdir()}
    result = page_tool("install", folder)
    assert result.returncode == 1
    assert len(result.stdout.splitlines()) == 1 and result.stdout.startswith(problem)
    assert result.stderr.startswith("install: nothing was changed: ") and result.stderr.count("\n") == 1
    assert {path.name: path.read_bytes() for path in folder.iterdir() if path.name != "index.html.lock"} == before


def test_the_shell_command_runs_the_tool(tmp_path):
    folder = host_folder(tmp_path, "lf")
    environment = dict(os.environ, TESSARO_MODULES_DIR=str(MODULES_DIR))
    result = subprocess.run([str(ROOT / "tools" / "page"), "status", str(folder)], capture_output=True, text=True,
                            env=environment, timeout=120)
    assert result.returncode == 1, result.stderr  # a fresh page: not installed
    assert len(states(result)) == 4


def test_status_without_a_built_installer_says_so_in_one_line(tmp_path):
    folder = host_folder(tmp_path, "lf")
    (tmp_path / "empty").mkdir()
    result = subprocess.run([sys.executable, *PAGE_TOOL, "status", str(folder), "--modules",
                             str(tmp_path / "empty")], capture_output=True, text=True, timeout=120)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.count("\n") == 1 and "no built tessaro_page in" in result.stderr


def nul_tail(text):
    return text[:len(text) // 2] + "\0" * 1859


def cut_in_the_fields(text):
    return text[:text.index('id="td_dynamic_container"')]


def without_tail(text):
    return text[:text.index("    <script src=")]


def cut_in_the_function(text):
    return text[:text.index("// Event listener for option selection")]


def unpaired_brace(text):
    return text.replace("function toggleQuadrixOptions() {", "function toggleQuadrixOptions() { if (ready) {", 1)


@pytest.mark.parametrize("file, damage, why", [
    ("index.html", nul_tail, "1859 NUL bytes"),
    ("index.html", cut_in_the_fields, "it ends inside the option fields"),
    ("index.html", without_tail, "it does not end with </html>"),
    ("scripts.js", cut_in_the_function, "it ends inside the toggle function"),
    ("scripts.js", unpaired_brace, "its { and } do not pair up (18 and 17)"),
])
def test_status_tells_a_damaged_file(tmp_path, file, damage, why):
    folder = host_folder(tmp_path, "lf")
    assert page_tool("install", folder).returncode == 0
    path = folder / file
    path.write_text(damage(path.read_text()))
    result = page_tool("status", folder)
    assert result.returncode == 3
    assert f"{file:<11} {'(the file)':<16} damaged ({why})" in result.stdout.splitlines()


def test_uninstall_that_cannot_write_says_so_and_changes_nothing(tmp_path):
    folder = host_folder(tmp_path, "lf")
    assert page_tool("install", folder).returncode == 0
    before = contents(folder)
    refused = page_tool("uninstall", folder, file_size=1000)
    assert refused.returncode == 1
    assert "uninstall: nothing was changed:" in refused.stderr and "File too large" in refused.stderr
    assert "Traceback" not in refused.stderr
    assert contents(folder) == before


REWRITE_BOTH = """
    import pathlib, sys
    from tessaro_tools.page import files
    page = files.load(pathlib.Path({modules!r}))
    paths = [pathlib.Path(name) for name in {paths!r}]
    read = [page.read(path) for path in paths]
    {meanwhile}
    try:
        files.rewrite_all(page, {{paths[0]: (b"new page\\n", *read[0]), paths[1]: (b"x" * 2000, *read[1])}})
    except (files.Refused, files.Changed) as refusal:
        print(type(refusal).__name__, refusal)
"""


@pytest.mark.parametrize("meanwhile, limit, said", [
    ("", 1000, "Refused {large} could not be written: File too large"),
    # Another program edits the second file after the tool read it.
    ("paths[1].write_bytes(b'edited meanwhile')", None, "Changed {large}"),
])
def test_rewriting_two_files_puts_the_first_back_when_the_second_is_not_written(tmp_path, meanwhile, limit, said):
    small, large = tmp_path / "index.html", tmp_path / "scripts.js"
    small.write_bytes(b"page\n" * 100)
    large.write_bytes(b"script\n" * 100)
    second = large.read_bytes() if not meanwhile else b"edited meanwhile"
    code = textwrap.dedent(REWRITE_BOTH.format(modules=str(MODULES_DIR), paths=[str(small), str(large)],
                                               meanwhile=meanwhile))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                            preexec_fn=limit and file_size_limit(limit))
    assert result.stdout == said.format(large=large) + "\n", result.stderr
    assert (small.read_bytes(), large.read_bytes()) == (b"page\n" * 100, second)


def folder_for_a_page(folder):
    (folder / "index.html").unlink()
    (folder / "index.html").mkdir()


def test_messages_name_the_file_and_say_what_is_wrong_in_words(tmp_path):
    folder = host_folder(tmp_path, "lf")
    folder_for_a_page(folder)
    said = f"{folder / 'index.html'}: Is a directory"
    status = page_tool("status", folder)
    assert states(status)[0] == ("index.html", "drop-down entry", f"unreadable ({said})")
    install = page_tool("install", folder)
    assert install.returncode == 1
    assert install.stdout.splitlines()[0] == f"index.html  unreadable ({said})"
    assert "Errno" not in status.stdout + install.stdout + install.stderr


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="giving files away needs root")
@pytest.mark.parametrize("command", ["install", "uninstall"])
def test_run_as_root_the_files_keep_their_owner_and_mode(tmp_path, command):
    folder = host_folder(tmp_path, "lf")
    if command == "uninstall":
        assert page_tool("install", folder).returncode == 0
    for name, mode in (("index.html", 0o640), ("scripts.js", 0o604)):
        os.chown(folder / name, 1234, 5678)
        os.chmod(folder / name, mode)
    result = page_tool(command, folder)
    assert result.returncode == 0, result.stderr
    owned = {name: (os.stat(folder / name).st_uid, os.stat(folder / name).st_gid,
                    oct(os.stat(folder / name).st_mode & 0o7777)) for name in FILES}
    assert owned == {"index.html": (1234, 5678, "0o640"), "scripts.js": (1234, 5678, "0o604")}
