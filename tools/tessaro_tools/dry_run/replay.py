"""Recorded results for the dry run's wheel, read from a file or standard input
as the wheel needs them: memory stays the same whatever the file's size.

A recording holds one result a line, or results separated by blanks, commas or
semicolons, or is a CSV file whose header names a `result` column, separated
by commas, semicolons or tabs (the header tells which); oldest first. A result
is a number 0 to 36, or 00 on a double-zero wheel. Blank lines and lines that
begin with `#` are skipped; anything else that is not a result stops the
replay with the line it is on, an empty `result` cell included."""
from __future__ import annotations

import contextlib
import csv
import io
import itertools
import re
import sys
from collections.abc import Iterable, Iterator
from pathlib import Path
from typing import TextIO

from tessaro_tools.cli import ToolError, quote
from tessaro_common.wheels import DOUBLE_ZERO, RecordedWheel

CHUNK = 1 << 16           # the most of one line read at once
SEPARATORS = re.compile(r"[\s,;]+")
LONGEST_TOKEN = 40        # a longer run of characters between separators is no result
CSV_SEPARATORS = (",", ";", "\t")
STANDARD_INPUT = Path("-")


class ReplayFileError(ToolError):
    pass


def read_replay(path: Path, shown_as: str, wheel: str) -> RecordedWheel:
    """A wheel playing the recording's results (`path` "-" is standard input).
    The header and the first result are checked here; a bad line further on
    stops the run when the wheel reaches it."""
    name = "standard input" if path == STANDARD_INPUT else str(path)
    results = _results(path, name, wheel)
    try:
        first = next(results)
    except StopIteration:
        raise ReplayFileError(f"{name} holds no results") from None

    def played() -> Iterator[int]:
        yield first
        yield from results

    return RecordedWheel(played(), "standard input" if path == STANDARD_INPUT else shown_as)


def _open(path: Path, name: str):
    if path == STANDARD_INPUT:
        return contextlib.nullcontext(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8-sig", newline=""))
    try:
        return open(path, encoding="utf-8-sig", newline="")
    except OSError as error:
        raise ReplayFileError(f"cannot read {name}: {error.strerror or error}") from None


def _results(path: Path, name: str, wheel: str) -> Iterator[int]:
    with _open(path, name) as file:
        try:
            pieces = _numbered_pieces(file)
            in_comment = False
            for first in pieces:
                if first[2]:
                    in_comment = _is_comment(first[1])
                if not in_comment and first[1].strip():
                    break
            else:
                return
            rest = itertools.chain([first], pieces)
            if re.search(r"[^\s\d,;]", first[1]):
                yield from _csv_results(name, first, rest, wheel)
            else:
                yield from _separated_results(name, rest, wheel)
        except UnicodeDecodeError:
            raise ReplayFileError(f"{name} is not a text file of results (it holds bytes that are not UTF-8)") \
                from None
        except OSError as error:
            raise ReplayFileError(f"cannot read {name}: {error.strerror or error}") from None


def _numbered_pieces(file: TextIO) -> Iterator[tuple[int, str, bool]]:
    """(line number, text, whether a line starts with it) for each piece of at
    most CHUNK characters: a line longer than that comes in several pieces."""
    number, at_start = 1, True
    while piece := file.readline(CHUNK):
        yield number, piece, at_start
        at_start = piece.endswith(("\n", "\r"))
        number += at_start


def _is_comment(text: str) -> bool:
    return text.lstrip().startswith("#")


def _result(name: str, line: int, token: str, wheel: str) -> int:
    if token == "00":
        if wheel == "double-zero":
            return DOUBLE_ZERO
        raise ReplayFileError(f"{name} line {line}: '00' is the double zero, which a single-zero wheel does not "
                              "have (--wheel double-zero plays it)")
    if not re.fullmatch(r"[0-9]{1,2}", token) or int(token) > 36:
        also = " or 00" if wheel == "double-zero" else ""
        raise ReplayFileError(f"{name} line {line}: {quote(token)} is not a result 0 to 36{also}")
    return int(token)


def _separated_results(name: str, pieces: Iterable[tuple[int, str, bool]], wheel: str) -> Iterator[int]:
    pending, in_comment = "", False
    for line, piece, at_start in pieces:
        if at_start:
            in_comment = _is_comment(piece)
        if in_comment:
            continue
        tokens = SEPARATORS.split(pending + piece)
        # The last token may go on in the next piece, unless a separator ended this one.
        pending = tokens.pop()
        for token in tokens:
            if token:
                yield _result(name, line, token, wheel)
        if len(pending) > LONGEST_TOKEN:
            yield _result(name, line, pending, wheel)
    if pending:
        yield _result(name, line, pending, wheel)


def _csv_results(name: str, first: tuple[int, str, bool], pieces: Iterable[tuple[int, str, bool]],
                 wheel: str) -> Iterator[int]:
    header_line, header, _ = first
    if not header.endswith(("\n", "\r")) and len(header) == CHUNK:
        raise ReplayFileError(f"{name} line {header_line}: {quote(header.strip())} is not a CSV header")
    separator, fields = _csv_layout(header)
    if "result" not in fields:
        found = ", ".join(quote(f, 20) for f in fields[:8]) or "none"
        raise ReplayFileError(f"{name}: a CSV file needs a 'result' column (found {found})")
    column = fields.index("result")
    line = header_line    # the number of the line the reader read last

    def lines() -> Iterator[str]:
        """The file's lines from the header on, comment lines left out."""
        nonlocal line
        text, number = "", header_line
        for at, piece, at_start in pieces:
            if at_start and text:
                if not _is_comment(text):
                    line = number
                    yield text
                text = ""
            if not text:
                number = at
            text += piece
        if text and not _is_comment(text):
            line = number
            yield text

    reader = csv.reader(lines(), delimiter=separator)
    try:
        next(reader)   # the header
        for row in reader:
            if not row:
                continue
            value = row[column].strip() if column < len(row) else ""
            if not value:
                raise ReplayFileError(f"{name} line {line}: the result cell is empty")
            yield _result(name, line, value, wheel)
    except csv.Error as error:
        raise ReplayFileError(f"{name} line {line}: not a CSV line ({error})") from None


def _csv_layout(header: str) -> tuple[str, list[str]]:
    """The separator of a CSV file and its column names, from its header: the
    separator that makes a `result` column, else the one that makes the most."""
    layouts = []
    for separator in CSV_SEPARATORS:
        fields = [f.strip().lower() for f in next(csv.reader([header], delimiter=separator), [])]
        if "result" in fields:
            return separator, fields
        layouts.append((len(fields), separator, fields))
    _, separator, fields = max(layouts, key=lambda layout: layout[0])
    return separator, fields
