"""Reading the saved form and normalising its payload into the settings triple."""
import json
import math

import pytest

DEFAULT = [1, 2, 3, 5, 8, 13, 21, 34]


# --- read_data_from_file ------------------------------------------------------

def test_empty_file_means_no_payload_yet(td, tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_bytes(b"")
    assert td.read_data_from_file(str(path)) is None


def test_payload_is_decoded_as_json(td, tmp_path):
    path = tmp_path / "form_data.txt"
    payload = {"td_mode": "ftw", "td_progression": [1, 2], "other": None}
    path.write_text(json.dumps(payload))
    assert td.read_data_from_file(str(path)) == payload


@pytest.mark.parametrize("content", [b"\n", b"   ", b'{"td_mode": ', b"not json"])
def test_content_that_is_not_json_raises_decode_error(td, tmp_path, content):
    path = tmp_path / "form_data.txt"
    path.write_bytes(content)
    with pytest.raises(json.JSONDecodeError):
        td.read_data_from_file(str(path))
    assert path.read_bytes() == content


def test_missing_file_raises_file_not_found(td, tmp_path):
    with pytest.raises(FileNotFoundError):
        td.read_data_from_file(str(tmp_path / "absent.txt"))


def test_file_is_closed_also_when_decoding_fails(td, tmp_path, monkeypatch):
    opened = []
    real_open = open

    def tracking_open(*args, **kwargs):
        opened.append(real_open(*args, **kwargs))
        return opened[-1]

    path = tmp_path / "form_data.txt"
    path.write_text("{broken")
    monkeypatch.setattr(td, "open", tracking_open, raising=False)
    with pytest.raises(json.JSONDecodeError):
        td.read_data_from_file(str(path))
    assert len(opened) == 1 and opened[0].closed


def test_a_folder_raises_an_os_error(td, tmp_path):
    with pytest.raises(OSError):
        td.read_data_from_file(str(tmp_path))


# --- process_data -------------------------------------------------------------

@pytest.mark.parametrize("payload, expected", [
    ({}, ("hot", DEFAULT, True)),
    ({"td_mode": " Static ", "td_static_pair": "3"}, ("static", DEFAULT, [3, 1])),
    ({"td_mode": "FTW", "td_dynamic": "no"}, ("ftw", DEFAULT, None)),
    ({"td_mode": "ftw", "td_static_pair": "2,3", "td_dynamic": math.nan}, ("ftw", DEFAULT, None)),
    ({"td_mode": "hot", "td_static_pair": [[[]]]}, ("hot", DEFAULT, True)),
    ({"td_mode": "hot", "unrelated": 1}, ("hot", DEFAULT, True)),
], ids=["empty", "static-padded", "ftw-ignores-dynamic", "ftw-ignores-nan", "hot-ignores-pair", "extra-keys"])
def test_payloads_give_settings(td, payload, expected):
    assert td.process_data(payload) == expected


@pytest.mark.parametrize("raw_mode", ["warm", 7, None, "", "   ", ["hot"]])
def test_unknown_modes_fall_back_to_hot(td, raw_mode):
    assert td.process_data({"td_mode": raw_mode})[0] == "hot"


@pytest.mark.parametrize("raw, expected", [
    ("", [1, 2]), (None, [1, 2]), ("2;2;5", [2, 1]), ("3,2,1", [3, 2]), ("0,3", [3, 1]),
    ("2.9, 3", [2, 3]), ("1 3", [1, 2]), ([3, 1], [3, 1]), ("1", [1, 2]), ("2", [2, 1]),
    (3, [3, 1]), (["2", " 3 ", "x"], [2, 3]), ("[2, 2, 2]", [2, 1]), ("{1: 2}", [1, 2]),
    (2.5, [2, 1]), ("10**10000", [1, 2]), (True, [1, 2]),
])
def test_static_pairs(td, raw, expected):
    mode, _, pair = td.process_data({"td_mode": "static", "td_static_pair": raw})
    assert (mode, pair) == ("static", expected)
    assert all(type(d) is int for d in pair)


@pytest.mark.parametrize("raw, expected", [
    ("OFF ", False), ("Yes", True), ("maybe", True), (0, False), (0.5, False), (2, True), (-1, True),
    (False, False), (True, True), ("", True), (None, True), (" n", False), ([0], True),
])
def test_auto_switch_flag_in_hot_mode(td, raw, expected):
    assert td.process_data({"td_mode": "hot", "td_dynamic": raw}) == ("hot", DEFAULT, expected)


@pytest.mark.parametrize("raw, error", [(math.nan, ValueError), (math.inf, OverflowError), (-math.inf, OverflowError)])
def test_non_finite_auto_switch_raises(td, raw, error):
    with pytest.raises(error):
        td.process_data({"td_dynamic": raw})


@pytest.mark.parametrize("raw, expected", [
    ("2,4,6", [2.0, 4.0, 6.0]), ("[1, 1, 2]", [1.0, 1.0, 2.0]), ("1;2;3", [1.0, 2.0, 3.0]),
    ("1; 2;; 3", [1.0, 2.0, 3.0]), ("5", [5.0]), ("0,-1", [0.0, -1.0]), ([3, "4"], [3.0, 4.0]),
    (7, [7.0]), ((1, True), [1.0, 1.0]), ("1e400", [math.inf]),
    ("1, x", DEFAULT), ("1 2 3", DEFAULT), ("[]", DEFAULT), ("None", DEFAULT), ("{1, 2}", DEFAULT),
    ("", DEFAULT), ([], DEFAULT), ({"a": 1}, DEFAULT), ("((((((((((((((((((((((((((((((", DEFAULT),
    ("[" * 500 + "]" * 500, DEFAULT),
])
def test_progressions(td, raw, expected):
    progression = td.process_data({"td_progression": raw})[1]
    assert progression == expected
    assert all(type(v) is (int if expected is DEFAULT else float) for v in progression)


def test_default_progression_is_a_fresh_list(td):
    first = td.process_data({})[1]
    first.append(99)
    assert td.process_data({})[1] == DEFAULT


def test_mode_is_read_from_the_text_form_of_the_value(td):
    class Loud:
        def __str__(self):
            return " FTW "

    assert td.process_data({"td_mode": Loud()})[0] == "ftw"


@pytest.mark.parametrize("payload, outcome", [
    (None, TypeError), (5, TypeError), (["td_mode"], TypeError), ("td_mode=hot", TypeError),
    (["unrelated"], ("hot", DEFAULT, True)), ("no keys here", ("hot", DEFAULT, True)),
])
def test_payloads_that_are_not_mappings(td, payload, outcome):
    if isinstance(outcome, type):
        with pytest.raises(outcome):
            td.process_data(payload)
    else:
        assert td.process_data(payload) == outcome


def test_a_value_whose_text_form_raises_propagates(td):
    class Broken:
        def __str__(self):
            raise RuntimeError("no text")

    with pytest.raises(RuntimeError, match="no text"):
        td.process_data({"td_mode": Broken()})


def test_keyboard_interrupt_is_not_absorbed(td):
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        td.process_data({"td_progression": [Interrupting()]})
