"""The dry run: the live run on the virtual table, its log, files and summary."""
import csv
import email
import json
import email.policy
import io
import random
import sys
import xml.etree.ElementTree as ElementTree

import pytest
import tessaro_odds
from PIL import Image

from testpaths import MODULES_DIR, ROOT, STANDIN_DIR

from tessaro_tools.dry_run import batch
from tessaro_tools.dry_run import main as dry_run
from tessaro_tools.dry_run import one_run
from tessaro_tools import stats
from tessaro_tools.settings import Settings
from virtual_table import Round, TableError, VirtualTable, Wheel
from virtual_time import VirtualClock


def run_cli(capsys, *args):
    code = dry_run.main(list(args))
    return code, capsys.readouterr().out


def logged(out):
    """The log's rows (spin, result, pair, stake, balance) as printed."""
    rows, in_log = [], False
    for line in out.splitlines():
        if line.split()[:1] == ["spin"]:
            in_log = True
        elif in_log and not line.strip():
            break
        elif in_log:
            spin, *rest = line.split()
            number = rest[0]
            rest = rest[2:] if rest[1].startswith("(") else rest[1:]
            rows.append((int(spin), int(number), rest[0], rest[1], float(rest[2])))
    return rows


def report_of(folder):
    with open(folder / "report.eml", "rb") as file:
        return email.message_from_binary_file(file, policy=email.policy.default)


# --- one run: the strategy's own accounts against the table's -------------------------

@pytest.mark.parametrize("settings, seed", [
    (Settings(), 1),
    (Settings(mode="ftw", progression=(1, 1, 2), goal=10), 2),
    (Settings(mode="static", static_pair=(2, 3), loss_limit=40), 3),
    (Settings(progression=(1, 2, 4, 8), goal=50), 4),            # stakes of a chip doubled: the double control
    (Settings(base_unit=0.1, balance=25.5, goal=3.3, loss_limit=25.5), 5),
    (Settings(table_max=3, loss_limit=100, goal=100), 6),        # the table's maximum ends the run
    (Settings(table_max=0.5), 7),                                # refused before the first bet
])
def test_the_strategy_and_the_table_keep_the_same_balance(td, monkeypatch, settings, seed):
    table = []

    def recording_table(*args, **kwargs):
        table.append(VirtualTable(*args, **kwargs))
        return table[-1]

    monkeypatch.setattr(one_run, "VirtualTable", recording_table)
    result = dry_run.play(td, settings, Wheel(seed), live_stats=True)
    played = result.played
    # Every spin from the first bet on was bet on, so the strategy's balance before
    # each bet is the table's account after the spin before.
    assert all(r.stakes for r in played)
    assert result.balances == [settings.balance] + [r.balance for r in played]
    assert result.spins == list(range(len(played))) + [len(played)]
    assert result.final_balance == (played[-1].balance if played else settings.balance)
    assert result.graph == (result.spins, result.balances)
    assert f"Final balance:    {result.final_balance:.2f} EUR" in result.report.get_content()
    assert result.outcome in tessaro_odds.LABELS
    for r in played:
        assert len(r.stakes) == 2 and len(set(r.stakes.values())) == 1
        assert r.stake <= settings.table_max
    if settings.progression == (1, 2, 4, 8):
        assert table[0].tally["click_at_double"] > 0
    if settings.table_max == 0.5:
        assert (result.outcome, played) == ("Tied", [])
    if settings.table_max == 3:
        assert result.outcome == "Table Limit" and played[-1].stake == 3


def test_pairs_follow_the_mode(td):
    def pairs(settings, seed=11):
        return [r.pair for r in dry_run.play(td, settings, Wheel(seed), live_stats=False).played]

    assert {tuple(p) for p in pairs(Settings(mode="static", static_pair=(3, 2)))} == {(3, 2)}
    fixed = pairs(Settings(auto_switch=False))
    assert len({tuple(p) for p in fixed}) == 1
    # ftw stakes first on the dozen of the latest result, when it has one.
    result = dry_run.play(td, Settings(mode="ftw"), Wheel(12), live_stats=False)
    rounds = result.rounds
    for before, r in zip(rounds, rounds[1:]):
        if r.stakes and before.result != 0:
            assert r.pair[0] == (before.result - 1) // 12 + 1


def test_play_leaves_the_module_as_it_found_it(td):
    before = td.time, td.datetime
    dry_run.play(td, Settings(), Wheel(1), live_stats=False)
    assert (td.time, td.datetime) == before


# --- the command: one run ------------------------------------------------------------

def test_a_seeded_run_is_reproduced_and_its_files_agree_with_its_log(capsys, tmp_path):
    code, first = run_cli(capsys, "--seed", "42", "--out", str(tmp_path))
    assert code == 0
    assert run_cli(capsys, "--seed", "42", "--out", str(tmp_path)) == (0, first)
    assert logged(run_cli(capsys, "--seed", "43", "--out", str(tmp_path / "other"))[1]) != logged(first)

    rows = logged(first)
    assert [r[0] for r in rows] == list(range(1, len(rows) + 1))
    final = rows[-1][4]
    outcome_line = next(line for line in first.splitlines() if line.startswith("Outcome:"))
    outcome = outcome_line.split(",")[0].removeprefix("Outcome: ")
    assert outcome in tessaro_odds.LABELS and f"balance {final:.2f}" in outcome_line

    report = report_of(tmp_path)
    assert report["To"] == one_run.TO_ADDR
    assert report["Subject"] == f"Tessaro Dozens: {outcome} at Virtual Casino, table Dozens 1"
    assert f"Final balance:    {final:.2f} EUR" in report.get_content()

    with open(tmp_path / "history.csv", newline="") as file:
        history = list(csv.DictReader(file))
    assert len(history) == 2                      # one row per run, kept
    assert (float(history[0]["balance"]), history[0]["outcome"]) == (final, outcome)
    assert history[0] == history[1]

    with open(tmp_path / "spins.csv", newline="") as file:
        spins = list(csv.DictReader(file))
    assert [(int(s["spin"]), int(s["result"]), float(s["balance"])) for s in spins] == \
        [(r[0], r[1], r[4]) for r in rows]


def test_the_chart_is_a_picture_of_the_run(capsys, tmp_path):
    code, _ = run_cli(capsys, "--seed", "5", "--out", str(tmp_path))
    assert code == 0
    with Image.open(tmp_path / "balance.png") as picture:
        picture.verify()
        assert picture.format == "PNG" and picture.size[0] > 600 and picture.size[1] > 300
    root = ElementTree.parse(tmp_path / "balance.svg").getroot()
    assert root.tag.endswith("svg")
    assert not list(tmp_path.glob("*.partial"))


def test_the_default_run_prints_the_form_defaults_and_where_the_files_are(capsys, tmp_path):
    code, out = run_cli(capsys, "--out", str(tmp_path))
    assert code == 0
    assert "mode hot, auto switch on; progression 1, 2, 3, 5, 8, 13, 21, 34" in out
    seed = out.splitlines()[0].rsplit(" ", 1)[1]
    assert f"Replay it with --seed {seed}." in out
    for name in ("balance.png", "report.eml", "history.csv"):
        assert str(tmp_path / name) in out


@pytest.mark.parametrize("args, message", [
    (["--static-pair", "2,2"], "two different dozens"),
    (["--static-pair", "1,4"], "two different dozens"),
    (["--mode", "ftw", "--static-pair", "1,2"], "--static-pair applies to --mode static"),
    (["--mode", "static", "--auto-switch", "no"], "--auto-switch applies to --mode hot"),
    (["--auto-switch", "maybe"], "neither yes nor no"),
    (["--loss-limit", "150"], "more than the balance"),
    (["--progression", "1,x,3"], "list of positive multipliers"),
    (["--progression", "1,0"], "list of positive multipliers"),
    (["--base-unit", "0.001"], "less than one cent"),
    (["--goal", "-5"], "not a positive amount"),
    (["--runs", "0"], "not at least 1"),
    (["--seed", "-1"], "negative"),
    (["--mode", "cold"], "invalid choice"),
])
def test_options_that_cannot_be_played_are_refused(capsys, tmp_path, args, message):
    with pytest.raises(SystemExit) as exit:
        dry_run.main([*args, "--out", str(tmp_path)])
    assert exit.value.code == 2
    assert message in capsys.readouterr().err
    assert not list(tmp_path.iterdir())


def test_static_pair_alone_means_static_mode(capsys, tmp_path):
    code, out = run_cli(capsys, "--static-pair", "3,2", "--seed", "1", "--out", str(tmp_path))
    assert code == 0 and "mode static, dozens 3 and 2" in out
    assert {r[2] for r in logged(out)} == {"3+2"}


def test_a_table_refusal_ends_the_command_with_a_clear_error(capsys, tmp_path, monkeypatch):
    class LaxerOnScreen(VirtualTable):
        def max_bets(self, casino, table):    # shows a higher maximum than the table enforces
            return [1e9] * 7

    monkeypatch.setattr(one_run, "VirtualTable", LaxerOnScreen)
    code = dry_run.main(["--seed", "1", "--table-max", "1", "--out", str(tmp_path)])
    err = capsys.readouterr().err
    assert code == 1
    assert "error: the run stopped at the virtual table: 2.00 on dozen" in err and "(seed 1)" in err


# --- the command: many runs ----------------------------------------------------------

def summary_counts(out):
    """Runs by outcome; an outcome has a row for each reason it stopped for."""
    counts = {}
    for line in out.splitlines():
        for outcome in tessaro_odds.LABELS:
            if line.startswith(outcome) and line[len(outcome):].split()[0].isdigit():
                counts[outcome] = counts.get(outcome, 0) + int(line[len(outcome):].split()[0])
    return counts


def test_many_runs_add_up_and_start_where_the_single_run_does(td, capsys, tmp_path):
    code, out = run_cli(capsys, "--runs", "60", "--seed", "9", "--goal", "10", "--out", str(tmp_path))
    assert code == 0
    counts = summary_counts(out)
    assert set(counts) == set(tessaro_odds.LABELS) and sum(counts.values()) == 60

    with open(tmp_path / "runs.csv", newline="") as file:
        runs = list(csv.DictReader(file))
    assert [int(r["run"]) for r in runs] == list(range(1, 61))
    assert {o: sum(r["outcome"] == o for r in runs) for o in tessaro_odds.LABELS} == counts
    mean = sum(float(r["final_balance"]) for r in runs) / 60
    assert f"mean final balance  {mean:.2f}" in out
    worst = max(float(r["drawdown"]) for r in runs)
    assert f"worst drawdown      {worst:.2f}" in out

    low, high = stats.wilson_interval(counts["Won"], 60)
    assert f"{low:.2%} to {high:.2%} (95% Wilson interval)" in out
    assert "module estimate" in out

    # The runs are played one after another on one table: the first is the single run.
    single = dry_run.play(td, Settings(goal=10), Wheel(9), live_stats=False)
    assert (runs[0]["outcome"], float(runs[0]["final_balance"])) == (single.outcome, single.final_balance)


def test_drawdown_is_the_largest_fall_from_a_high_point():
    def rounds(*balances):
        return [Round(i, 5, {1: 100, 2: 100}, 0, round(b * 100)) for i, b in enumerate(balances, 1)]

    def drawdown(*balances):
        result = one_run.RunResult("Won", balances[-1], "", rounds(*balances), [], [], None)
        return result.drawdown(100)

    assert drawdown(98, 101, 95, 99, 120) == 6      # from 101, not from the start
    assert drawdown(102, 104, 120) == 0
    assert drawdown(98, 97, 110, 60) == 50


@pytest.mark.parametrize("pairs, q, value", [
    ([(30, 2), (10, 1), (20, 1)], 0.05, 10),
    ([(30, 2), (10, 1), (20, 1)], 0.5, 20),
    ([(30, 2), (10, 1), (20, 1)], 0.95, 30),
    ([(5, 0.05), (7, 0.95)], 0.05, 5),            # exactly at the share, in binary fractions
    ([(5, 0.04), (7, 0.96)], 0.05, 7),
])
def test_quantile_of_a_weighted_distribution(pairs, q, value):
    assert stats.quantile(stats.weighted(pairs), q) == value


@pytest.mark.parametrize("successes, trials, interval", [
    (0, 10, (0.0, 0.2775)),
    (10, 10, (0.7225, 1.0)),
    (7, 10, (0.3968, 0.8922)),
    (500, 1000, (0.4691, 0.5309)),
])
def test_goal_rate_interval(successes, trials, interval):
    assert stats.wilson_interval(successes, trials) == pytest.approx(interval, abs=5e-5)


def test_interrupted_runs_are_still_summarised(capsys, tmp_path, monkeypatch):
    real_play, played = one_run.play, []

    def play_then_interrupt(*args, **kwargs):
        if len(played) == 4:
            raise KeyboardInterrupt
        played.append(real_play(*args, **kwargs))
        return played[-1]

    monkeypatch.setattr(batch, "play", play_then_interrupt)
    code, out = run_cli(capsys, "--runs", "100", "--seed", "1", "--jobs", "1", "--out", str(tmp_path))
    assert code == 130
    assert "interrupted: 4 of 100 runs played" in out
    assert sum(summary_counts(out).values()) == 4


# --- the virtual table's rules -------------------------------------------------------

CASINO, TABLE = "Virtual Casino", "Dozens 1"


def fresh_table(**kwargs):
    values = dict(balance=10, table_max=5) | kwargs
    return VirtualTable(Wheel(1), clock=VirtualClock(), **values)


def place(table, chip, *dozens):
    table.click_at_base_unit(CASINO, TABLE, "EUR", chip, table.balance, 10, "v")
    for dozen in dozens:
        table.click_on_twelve(CASINO, TABLE, dozen)


@pytest.mark.parametrize("misplay, message", [
    (lambda t: (t.bet_time_closed(CASINO, TABLE), place(t, 1, 1)), "after betting time closed"),
    (lambda t: place(t, 5, 1, 1), "over the table maximum"),
    (lambda t: place(t, 5, 1, 2, 3), "more than the account"),
    (lambda t: (place(t, 1, 1, 2, 3), t.click_at_double(CASINO, TABLE, 10, "v"),
                t.click_at_double(CASINO, TABLE, 10, "v")), "more than the account"),
    (lambda t: place(t, 0.3, 1), "no chip of 0.3"),
    (lambda t: t.click_on_twelve(CASINO, TABLE, 1), "before any chip was selected"),
    (lambda t: place(t, 1, 4), "no dozen 4"),
])
def test_the_table_refuses_what_a_real_table_would(misplay, message):
    with pytest.raises(TableError, match=message):
        misplay(fresh_table())


def test_a_round_pays_the_winning_dozen_and_the_board_moves_on():
    table = fresh_table(balance=100, table_max=50)
    board = list(table.board)
    place(table, 2, 1, 2, 3)                            # 6 on the table, one of them wins unless 0
    table.click_at_double(CASINO, TABLE, 100, "v")      # 4 on each dozen
    table.bet_time_closed(CASINO, TABLE)
    table.can_I_bet(CASINO, TABLE)
    spun = table.rounds[-1]
    assert spun.stakes == {1: 400, 2: 400, 3: 400}
    assert table.balance == (88 + 12 if spun.result else 88)
    assert [table.result_check(CASINO, TABLE, p) for p in range(1, 14)] == [spun.result, *board[:12]]
    with pytest.raises(ValueError):
        table.result_check(CASINO, TABLE, 14)


def test_the_dry_run_runs_as_a_script(fresh_python, tmp_path):
    done = fresh_python(f"import runpy, sys; sys.argv = ['dry_run', '--seed', '3', '--out', {str(tmp_path)!r}]; "
                        f"runpy.run_module('tessaro_tools.dry_run', run_name='__main__')", path=[STANDIN_DIR])
    assert done.returncode == 0, done.stderr
    assert "Outcome:" in done.stdout and (tmp_path / "balance.png").exists()


# --- the real reason of each stop, the exact odds, recorded results --------------------

@pytest.mark.parametrize("options, reason, outcome", [
    (["--seed", "3"], "goal", "Won"),
    (["--table-max", "0.5"], "table_max_stop", "Tied"),          # refused before the first bet
    (["--loss-limit", "1"], "loss_limit_stop", "Tied"),
    (["--table-max", "2", "--replay", "LOSSES"], "table_max_stop", "Table Limit"),
    (["--loss-limit", "5", "--replay", "LOSSES"], "loss_limit_stop", "Table Limit"),
    # Two losses end exactly on the floor 36.74 - 10, which is not past it.
    (["--balance", "36.74", "--loss-limit", "10", "--progression", "1,4", "--replay", "LOSSES"], "loss_limit_stop",
     "Table Limit"),
    (["--goal", "0.001", "--loss-limit", "1"], "loss_limit_stop", "Won"),   # at the goal, yet refused first
    (["--goal", "0.001"], "goal", "Won"),                                    # at the goal before any bet
])
def test_a_run_names_why_it_stopped_next_to_the_recorded_label(capsys, tmp_path, options, reason, outcome):
    losses = tmp_path / "losses.txt"
    losses.write_text("\n".join(["0"] * 40))   # the zero loses every bet
    options = [str(losses) if o == "LOSSES" else o for o in options]
    code, out = run_cli(capsys, *options, "--out", str(tmp_path))
    assert code == 0
    assert f"Stopped: {stats.WAYS[reason]} (recorded as {outcome})" in out
    assert "exact goal chance" in out and "exact expectation" in out


def test_settings_the_solver_refuses_say_why_beside_the_run(capsys, tmp_path):
    code, out = run_cli(capsys, "--base-unit", "0.01", "--goal", "1000", "--seed", "2", "--out", str(tmp_path))
    assert code == 0 and "Outcome:" in out
    assert "exact odds          not solved: the state space of these settings" in out


def test_many_runs_show_the_exact_odds_beside_the_sample(capsys, tmp_path):
    import tessaro_odds

    code, out = run_cli(capsys, "--runs", "30", "--seed", "4", "--goal", "10", "--out", str(tmp_path))
    odds = tessaro_odds.exact_odds(1, 100, 10, 100)
    assert code == 0
    assert f"exact goal chance   {odds['goal']:.2%}" in out
    assert f"final balance {odds['mean_final_balance']:.2f}" in out and f"{odds['mean_spins']:.1f} spins" in out
    assert f"Won{'':<9}" in out and stats.WAYS["goal"] in out
    with open(tmp_path / "runs.csv", newline="") as file:
        assert {r["stopped_by"] for r in csv.DictReader(file)} <= set(tessaro_odds.STOPS)


def text(number):
    return "00" if number == 37 else str(number)


@pytest.mark.parametrize("wheel, write", [
    ("single-zero", lambda results: "\n".join(map(text, results)) + "\n"),
    ("single-zero", lambda results: "spin,result\n" + "".join(f"{i},{text(r)}\n" for i, r in enumerate(results, 1))),
    ("single-zero", lambda results: " ".join(map(text, results))),           # one line, no separator at the end
    ("single-zero", lambda results: "\n".join(",".join(map(text, results[i:i + 10])) + ";"
                                              for i in range(0, len(results), 10))),
    # A spreadsheet's semicolons and CRLF, comment lines, no line end after the last row.
    ("single-zero", lambda results: "# exported\r\nspin;result;note\r\n"
                                    + "\r\n".join(f"{i};{text(r)};x" for i, r in enumerate(results, 1))),
    ("single-zero", lambda results: '"Spin"\t"Result"\n' + "".join(f"{i}\t{text(r)}\n" for i, r in enumerate(results))),
    ("double-zero", lambda results: "# a double-zero table\n" + "\n".join(map(text, results))),
    ("double-zero", lambda results: "result;spin\n" + "\n".join(f"{text(r)};{i}" for i, r in enumerate(results))),
])
def test_replayed_results_are_the_spins_the_run_plays(capsys, tmp_path, wheel, write):
    generator = random.Random(8)
    results = [generator.randint(0, 37 if wheel == "double-zero" else 36) for _ in range(3000)]
    (tmp_path / "spins").write_text(write(results), newline="")
    code, _ = run_cli(capsys, "--replay", str(tmp_path / "spins"), "--wheel", wheel, "--out", str(tmp_path))
    assert code == 0
    with open(tmp_path / "spins.csv", newline="") as file:
        played = [37 if row["result"] == "00" else int(row["result"]) for row in csv.DictReader(file)]
    # The board's 13 and the two read at start-up come first, then one result a spin.
    assert played == results[15:15 + len(played)]


def test_the_double_zero_is_in_no_dozen_and_loses_every_bet(td, capsys, tmp_path, monkeypatch):
    results = [5] * 15 + [37, 37, 0, 37]     # the table shows 00 as 37
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO("\n".join(map(text, results)).encode())))
    code, out = run_cli(capsys, "--replay", "-", "--wheel", "double-zero", "--out", str(tmp_path))
    rows = [line.split() for line in out.splitlines() if line.split()[:1] in (["1"], ["2"], ["3"], ["4"])]
    assert code == 1 and "replaying standard input" in out
    # The ladder's first four stakes on each dozen, each one lost: 00 counts in no dozen, as 0 does.
    assert [(r[1], r[3], r[4]) for r in rows] == [("00", "1.00", "98.00"), ("00", "2.00", "94.00"),
                                                  ("0", "3.00", "88.00"), ("00", "5.00", "78.00")]
    seeded = dry_run.play(td, Settings(wheel="double-zero"), Wheel(3, "double-zero"), live_stats=False)
    assert 37 in [r.result for r in seeded.rounds] and all(r.payout == 0 for r in seeded.rounds if r.result == 37)


def test_a_replay_that_runs_out_keeps_what_it_played(capsys, tmp_path):
    (tmp_path / "report.eml").write_text("an older run's report")
    (tmp_path / "short.txt").write_text("\n".join(["5", "30"] * 15))   # 13 on the board, 2 at start-up, 15 bets
    code, out = run_cli(capsys, "--replay", str(tmp_path / "short.txt"), "--out", str(tmp_path))
    assert code == 1 and "ran out after 30 results, before the run ended: nothing was stored or sent" in out
    assert [row[0] for row in logged(out)] == list(range(1, 16))
    with open(tmp_path / "spins.csv", newline="") as file:
        assert [float(row["balance"]) for row in csv.DictReader(file)] == [row[4] for row in logged(out)]
    assert (tmp_path / "balance.png").exists() and not (tmp_path / "report.eml").exists()
    assert not (tmp_path / "history.csv").exists()

    (tmp_path / "shorter.txt").write_text("5\n7\n30\n")
    code, out = run_cli(capsys, "--replay", str(tmp_path / "shorter.txt"), "--out", str(tmp_path))
    assert code == 1 and "ran out after 3 results, before the run ended" in out and not logged(out)

    (tmp_path / "long.txt").write_text("\n".join(["8"] * 14 + ["5"] * 30))   # two runs' worth, then the end
    code, out = run_cli(capsys, "--replay", str(tmp_path / "long.txt"), "--runs", "5", "--out", str(tmp_path))
    assert code == 1 and "during run 2; 1 of 5 runs played, summarised below" in out
    assert sum(summary_counts(out).values()) == 1


@pytest.mark.parametrize("text, message", [
    ("5\n37\n", "line 2: '37' is not a result 0 to 36"),
    ("5\nseven\n", "is not a result"),
    ("5\n\u00b2\n", "line 2: '\u00b2' is not a result"),        # digits int() does not read,
    ("5\n\u0661\u0662\n", "is not a result"),                  # or reads in another script
    ("spin,number\n1,5\n", "needs a 'result' column"),
    ("\n\n", "holds no results"),
    ("5;7;" + "9" * 100 + ";3", "line 1: '" + "9" * 40 + "'... is not a result"),   # quoted, cut to 40
    ("\ufeff1\n2\n\x00\n", "line 3: '\\x00' is not a result"),
    ("5\n00\n", "line 2: '00' is the double zero, which a single-zero wheel does not have"),
    ("5\n007\n", "line 2: '007' is not a result 0 to 36"),
    ("# spins\nspin,result\n1,5\n2,\n3,7\n", "line 4: the result cell is empty"),
    ("spin,result\n1,5\n2\n", "line 3: the result cell is empty"),
    ("spin;number\n1;5\n", "needs a 'result' column (found 'spin', 'number')"),
    ("#\n# nothing but comments\n", "holds no results"),
])
def test_a_bad_replay_file_is_refused(capsys, tmp_path, text, message):
    (tmp_path / "bad.txt").write_text(text)
    assert dry_run.main(["--replay", str(tmp_path / "bad.txt"), "--out", str(tmp_path)]) == 1
    assert message in capsys.readouterr().err


def test_the_progress_bar_shows_the_goal_rate_on_a_terminal_only(capsys, tmp_path, monkeypatch):
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    for term in ("xterm", "dumb"):
        terminal = Terminal()
        monkeypatch.setattr(sys, "stderr", terminal)
        monkeypatch.setenv("TERM", term)
        run_cli(capsys, "--runs", "12", "--seed", "5", "--out", str(tmp_path))
        assert "12/12" in terminal.getvalue() and "goal reached in" in terminal.getvalue()
        assert " left" in terminal.getvalue() and "runs/s" in terminal.getvalue()
        assert ("\x1b" in terminal.getvalue()) == (term != "dumb")   # a dumb terminal takes no escape codes
    monkeypatch.undo()
    dry_run.main(["--runs", "12", "--seed", "5", "--out", str(tmp_path)])
    assert "goal reached in" not in capsys.readouterr().err


def test_each_run_of_a_batch_has_a_seed_that_plays_it_again(capsys, tmp_path):
    code, _ = run_cli(capsys, "--runs", "6", "--seed", "21", "--out", str(tmp_path / "batch"))
    assert code == 0
    with open(tmp_path / "batch" / "runs.csv", newline="") as file:
        runs = list(csv.DictReader(file))
    assert runs[0]["seed"] == "21" and len({r["seed"] for r in runs}) == 6
    fifth = runs[4]
    for args in (["--seed", "21", "--replay-run", "5"], ["--seed", fifth["seed"]]):
        code, out = run_cli(capsys, *args, "--out", str(tmp_path / "again"))
        outcome = next(line for line in out.splitlines() if line.startswith("Outcome:"))
        assert code == 0
        assert outcome.startswith(f"Outcome: {fifth['outcome']}, balance {fifth['final_balance']} ")
        assert f"after {fifth['spins']} spins" in outcome


SINGLE_RUN_FILES = {"balance.png", "balance.svg", "spins.csv", "report.eml", "history.csv"}
BATCH_FILES = {"runs.png", "runs.svg", "runs.csv"}


def test_a_batch_and_a_single_run_leave_no_file_of_the_other(capsys, tmp_path):
    (tmp_path / "notes.txt").write_text("the player's own")
    (tmp_path / "runs-2026.csv").write_text("an older batch, kept under its own name")
    assert run_cli(capsys, "--seed", "2", "--out", str(tmp_path))[0] == 0
    assert {p.name for p in tmp_path.iterdir()} == SINGLE_RUN_FILES | {"notes.txt", "runs-2026.csv"}
    code, out = run_cli(capsys, "--runs", "20", "--seed", "2", "--out", str(tmp_path))
    assert code == 0 and f"Chart:   {tmp_path / 'runs.png'}" in out
    assert {p.name for p in tmp_path.iterdir()} == BATCH_FILES | {"notes.txt", "runs-2026.csv"}
    with Image.open(tmp_path / "runs.png") as picture:
        assert picture.size[0] > 1200
    assert "5% worst final balance" in out and "lowest balance, median" in out
    assert run_cli(capsys, "--seed", "2", "--out", str(tmp_path))[0] == 0
    assert {p.name for p in tmp_path.iterdir()} == SINGLE_RUN_FILES | {"notes.txt", "runs-2026.csv"}


def test_the_json_summary_is_the_printed_one(capsys, tmp_path):
    code, out = run_cli(capsys, "--seed", "42", "--json", "--out", str(tmp_path))
    document = json.loads(out)
    printed = run_cli(capsys, "--seed", "42", "--out", str(tmp_path))[1]
    quiet = run_cli(capsys, "--seed", "42", "--quiet", "--out", str(tmp_path))[1]
    outcome = next(line for line in printed.splitlines() if line.startswith("Outcome:"))
    assert code == 0 and document["settings"]["progression"] == list(tessaro_odds.DEFAULT_PROGRESSION)
    assert outcome == (f"Outcome: {document['outcome']}, balance {document['final_balance']:.2f} "
                       f"({document['final_balance'] - 100:+.2f}) after {document['spins']} spins and "
                       f"{document['bets']} bets, {document['duration']} at the table")
    assert [int(row["spin"]) for row in document["log"]] == [row[0] for row in logged(printed)]
    # --quiet: the same lines, less the log.
    assert not logged(quiet) and outcome in quiet.splitlines()

    code, out = run_cli(capsys, "--runs", "30", "--seed", "4", "--json", "--out", str(tmp_path))
    batch = json.loads(out)
    assert code == 0 and batch["runs"] == 30
    assert sum(n for reasons in batch["outcomes"].values() for n in reasons.values()) == 30
    assert 0 < batch["module_estimate"] < 1
    assert batch["exact"]["goal"] == tessaro_odds.exact_odds(1, 100, 20, 100)["goal"]
    assert set(batch["risk"]) == {"exact", "sampled"} and batch["risk"]["exact"]["loss_per_hour"] > 0


def test_a_batch_gives_the_same_figures_on_any_number_of_processes(capsys, tmp_path):
    summaries = []
    for jobs in ("1", "3"):
        code, out = run_cli(capsys, "--runs", "40", "--seed", "7", "--jobs", jobs, "--json",
                            "--out", str(tmp_path / jobs))
        document = json.loads(out)
        del document["files"], document["module_estimate"]    # where it wrote; the simpler model's own draw
        assert code == 0
        summaries.append((document, (tmp_path / jobs / "runs.csv").read_bytes()))
    assert summaries[0] == summaries[1]
