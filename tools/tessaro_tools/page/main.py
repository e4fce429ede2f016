"""Checks, installs and uninstalls the strategy's four blocks in a folder of
host page files (index.html and scripts.js), for a host developer.

    tools/page status FOLDER      where each block stands
    tools/page install FOLDER     the install run on that folder
    tools/page uninstall FOLDER   the blocks out again, the page as it was

Everything about the page comes from the built tessaro_page module (found in
TESSARO_MODULES_DIR or --modules), the installer's own page code: the blocks,
their anchors and where each goes, the install run itself, the reads and the
whole-or-nothing writes, and the install run's lock, which install and
uninstall hold for the whole command, so that a host starting meanwhile, a
kill or a full disk never leaves a torn page.

Exit status: status 0 when all four blocks are installed, 1 when not (or a
file cannot be read), 3 when a file is damaged; install and uninstall 0 when
they did their work, 1 when they could not or refused; 2 for a wrong command
line.
"""
from __future__ import annotations

import argparse
import contextlib
import io
import os
import pathlib
import re
import sys
import tempfile
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from typing import Any

from tessaro_tools.cli import add_version_option, os_error_text, run_tool
from tessaro_tools.page.files import PAGE, SCRIPT, Refused, Stamp, load, retried, rewrite_all

EXIT_DAMAGED = 3
# The tool's names for the installer's blocks.
LABELS = {"code1": "drop-down entry", "code2": "option fields", "code3": "toggle call", "code4": "toggle function"}
# What a missing block's anchor line is like (tessaro_page.anchor_state), in
# the status and as the reason it cannot be installed.
ANCHOR_NOTES = {"alone": "", "missing": "and so is its anchor line",
                "shared": "its anchor line also holds other text: the install run leaves the file as it is"}
UNINSTALLABLE = {"missing": "its anchor line is missing", "shared": "its anchor line also holds other text"}


@dataclass(frozen=True)
class Block:
    label: str
    file: str
    attribute: str  # the module attribute holding its text
    code: str  # that text
    anchor: str  # the host's line the insertion looks for
    kept: int  # lines of the host kept between the anchor line and the block, then repeated
    markers: tuple[str, ...]  # what the removal operation takes it out by
    removal: str  # the removal operation of its file


def blocks_of(page: Any) -> tuple[Block, ...]:
    return tuple(Block(LABELS[b["block"]], b["file"], b["block"], getattr(page, b["block"]), b["anchor"],
                       b["repeated"], tuple(b["markers"]), b["removal"]) for b in page.blocks)


def failure_text(error: Exception) -> str:
    """What went wrong, in words, naming the file: an OSError as the path and
    the reason, a decoding error as its own text."""
    return os_error_text(error) if isinstance(error, OSError) else str(error)


@contextlib.contextmanager
def locked(page: Any, folder: pathlib.Path) -> Iterator[None]:
    """The install run's lock on the folder for the whole command."""
    try:
        lock = page.Lock(folder)
    except OSError as error:  # held by another for the whole wait, or not a lock file one may open
        raise Refused(failure_text(error)) from None
    with lock:
        yield


# --- where a block stands -------------------------------------------------------

def split_lines(text: str) -> list[str]:
    """Lines with their '\\n', as the installer splits them (str.splitlines
    would also split at form feeds and other separators)."""
    return re.findall(r"[^\n]*\n|[^\n]+$", text)


def inserted_span(text: str, block: Block, code: str) -> tuple[int, int] | None:
    """The part of `text` that the insertion of `code` after the block's anchor
    added, when the block stands where that insertion puts it: the block
    (less the newline that ends the anchor line in a one-line insertion) and
    the kept lines it repeated after itself. None when it does not stand there."""
    lines = split_lines(text)
    index = next((i for i, line in enumerate(lines) if block.anchor in line), None)
    if index is None:
        return None
    anchor_end = sum(map(len, lines[:index + 1]))
    ended = lines[index].endswith("\n")
    if block.kept == 0:
        start = anchor_end - 1
        return (start + 1, start + len(code)) if ended and text.startswith(code, start) else None
    rest = text[anchor_end - 1:] if ended else text[anchor_end:]
    if code in (rest, rest[1:]):  # inserted when the anchor line was the last one
        return anchor_end, len(text)
    if len(lines) - index - 1 < block.kept:
        return None
    kept = "".join(lines[index + 1:index + 1 + block.kept])
    start = anchor_end + len(kept)
    if not text.startswith(code, start):
        # Kept lines that ended the file without a line end: the block's
        # leading newline ended the last of them, and their copy ends the file.
        if not kept.endswith("\n") or text[start - 1:] != code + kept[:-1]:
            return None
        start, kept = start - 1, kept[:-1]
    if not text.startswith(kept, start + len(code)):
        return start, start  # in place, but not closed by the repeated lines
    return start, start + len(code) + len(kept)


def copies(text: str, code: str) -> int:
    """Occurrences of `code`, overlapping ones included: two entries in a row
    share the newline between them."""
    count, at = 0, text.find(code)
    while at >= 0:
        count, at = count + 1, text.find(code, at + 1)
    return count


@dataclass
class Standing:
    block: Block
    state: str  # installed, missing, elsewhere, twice, changed, unreadable
    note: str = ""
    span: tuple[int, int] | None = None  # what uninstall cuts out, for a block installed and closed


def stray_marker_lines(text: str, block: Block, span: tuple[int, int]) -> int:
    """Lines outside the inserted span that a marker of the block's removal
    would also take out."""
    rest = text[:span[0]] + text[span[1]:]
    return sum(any(marker in line for marker in block.markers) for line in split_lines(rest))


def standing(page: Any, text: str, block: Block) -> Standing:
    code = block.code
    span = inserted_span(text, block, code)
    count = copies(text, code)
    if span is not None and count == 1:
        if span[0] == span[1]:
            return Standing(block, "installed", "but the host lines that close it are not repeated after it")
        if stray := stray_marker_lines(text, block, span):
            return Standing(block, "stray", f"installed, but {stray} other line{'s' if stray > 1 else ''} "
                                            "hold its first line's marker too", span=span)
        return Standing(block, "installed", span=span)
    if span is not None:
        return Standing(block, "twice", f"{count} copies, the first where the install run puts it")
    if count:
        return Standing(block, "elsewhere",
                        f"{count} cop{'y' if count == 1 else 'ies'}, none where the install run puts it")
    if any(marker in text for marker in block.markers):
        return Standing(block, "changed", "its first line is there, but not the installer's exact text")
    return Standing(block, "missing", ANCHOR_NOTES[page.anchor_state(text, block.attribute)])


@dataclass(frozen=True)
class PageFile:
    text: str
    data: bytes
    stamp: Stamp  # of the version read, for a write that must not undo another's


def survey(page: Any, folder: pathlib.Path, blocks: Sequence[Block]) -> tuple[dict[str, PageFile], list[Standing]]:
    files, standings = {}, []
    for name in (PAGE, SCRIPT):
        try:
            data, stamp = page.read(folder / name)
            files[name] = PageFile(page.decode_text(data), data, stamp)
        except (OSError, UnicodeDecodeError) as error:
            standings += [Standing(b, "unreadable", failure_text(error)) for b in blocks if b.file == name]
    standings += [standing(page, files[b.file].text, b) for b in blocks if b.file in files]
    standings.sort(key=lambda s: blocks.index(s.block))
    return files, standings


def damage(name: str, text: str, blocks: Sequence[Block]) -> str | None:
    """Why `text` cannot be the host's file plus whole insertions, or None:
    what a torn write leaves (NUL bytes, a missing tail, a block cut short)."""
    if nul := text.count("\0"):
        return f"{nul} NUL byte{'s' if nul > 1 else ''}"
    for block in blocks:
        code = block.code
        if block.file == name and code not in text:
            # The file ends inside the block: the longest end of the text that begins the block.
            cut = next((n for n in range(min(len(code), len(text)), len(code.split("\n", 2)[1]), -1)
                        if code.startswith(text[-n:])), None)
            if cut is not None:
                return f"it ends inside the {block.label}"
    if name == PAGE and not text.rstrip().lower().endswith("</html>"):
        return "it does not end with </html>"
    opening, closing = ("<div", "</div>") if name == PAGE else ("{", "}")
    if text.count(opening) != text.count(closing):
        return f"its {opening} and {closing} do not pair up ({text.count(opening)} and {text.count(closing)})"
    return None


def report(standings: list[Standing]) -> None:
    for s in standings:
        print(f"{s.block.file:<11} {s.block.label:<16} {s.state}" + (f" ({s.note})" if s.note else ""))


# --- the commands ---------------------------------------------------------------

def report_damage(texts: dict[str, str], blocks: Sequence[Block]) -> bool:
    damaged = False
    for name, text in texts.items():
        if why := damage(name, text, blocks):
            print(f"{name:<11} {'(the file)':<16} damaged ({why})")
            damaged = True
    return damaged


def fully_installed(standings: list[Standing]) -> bool:
    return all(s.state == "installed" and s.span for s in standings)


def status(page: Any, folder: pathlib.Path) -> int:
    blocks = blocks_of(page)
    files, standings = survey(page, folder, blocks)
    report(standings)
    if report_damage({name: file.text for name, file in files.items()}, blocks):
        return EXIT_DAMAGED
    return 0 if fully_installed(standings) else 1


def problems_for_install(page: Any, folder: pathlib.Path, blocks: Sequence[Block]) -> list[str]:
    """Everything that would keep the install run from installing every
    missing block, one line each: a file missing, unreadable, undecodable or
    not writable, an anchor missing or on a line with other text."""
    found = []
    for name in (PAGE, SCRIPT):
        path = folder / name
        if not path.exists() and not path.is_symlink():
            found.append(f"{name:<11} missing")
            continue
        try:
            text = page.read_text(path)
        except (OSError, UnicodeDecodeError) as error:
            found.append(f"{name:<11} unreadable ({failure_text(error)})")
            continue
        if not os.access(path, os.W_OK):
            found.append(f"{name:<11} not writable")
        for block in blocks:
            if block.file == name and block.code not in text:
                if why := UNINSTALLABLE.get(page.anchor_state(text, block.attribute)):
                    found.append(f"{name:<11} {block.label:<16} cannot be installed: {why}")
    if not os.access(folder, os.W_OK):
        found.append(f"{'(the folder)':<11} not writable: the files are replaced through new files beside them")
    return found


def install(page: Any, folder: pathlib.Path) -> int:
    """The install run on a copy of the two files, and its result moved in
    whole, under the page folder's lock; nothing changes unless every
    missing block can be installed."""
    blocks = blocks_of(page)
    with locked(page, folder):
        retried(page, lambda: install_locked(page, folder, blocks))
    _, standings = survey(page, folder, blocks)
    report(standings)
    return 0 if fully_installed(standings) else 1


def install_locked(page: Any, folder: pathlib.Path, blocks: Sequence[Block]) -> int:
    if problems := problems_for_install(page, folder, blocks):
        print("\n".join(problems))
        raise Refused("the install run could not install every missing block (above)")
    before = {name: page.read(folder / name) for name in (PAGE, SCRIPT)}
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        for name, (data, _) in before.items():
            (scratch / name).write_bytes(data)
        lines = io.StringIO()
        with contextlib.redirect_stdout(lines):
            page.install(scratch)
        # The install run's own lines, with the copy's folder named as the real one.
        printed = lines.getvalue().replace(str(scratch), str(folder.resolve()))
        after = {name: (scratch / name).read_bytes() for name in (PAGE, SCRIPT)}
        installed = [standing(page, page.read_text(scratch / b.file), b) for b in blocks]
    if not fully_installed(installed):
        sys.stdout.write(printed)
        raise Refused("the install run did not install every block")
    rewrite_all(page, {folder / name: (data, *before[name]) for name, data in after.items()
                       if data != before[name][0]})
    sys.stdout.write(printed)
    return 0


def uninstalled(text: str, spans: list[tuple[int, int]]) -> str:
    for start, end in sorted(spans, reverse=True):
        text = text[:start] + text[end:]
    return text


def without_empty_lines(text: str, present: list[Block]) -> str:
    """Drops the empty line that each present block with kept lines brought
    (its leading newline after the kept lines), from the text the removal left."""
    for block in present:
        if block.kept == 0:
            continue
        lines = split_lines(text)
        index = next((i for i, line in enumerate(lines) if block.anchor in line), None)
        empty = None if index is None else index + block.kept + 1
        if empty is not None and empty < len(lines) and lines[empty] == "\n":
            text = "".join(lines[:empty] + lines[empty + 1:])
    return text


def uninstall(page: Any, folder: pathlib.Path) -> int:
    blocks = blocks_of(page)
    with locked(page, folder):
        return retried(page, lambda: uninstall_locked(page, folder, blocks))


def uninstall_locked(page: Any, folder: pathlib.Path, blocks: Sequence[Block]) -> int:
    files, standings = survey(page, folder, blocks)
    texts = {name: file.text for name, file in files.items()}
    unsure = [s for s in standings
              if s.state not in ("installed", "missing", "stray") or s.state == "installed" and not s.span]
    if unsure:
        report(unsure)
        raise Refused("these blocks are not where the install run put them; remove them by hand")
    if stray := [s for s in standings if s.state == "stray"]:
        report(stray)
        raise Refused(f"{stray[0].block.file}: the removal by markers would take out other lines than the "
                      "install run added; remove the blocks by hand")
    present = [s for s in standings if s.state == "installed"]
    if not present:
        print("nothing to uninstall: none of the four blocks is in this folder")
        return 0

    # What the page and the script were before the install run: the inserted
    # parts cut out. The removal operations must come to the same text.
    expected = {name: uninstalled(text, [s.span for s in present if s.block.file == name and s.span])
                for name, text in texts.items()}
    # The script first: its toggle function never stands without the fields it reads.
    changed = sorted({s.block.file for s in present}, reverse=True)
    try:
        removed = removed_by_markers(page, files, blocks, changed, present)
    except OSError as error:
        raise Refused(f"the removal could not be tried on a copy: {failure_text(error)}") from None
    for name in changed:
        if not same_lines(removed[name], expected[name]):
            raise Refused(f"{name}: the removal by markers would take out other lines than the install run "
                          "added; remove the blocks by hand")
    rewrite_all(page, {folder / name: (page.encode_text(expected[name]), files[name].data, files[name].stamp)
                       for name in changed})
    print("removed: " + ", ".join(f"{s.block.label} ({s.block.file})" for s in present))
    return 0


def same_lines(removed: str, expected: str) -> bool:
    """The removal's result against the expected text: the removal leaves a
    line end on a last line that had none."""
    return removed == expected or not expected.endswith("\n") and removed == expected + "\n"


def removed_by_markers(page: Any, files: dict[str, PageFile], blocks: Sequence[Block], changed: list[str],
                       present: list[Standing]) -> dict[str, str]:
    """What the installer's removal operations and the empty-line clean-up
    leave of each changed file, tried on copies."""
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        removed = {}
        for name in changed:
            (scratch / name).write_bytes(files[name].data)
            of_file = [b for b in blocks if b.file == name]
            getattr(page, of_file[0].removal)(scratch / name, [m for b in of_file for m in b.markers])
            removed[name] = without_empty_lines(page.read_text(scratch / name),
                                                [s.block for s in present if s.block.file == name])
        return removed


COMMANDS = {"status": status, "install": install, "uninstall": uninstall}


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="tools/page", description=__doc__.split("\n\n")[0])
    add_version_option(parser)
    parser.add_argument("command", choices=COMMANDS)
    parser.add_argument("folder", type=pathlib.Path, help="the folder holding index.html and scripts.js")
    parser.add_argument("--modules", type=pathlib.Path, default=os.environ.get("TESSARO_MODULES_DIR"),
                        help="the folder of the built modules, tessaro_page among them (TESSARO_MODULES_DIR)")
    args = parser.parse_args(argv)
    if args.modules is None:
        parser.error("the built modules' folder is not known: set TESSARO_MODULES_DIR or pass --modules")
    if not args.folder.is_dir():
        parser.error(f"{args.folder} is not a folder")
    try:
        return COMMANDS[args.command](load(args.modules), args.folder)
    except Refused as refusal:
        changed = "" if args.command == "status" else "nothing was changed: "
        print(f"{args.command}: {changed}{refusal}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{args.command}: {failure_text(error)}", file=sys.stderr)
        return 1


def command() -> None:
    """The console command: main's status is the exit status; Ctrl-C is status 130."""
    run_tool(main)
