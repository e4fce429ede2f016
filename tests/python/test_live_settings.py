"""Where the live run takes its settings from: the saved form under APPDATA, or `number`."""
import functools
import json

import pytest

import live_run_call

play = functools.partial(live_run_call.play, max_loss=3)


def first_bet(host):
    """(dozens of the first bet, its stake per dozen)."""
    dozens = [c.args[2] for c in host.calls_to("click_on_twelve")][:2]
    return dozens, host.calls_to("find_best_combination")[0].args[3]


@pytest.fixture
def form_file(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return tmp_path / "Korvane_Roulette" / "form_data.txt"


@pytest.fixture
def table(host):
    """A table with no history to warm up from and a first result of 17 (dozen 2)."""
    host.script("bet_time_closed", False, False)
    host.script("result_check", 17)
    return host


def save_form(path, payload):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(payload))


def test_saved_form_gives_the_settings_and_is_emptied(td, table, clock, form_file):
    save_form(form_file, {"td_mode": "static", "td_progression": "3,5", "td_static_pair": "2,3"})
    play(td, 0, max_loss=10)
    assert first_bet(table) == ([2, 3], 3.0)
    assert form_file.read_bytes() == b""


@pytest.mark.parametrize("zero", [0, 0.0, False])
def test_any_number_equal_to_zero_reads_the_form(td, table, clock, form_file, zero):
    save_form(form_file, {"td_mode": "ftw"})
    play(td, zero)
    assert form_file.stat().st_size == 0


def test_an_empty_form_is_read_again_until_the_host_writes_it(td, table, clock, form_file, monkeypatch):
    form_file.parent.mkdir(parents=True)
    form_file.write_bytes(b"")
    real_read = td.read_data_from_file
    reads = []

    def host_writes_on_the_third_read(path):
        reads.append(path)
        if len(reads) == 3:
            save_form(form_file, {"td_mode": "static", "td_static_pair": [3, 2]})
        return real_read(path)

    monkeypatch.setattr(td, "read_data_from_file", host_writes_on_the_third_read)
    play(td, 0)
    assert reads == [str(form_file)] * 3
    assert first_bet(table)[0] == [3, 2]
    assert json.loads(form_file.read_text()) == {"td_mode": "static", "td_static_pair": [3, 2]}


def test_the_folder_is_created_but_a_missing_form_is_not(td, table, clock, form_file):
    with pytest.raises(FileNotFoundError):
        play(td, 0)
    assert form_file.parent.is_dir() and not form_file.exists()
    assert table.calls == []


@pytest.mark.parametrize("content, error", [(b"{", json.JSONDecodeError), (b'"td_mode"', TypeError)])
def test_an_unusable_form_ends_the_run_before_the_host_is_asked(td, table, clock, form_file, content, error):
    form_file.parent.mkdir(parents=True)
    form_file.write_bytes(content)
    with pytest.raises(error):
        play(td, 0)
    assert table.calls == []


def test_without_appdata_the_path_cannot_be_made(td, table, clock, monkeypatch):
    monkeypatch.delenv("APPDATA", raising=False)
    with pytest.raises(TypeError):
        play(td, 0)
    assert table.calls == []


@pytest.mark.parametrize("answer, error", [(("hot", [1]), ValueError), (("hot", [1], True, 4), ValueError),
                                           (None, TypeError)])
def test_process_data_must_give_three_values(td, table, clock, form_file, monkeypatch, answer, error):
    save_form(form_file, {})
    monkeypatch.setattr(td, "process_data", lambda data: answer)
    with pytest.raises(error):
        play(td, 0)


@pytest.mark.parametrize("number, dozens, stake", [
    (["FTW ", [1, 1, 2]], [1, 3], 1.0),             # no history yet: ftw starts from 1 and 3
    (["hot"], [1, 3], 1.0),
    (["hot", ["x"]], [1, 3], 1.0),                  # failed conversion: integer default ladder
    (["hot", [], "On"], [1, 3], 1.0),               # empty progression: ladder from 1
    (["hot", (4, "2.5")], [1, 3], 4.0),
    (("static", [2], [2, 2]), [2, 1], 2.0),         # repaired before the first bet
    (["static", [1], ["3", 7, 1]], [3, 1], 1.0),
    (["static", [1], 3.9], [3, 1], 1.0),
    (["static", [1], None], [1, 3], 1.0),
    (["anything", [1]], [1, 3], 1.0),
    ("ftw", [1, 3], 1.0),                           # a text: mode hot, default ladder
])
def test_settings_from_number(td, table, clock, number, dozens, stake):
    play(td, number, max_loss=10)
    assert first_bet(table) == (dozens, stake)


@pytest.mark.parametrize("number, error", [(5, TypeError), ({"mode": "hot", 1: [2]}, None), ({3: 1, 4: 1}, KeyError)])
def test_number_without_a_length_or_items(td, table, clock, number, error):
    if error is None:
        play(td, number, max_loss=10)  # a mapping with a key 1 is indexed like a sequence
        assert first_bet(table) == ([1, 3], 2.0)
    else:
        with pytest.raises(error):
            play(td, number)
        assert table.calls == []


@pytest.mark.parametrize("extra, first_pair", [
    (1, [2, 1]), (0, [1, 3]), (1.0, [1, 3]), ("yes", [2, 1]), (" Y ", [2, 1]), (False, [1, 3]), ([0], [2, 1]),
])
def test_auto_switch_values(td, host, clock, extra, first_pair):
    # With auto switch the second pass follows the history (17 came: dozen 2 first).
    host.script("bet_time_closed", False, False)
    host.script("result_check", 17, 5)
    play(td, ["hot", [1], extra], goal=50, max_loss=10)
    assert [c.args[2] for c in host.calls_to("click_on_twelve")][2:4] == first_pair


@pytest.mark.parametrize("mode", ["bogus", None, 7, " Hott"])
@pytest.mark.parametrize("extra", [False, 0, "off"])
def test_an_unknown_mode_switches_pairs_whatever_the_third_entry(td, host, clock, mode, extra):
    host.script("bet_time_closed", False, False)
    host.script("result_check", 17, 5)
    play(td, [mode, [1], extra], goal=50, max_loss=10)
    assert [c.args[2] for c in host.calls_to("click_on_twelve")][2:4] == [2, 1]


INTERRUPTED_WAIT = """
    import os, signal, sys, json
    import host_table, virtual_time, Tessaro_Dozens as td

    def interrupt(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, interrupt)
    table = host_table.use(host_table.ScriptedTable())
    td.time = virtual_time.VirtualClock()
    {setup}
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    try:
        td.Tessaro_Dozens_Strategy("C", "T", "USD", 1, 100, 1, 3, {number}, "to", "v", False)
    except KeyboardInterrupt:
        stored = [c.name for c in table.calls if c.name in ("save_balance", "save_data", "send_email")]
        print("interrupted", stored)
"""


@pytest.mark.parametrize("setup, number", [
    # An empty form: each re-read is only a file status query, no Python code runs.
    ("os.makedirs(os.path.join(os.environ['APPDATA'], 'Korvane_Roulette'), exist_ok=True)\n"
     "    open(os.path.join(os.environ['APPDATA'], 'Korvane_Roulette', 'form_data.txt'), 'w').close()", "0"),
    # A table that stays not ready, asked through a C function.
    ("import Spinwright\n    Spinwright.is_light = {}.get", "['hot']"),
], ids=["form-wait", "light-wait"])
def test_busy_waits_give_way_to_a_keyboard_interrupt(fresh_python, standin_dir, tmp_path, setup, number):
    code = INTERRUPTED_WAIT.format(setup=setup, number=number)
    result = fresh_python(code, path=[standin_dir], env={"APPDATA": str(tmp_path)})
    assert result.stdout.strip() == "interrupted []", result.stderr
