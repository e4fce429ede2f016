"""Variants of the fixture host page files."""


def sibling_function_last_without_line_end(script):
    """The script with the sibling's toggle function, whose closing lines follow
    the toggle function's anchor, moved to its end, and no final line end."""
    lines = script.splitlines(keepends=True)
    start = next(i for i, line in enumerate(lines) if line.startswith("function toggleVelmarOptions"))
    end = lines.index("}\n", start) + 1
    return "".join(lines[:start] + lines[end:]) + "\n" + "".join(lines[start:end]).removesuffix("\n")
