"""The odds tool's report page opened in headless Chromium: it renders every
section from the file alone, with no request leaving the page."""
import os
import pathlib
import shutil
import sys

import pytest

from testpaths import MODULES_DIR, ROOT

pytestmark = pytest.mark.browser

ARTEFACTS_DIR = pathlib.Path(os.environ.get("TESSARO_ARTEFACTS_DIR", MODULES_DIR.parent / "artefacts"))
SECTIONS = ["settings", "exact", "base-units", "risk", "distributions", "simulated", "flat", "sweep"]


def test_the_report_page_renders_every_section_offline(tmp_path):
    from playwright.sync_api import sync_playwright

    from tessaro_tools.odds import main as odds

    page_file = tmp_path / "odds.html"
    assert odds.main(["--simulate", "3000", "--compare", "flat", "--sweep", "--grid", "3", "--best", "0.5,1,2",
                      "--out", str(tmp_path), "--report", str(page_file)], out=open(os.devnull, "w")) == 0
    executable = shutil.which("chromium")
    if executable is None:
        pytest.fail("chromium is not on PATH (tools/test installs Debian's chromium)")
    args = ["--no-sandbox"] if getattr(os, "geteuid", lambda: -1)() == 0 else []
    with sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=executable, headless=True, args=args)
        page = browser.new_page(viewport={"width": 1200, "height": 900})
        requests, errors = [], []
        page.on("request", lambda request: requests.append(request.url))
        page.on("pageerror", lambda error: errors.append(str(error)))
        page.goto(page_file.as_uri())
        for section in SECTIONS:
            heading = page.locator(f"h2#{section}")
            assert heading.is_visible(), section
        assert page.locator("h2#exact + table tr").count() == 1 + 4 + 2
        assert page.locator("h2#base-units + table tr").count() == 1 + 3
        assert page.locator("p#best").inner_text().startswith("best any one-bet-per-spin system: ")
        # Both figures are drawn: inline SVG with real size on the page.
        boxes = [page.locator("figure svg").nth(i).bounding_box() for i in range(2)]
        assert all(box and box["width"] > 500 and box["height"] > 150 for box in boxes)
        ARTEFACTS_DIR.mkdir(parents=True, exist_ok=True)
        page.screenshot(path=str(ARTEFACTS_DIR / "odds-report.png"), full_page=True)
        browser.close()
    assert requests == [page_file.as_uri()] and errors == []
