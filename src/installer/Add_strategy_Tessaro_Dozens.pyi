# Types of the installer module for type checkers. Importing it writes the
# strategy's four blocks into the host's index.html and scripts.js.
import os as os
import sys as sys
from collections.abc import Sequence
from typing import TypeAlias

_Path: TypeAlias = str | os.PathLike[str]

def add_code_after_line(file_path: _Path, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: _Path, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(file_path: _Path, code_to_add: str, target_line: str) -> None: ...
def delete_blocks_from_html_file(file_path: _Path, start_markers: Sequence[str]) -> None: ...
def delete_blocks_from_js_file(file_path: _Path, start_markers: Sequence[str]) -> None: ...

code1: str
code2: str
code3: str
code4: str
base_path: str
file_path_html: str
file_path_js: str
