"""Short pure-Python renderings of the steps of the form readers and the
installer's text operations, and the comparison of outcomes. The generated
input tests and the fuzzing harness hold the modules against them."""
import ast
import contextlib
import io
import json
import locale
import math
import os


# --- comparing outcomes ---------------------------------------------------------

def outcome(function, *args):
    try:
        return ("returned", function(*args))
    except Exception as error:  # noqa: BLE001 - the type is what is compared
        return ("raised", type(error))


def same(a, b):
    """Equal values of identical types; NaN equals NaN and the sign of zero counts."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


def assert_same_outcome(got, expected):
    assert got[0] == expected[0], (got, expected)
    if got[0] == "raised":
        assert got[1] is expected[1], (got, expected)
        assert not issubclass(got[1], SystemError)
    else:
        assert same(got[1], expected[1]), (got, expected)


# --- process_data, rendered from its steps -----------------------------------------

DEFAULT_PROGRESSION = [1, 2, 3, 5, 8, 13, 21, 34]


def ref_get_first(d, keys, default=None):
    for key in keys:
        if key in d:
            value = d[key]
            if value is not None and str(value).strip() != "":
                return value
    return default


def ref_parse_bool(x, default=False):
    if isinstance(x, bool):
        return x
    if isinstance(x, (int, float)):
        return int(x) != 0
    s = str(x).strip().lower()
    if s in ("1", "true", "yes", "y", "on"):
        return True
    if s in ("0", "false", "no", "n", "off"):
        return False
    return default


def ref_literal_or_pieces(text):
    try:
        return ast.literal_eval(text)
    except Exception:
        return [piece for piece in text.replace(";", ",").split(",") if piece.strip() != ""]


def ref_parse_progression(x):
    if x is None or str(x).strip() == "":
        return list(DEFAULT_PROGRESSION)
    try:
        value = ref_literal_or_pieces(x) if isinstance(x, str) else x
        floats = [float(v) for v in value] if isinstance(value, (list, tuple)) else [float(value)]
        return floats if floats else list(DEFAULT_PROGRESSION)
    except Exception:
        return list(DEFAULT_PROGRESSION)


def ref_parse_pair(x):
    try:
        value = ref_literal_or_pieces(x) if isinstance(x, str) else x
        if not isinstance(value, (list, tuple)):
            value = [value]
        collected = []
        for item in value:
            try:
                d = int(item)
            except Exception:
                continue
            if d in (1, 2, 3) and d not in collected:
                collected.append(d)
        for d in (1, 2, 3):
            if len(collected) >= 2:
                break
            if d not in collected:
                collected.append(d)
        return collected[:2]
    except Exception:
        return [1, 3]


def ref_process_data(data):
    raw_mode = ref_get_first(data, ["td_mode"], "hot")
    raw_progression = ref_get_first(data, ["td_progression"], None)
    raw_dynamic = ref_get_first(data, ["td_dynamic"], True)
    raw_pair = ref_get_first(data, ["td_static_pair"], None)
    mode = str(raw_mode).strip().lower()
    if mode not in ("hot", "ftw", "static"):
        mode = "hot"
    progression = ref_parse_progression(raw_progression)
    if mode == "hot":
        extra = ref_parse_bool(raw_dynamic, True)
    elif mode == "static":
        extra = ref_parse_pair(raw_pair)
    else:
        extra = None
    return (mode, progression, extra)


# --- read_data_from_file

def ref_read(path):
    if os.stat(path).st_size == 0:
        return None
    with open(path) as file:
        return json.load(file)


# --- the installer's insertion and removal

ENCODING = locale.getencoding()


def write_like_the_runtime(path, text):
    """Encoded whole before the file is opened: a failure leaves it untouched."""
    data = text.replace("\n", os.linesep).encode(ENCODING)
    with open(path, "wb") as file:
        file.write(data)


def ref_insert(following, path, block, anchor):
    """Prints what the operation prints; "An error occurred" stands for any failure."""
    try:
        with open(path) as file:
            lines = file.readlines()
        new_lines, found = [], False
        for i, line in enumerate(lines):
            new_lines.append(line)
            if anchor in line and not found:
                if following == 0 and line.endswith("\n"):
                    new_lines[-1] = line[:-1]
                if following and i + 1 < len(lines):
                    new_lines.extend(lines[i + 1 + k] for k in range(following))
                new_lines.append(block)
                found = True
        if not found:
            print(f"Target line '{anchor}' not found in file. Code not added.")
            return
        write_like_the_runtime(path, "".join(new_lines))
    except Exception:
        print("An error occurred: ")


def ref_remove(path, start_markers, opening, closing):
    with open(path) as file:
        lines = file.readlines()
    new_lines, in_block, count = [], False, 0
    for line in lines:
        if any(marker in line for marker in start_markers):
            in_block, count = True, 0
        if in_block:
            count += line.count(opening) - line.count(closing)
            if count <= 0:
                in_block = False
        else:
            new_lines.append(line)
    write_like_the_runtime(path, "".join(new_lines))


def printed(function, *args):
    with contextlib.redirect_stdout(io.StringIO()) as out:
        function(*args)
    return out.getvalue()


def check_insertion(installer, path, name, following, content, block, anchor):
    path.write_bytes(content)
    expected_out = printed(ref_insert, following, str(path), block, anchor)
    expected_bytes = path.read_bytes()
    path.write_bytes(content)
    out = printed(getattr(installer, name), str(path), block, anchor)
    if expected_out.startswith("An error occurred: "):
        assert out.startswith("An error occurred: ") and out.endswith("\n") and out.count("\n") == 1, out
    else:
        assert out == expected_out
    assert path.read_bytes() == expected_bytes
    if out:  # not written: every byte as it was
        assert path.read_bytes() == content


def check_removal(installer, path, name, opening, closing, content, start_markers):
    path.write_bytes(content)
    expected = outcome(ref_remove, str(path), start_markers, opening, closing)
    expected_bytes = path.read_bytes()
    path.write_bytes(content)
    got = outcome(getattr(installer, name), str(path), start_markers)
    assert_same_outcome(got, expected)
    assert path.read_bytes() == expected_bytes
    if got[0] == "raised":  # not written: every byte as it was
        assert path.read_bytes() == content
