"""The README and the pages under docs/ kept true: their Python examples run
as doctests, each quoted tool output is what the tool prints for the command
it shows, and every relative link leads to a file and heading that exist."""
import doctest
import io
import random
import re
import shlex

import pytest

from testpaths import ROOT

from tessaro_tools.dry_run import main as dry_run
from tessaro_tools.odds import main as odds

PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
PAGE_IDS = [str(page.relative_to(ROOT)) for page in PAGES]
FENCE = re.compile(r"^```(?P<info>[^\n`]*)\n(?P<body>.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
# The Python entry of each command a page quotes.
TOOLS = {"tools/dry-run": dry_run.main, "tools/odds": odds.main}
CHECKER_OPTIONS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


def fenced_blocks(page, info):
    """(line number, body) of each fenced block of the page whose info string is `info`."""
    text = page.read_text(encoding="utf-8")
    for block in FENCE.finditer(text):
        if block["info"].strip() == info:
            yield text.count("\n", 0, block.start("body")), block["body"]


def python_examples(page):
    """The page's ```pycon blocks as one doctest, each example at its line in the page."""
    lines = []
    for line_number, body in fenced_blocks(page, "pycon"):
        lines += [""] * (line_number - len(lines))
        lines += body.splitlines()
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("page", [page for page in PAGES if ">>>" in python_examples(page)],
                         ids=lambda page: str(page.relative_to(ROOT)))
def test_the_python_examples_give_what_they_show(page):
    test = doctest.DocTestParser().get_doctest(python_examples(page), {"__name__": "docs"}, page.name, str(page), 0)
    report = io.StringIO()
    runner = doctest.DocTestRunner(optionflags=CHECKER_OPTIONS)
    runner.run(test, out=report.write)
    assert runner.failures == 0, report.getvalue()


def quoted_outputs():
    """(command line, quoted lines) of every ```text block that opens with a tool's command."""
    for page in PAGES:
        for line_number, body in fenced_blocks(page, "text"):
            command, _, quoted = body.partition("\n")
            if command.startswith("$ tools/"):
                yield pytest.param(command[2:], quoted, id=f"{page.relative_to(ROOT)}:{line_number}")


@pytest.mark.parametrize("command, quoted", list(quoted_outputs()))
def test_each_quoted_output_is_what_the_tool_prints(command, quoted, td, tmp_path, monkeypatch):
    tool, *arguments = shlex.split(command)
    # The host's estimate (in --best) draws fresh spins at every call; through
    # a seeded randint it prints the same figures each time.
    monkeypatch.setattr(td, "random", random.Random(1))
    out = io.StringIO()
    # Its files (charts, report, history) go to the test's folder, not into the tree.
    assert TOOLS[tool]([*arguments, "--out", str(tmp_path)], out=out) == 0
    printed = "".join(line.rstrip() + "\n" for line in out.getvalue().splitlines())
    # A line "..." stands for any lines the page leaves out; every other line is whole.
    checker = doctest.OutputChecker()
    assert checker.check_output(quoted, printed, doctest.ELLIPSIS), \
        checker.output_difference(doctest.Example(command, quoted), printed, doctest.ELLIPSIS)


def heading_anchors(page):
    """The anchors a Markdown renderer gives the page's headings."""
    anchors = set()
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    for heading in re.findall(r"^#{1,6}[ \t]+(.+?)[ \t]*#*[ \t]*$", text, re.MULTILINE):
        slug = re.sub(r"[^\w\- ]", "", heading.replace("`", "").strip().lower()).replace(" ", "-")
        anchors.add(slug)
    return anchors


def relative_links(page):
    """Each relative link target of the page, outside code blocks and code spans."""
    text = re.sub(r"`[^`\n]*`", "", FENCE.sub("", page.read_text(encoding="utf-8")))
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if not re.match(r"[a-z]+:", target):
            yield target


def link_target(page, target):
    """The file a link leads to and its anchor ('' for none)."""
    path, _, anchor = target.partition("#")
    return (page.parent / path).resolve() if path else page, anchor


@pytest.mark.parametrize("page", PAGES, ids=PAGE_IDS)
def test_every_relative_link_leads_to_a_file_and_heading_that_exist(page):
    broken = []
    for target in relative_links(page):
        file, anchor = link_target(page, target)
        if not file.is_file() or not file.is_relative_to(ROOT):
            broken.append(target)
        elif anchor and (file.suffix != ".md" or anchor not in heading_anchors(file)):
            broken.append(target)
    assert broken == []


def test_every_page_and_picture_under_docs_is_reached_from_the_readme():
    reached, waiting = set(), [ROOT / "README.md"]
    while waiting:
        page = waiting.pop()
        for target in relative_links(page):
            file, _ = link_target(page, target)
            if file not in reached and file.is_file():
                reached.add(file)
                if file.suffix == ".md":
                    waiting.append(file)
    assert sorted(p.name for p in (ROOT / "docs").iterdir() if p.resolve() not in reached) == []


def test_the_readme_shows_the_two_commands_and_a_picture_on_its_first_screen():
    first_screen = "\n".join((ROOT / "README.md").read_text(encoding="utf-8").splitlines()[:40])
    assert "tools/dry-run" in first_screen and "tools/test" in first_screen
    assert re.search(r"!\[[^]]*\]\(docs/[\w-]+\.png\)", first_screen)
