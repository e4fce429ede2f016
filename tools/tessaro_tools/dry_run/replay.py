"""Recorded results for the dry run's wheel, read from a file as the wheel needs
them: memory stays the same whatever the file's size.

A file holds one result 0 to 36 a line, or results separated by blanks, commas
or semicolons, or is a CSV file whose header names a `result` column; oldest
first, blank lines skipped."""
from __future__ import annotations

import csv
import itertools
import re
from collections.abc import Iterator
from pathlib import Path
from typing import TextIO

from tessaro_tools.cli import ToolError, quote
from tessaro_common.wheels import RecordedWheel

CHUNK = 1 << 16
SEPARATORS = re.compile(r"[\s,;]+")
LONGEST_TOKEN = 40        # a longer run of characters between separators is no result


class ReplayFileError(ToolError):
    pass


def read_replay(path: Path, shown_as: str) -> RecordedWheel:
    """A wheel playing the file's results. The header and the first result are
    checked here; a bad line further on stops the run when the wheel reaches it."""
    results = _results(path)
    try:
        first = next(results)
    except StopIteration:
        raise ReplayFileError(f"{path} holds no results") from None

    def played() -> Iterator[int]:
        yield first
        yield from results

    return RecordedWheel(played(), shown_as)


def _results(path: Path) -> Iterator[int]:
    try:
        file = open(path, encoding="utf-8-sig", newline="")
    except OSError as error:
        raise ReplayFileError(f"cannot read {path}: {error.strerror or error}") from None
    with file:
        try:
            # Lines read with a bound, so a file of one huge line is not read whole here.
            head: list[str] = []
            while not "".join(head).strip() and (line := file.readline(CHUNK)):
                head.append(line)
            first_line = "".join(head).strip()
            if re.search(r"[^\s\d,;]", first_line):
                if not head[-1].endswith(("\n", "\r")) and len(head[-1]) == CHUNK:
                    raise ReplayFileError(f"{path} line {len(head)}: {quote(first_line)} is not a CSV header")
                yield from _csv_results(path, itertools.chain(head, file))
            else:
                yield from _separated_results(path, "".join(head), file)
        except UnicodeDecodeError:
            raise ReplayFileError(f"{path} is not a text file of results (it holds bytes that are not UTF-8)") \
                from None
        except OSError as error:
            raise ReplayFileError(f"cannot read {path}: {error.strerror or error}") from None


def _result(path: Path, line: int, token: str) -> int:
    if not (token.isascii() and token.isdigit()) or int(token) > 36:
        raise ReplayFileError(f"{path} line {line}: {quote(token)} is not a result 0 to 36")
    return int(token)


def _separated_results(path: Path, head: str, file: TextIO) -> Iterator[int]:
    line, pending, text = 1, "", head
    while text:
        text = pending + text
        tokens = SEPARATORS.split(text)
        # The last piece may go on in the next chunk, unless a separator ended this one.
        pending = tokens.pop()
        position = 0
        for token in tokens:
            start = text.index(token, position) if token else position
            line += text.count("\n", position, start)
            position = start + len(token)
            if token:
                yield _result(path, line, token)
        line += text.count("\n", position, len(text) - len(pending))
        if len(pending) > LONGEST_TOKEN:
            yield _result(path, line, pending)
        text = file.read(CHUNK)
    if pending:
        yield _result(path, line, pending)


def _csv_results(path: Path, lines: Iterator[str]) -> Iterator[int]:
    reader = csv.DictReader(lines)
    try:
        names = list(reader.fieldnames or [])
        fields = [name.strip().lower() for name in names]
        if "result" not in fields:
            found = ", ".join(quote(f, 20) for f in fields[:8]) or "none"
            raise ReplayFileError(f"{path}: a CSV file needs a 'result' column (found {found})")
        column = names[fields.index("result")]
        for row in reader:
            value = (row.get(column) or "").strip()
            if value:
                yield _result(path, reader.line_num, value)
    except csv.Error as error:
        raise ReplayFileError(f"{path} line {reader.line_num}: not a CSV line ({error})") from None
