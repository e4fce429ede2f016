"""The host's settings page after an install run, driven in headless Chromium
the way a user would: choosing strategies and modes, filling fields, saving."""
import os
import pathlib
import shutil
import subprocess
import sys
import urllib.parse

import pytest

from testpaths import FIXTURES_DIR, MODULES_DIR

pytestmark = pytest.mark.browser

ORIGIN = "http://host.test"
FIELDS = ["td_mode", "td_progression", "td_dynamic", "td_static_pair"]
ARTEFACTS_DIR = pathlib.Path(os.environ.get("TESSARO_ARTEFACTS_DIR", MODULES_DIR.parent / "artefacts"))


@pytest.fixture(scope="module", params=["install-run", "frozen-host"])
def installed_page(request, tmp_path_factory):
    """A copy of the host page with the strategy installed into it, as a frozen
    host would have it: the page files in the folder named by sys._MEIPASS;
    then the page in the folder of the frozen one-folder host, started twice."""
    if request.param == "frozen-host":
        return request.getfixturevalue("onedir_host_started_twice").folder
    folder = tmp_path_factory.mktemp("host_page")
    for name in ("index.html", "scripts.js"):
        shutil.copy(FIXTURES_DIR / "host_page" / name, folder)
    code = f"import sys\nsys._MEIPASS = {str(folder)!r}\nimport Add_strategy_Tessaro_Dozens\n"
    env = dict(os.environ, PYTHONPATH=str(MODULES_DIR))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    return folder


@pytest.fixture(scope="module")
def browser():
    from playwright.sync_api import sync_playwright

    executable = shutil.which("chromium")
    if executable is None:
        pytest.fail("chromium is not on PATH (tools/test installs Debian's chromium)")
    args = ["--no-sandbox"] if getattr(os, "geteuid", lambda: -1)() == 0 else []  # the sandbox will not start as root
    with sync_playwright() as playwright:
        launched = playwright.chromium.launch(executable_path=executable, headless=True, args=args)
        yield launched
        launched.close()


class HostPage:
    """The installed page served under a fake origin; a saved form is recorded
    instead of reaching a server."""

    def __init__(self, browser, folder):
        self.saved = []
        self.errors = []
        self.page = browser.new_page(viewport={"width": 900, "height": 700})
        self.page.on("pageerror", lambda error: self.errors.append(str(error)))
        self.page.route(f"{ORIGIN}/**", lambda route: self._serve(route, folder))
        self.page.goto(f"{ORIGIN}/index.html")

    def _serve(self, route, folder):
        request = route.request
        path = urllib.parse.urlparse(request.url).path
        if request.method == "POST" and path == "/save":
            self.saved.append(urllib.parse.parse_qsl(request.post_data or "", keep_blank_values=True))
            route.fulfill(status=200, content_type="text/html", body="<p id='saved'>Saved</p>")
            return
        file = folder / path.lstrip("/")
        if not file.is_file():
            route.fulfill(status=404, body="")
            return
        kind = "text/html" if file.suffix == ".html" else "text/javascript"
        route.fulfill(status=200, content_type=kind, body=file.read_bytes())

    def choose(self, field_id, value):
        self.page.select_option(f"#{field_id}", value)

    def groups(self):
        """For each field: (its container is shown, the field is required, its value)."""
        return self.page.evaluate(
            """fields => Object.fromEntries(fields.map(id => {
                   const field = document.getElementById(id);
                   const shown = document.getElementById(id + '_container').checkVisibility();
                   return [id, [shown, field.required, field.value]];
               }))""",
            FIELDS,
        )

    def form_is_valid(self):
        return self.page.evaluate("document.getElementById('settings_form').checkValidity()")


@pytest.fixture
def host_page(browser, installed_page):
    page = HostPage(browser, installed_page)
    yield page
    assert page.errors == []
    page.page.close()


def expect(page, **groups):
    assert page.groups() == {field: list(groups[field]) for field in FIELDS}


HIDDEN = (False, False, "")


def test_page_loads_with_every_group_hidden(host_page):
    expect(host_page, td_mode=HIDDEN, td_progression=HIDDEN, td_dynamic=HIDDEN, td_static_pair=HIDDEN)
    options = host_page.page.eval_on_selector_all("#option_menu_strategy option", "os => os.map(o => o.value)")
    assert options == ["", "Velmar", "Quadrix", "Zentarik", "Tessaro Dozens"]


def test_choices_show_require_hide_and_clear_the_groups(host_page):
    host_page.choose("option_menu_strategy", "Tessaro Dozens")
    expect(host_page, td_mode=(True, True, ""), td_progression=(True, False, ""),
           td_dynamic=HIDDEN, td_static_pair=HIDDEN)

    host_page.choose("td_mode", "hot")
    expect(host_page, td_mode=(True, True, "hot"), td_progression=(True, False, ""),
           td_dynamic=(True, True, ""), td_static_pair=HIDDEN)
    assert not host_page.form_is_valid()  # the auto-switch choice is still missing

    host_page.choose("td_dynamic", "true")
    host_page.page.fill("#td_progression", "2,4,6")
    host_page.choose("td_mode", "static")
    expect(host_page, td_mode=(True, True, "static"), td_progression=(True, False, "2,4,6"),
           td_dynamic=HIDDEN, td_static_pair=(True, True, ""))
    assert not host_page.form_is_valid()  # the pair is still missing

    host_page.page.fill("#td_static_pair", "1,3")
    assert host_page.form_is_valid()
    host_page.choose("td_mode", "ftw")
    expect(host_page, td_mode=(True, True, "ftw"), td_progression=(True, False, "2,4,6"),
           td_dynamic=HIDDEN, td_static_pair=HIDDEN)

    host_page.choose("td_mode", "static")
    host_page.page.fill("#td_static_pair", "2,3")
    host_page.choose("option_menu_strategy", "Zentarik")
    expect(host_page, td_mode=HIDDEN, td_progression=HIDDEN, td_dynamic=HIDDEN, td_static_pair=HIDDEN)
    assert host_page.page.eval_on_selector_all("[required]", "es => es.map(e => e.id)") == ["option_menu_strategy"]

    host_page.choose("option_menu_strategy", "Tessaro Dozens")
    expect(host_page, td_mode=(True, True, ""), td_progression=(True, False, ""),
           td_dynamic=HIDDEN, td_static_pair=HIDDEN)


def test_sibling_strategy_fields_still_toggle(host_page):
    host_page.choose("option_menu_strategy", "Velmar")
    assert host_page.page.is_visible("#velmarPick_container")
    host_page.choose("option_menu_strategy", "Tessaro Dozens")
    assert not host_page.page.is_visible("#velmarPick_container")
    assert host_page.page.is_visible("#td_mode_container")


def test_saved_form_carries_the_four_fields_by_name(host_page, request):
    host_page.choose("option_menu_strategy", "Tessaro Dozens")
    host_page.choose("td_mode", "hot")
    host_page.choose("td_dynamic", "false")
    host_page.page.fill("#td_progression", "1,2,4")

    ARTEFACTS_DIR.mkdir(parents=True, exist_ok=True)
    page_source = request.node.callspec.params["installed_page"]
    host_page.page.screenshot(path=str(ARTEFACTS_DIR / f"installed_form-{page_source}.png"), full_page=True)

    with host_page.page.expect_navigation():
        host_page.page.click("#save_button")
    (saved,) = host_page.saved
    strategy_fields = [(name, value) for name, value in saved if name.startswith("td_")]
    assert strategy_fields == [("td_mode", "hot"), ("td_progression", "1,2,4"),
                               ("td_dynamic", "false"), ("td_static_pair", "")]
    assert ("strategy", "Tessaro Dozens") in saved
