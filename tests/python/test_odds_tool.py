"""tools/odds: the exact table, its JSON form and the sweep's pictures."""
import collections
import csv
import itertools
import json
import re
import statistics
import sys
import xml.etree.ElementTree as ElementTree

import pytest
from PIL import Image

from testpaths import ROOT

from tessaro_tools import stats
from tessaro_tools.exact import solve
from tessaro_tools.odds import main as odds
from tessaro_tools.odds.best import KINDS
import tessaro_odds


def run(capsys, *args):
    code = odds.main(list(args))
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def test_the_table_shows_the_exact_figures_of_the_options(capsys):
    code, out, _ = run(capsys, "--base-unit", "0.5", "--goal", "10", "--loss-limit", "50", "--table-max", "20")
    exact = tessaro_odds.exact_odds(0.5, 100, 10, 50, 20)
    assert code == 0
    for key, text in stats.WAYS.items():
        assert f"{text:<40} {exact[key]:>8.2%}" in out
    assert f"expected final balance  {exact['mean_final_balance']:.2f}" in out
    assert f"states solved           {exact['states']}" in out


def test_json_is_the_exact_odds_dict_with_the_best_possible(capsys):
    code, out, _ = run(capsys, "--progression", "1,2,3", "--json")
    assert code == 0
    document = json.loads(out)
    best = document.pop("best")
    assert document.pop("wheel") == "single-zero"
    assert document.pop("settings") == {"mode": "hot", "progression": [1, 2, 3], "auto_switch": True,
                                        "static_pair": [1, 3], "base_unit": 1, "balance": 100, "goal": 20,
                                        "loss_limit": 100, "table_max": 500, "wheel": "single-zero"}
    assert document.pop("options") == {"simulate": None, "seed": None, "compare": None, "best": None,
                                       "sweep": False, "grid": None, "best_progression": None}
    expected = json.loads(json.dumps(tessaro_odds.exact_odds(1, 100, 20, 100, 500, (1, 2, 3))))
    assert document == expected
    solved = dict(tessaro_odds.best_possible(100, 20, 100, chip=1.0, table_max=500))
    del solved["policy"]
    assert best == json.loads(json.dumps({**solved, "chip": 1.0}))


def test_the_monte_carlo_rows_stand_beside_the_exact_row(capsys):
    code, out, _ = run(capsys, "--simulate", "2000")
    assert code == 0
    lines = out.splitlines()
    header = next(i for i, line in enumerate(lines) if line.startswith("mode") and "95% Wilson interval" in line)
    assert [line.split()[0] for line in lines[header + 1:header + 5]] == ["hot", "ftw", "static", "exact"]
    # The sampled risk column is the options' mode's one call, every row filled.
    sim = tessaro_odds.simulate(1, 100, 20, 100, runs=2000, seed=1)
    missed = [b for b, n in sim["final_balance"] for _ in range(n) if round(b * 100) < 12000]
    sampled = risk_cells(out, column=1)
    assert "-" not in sampled.values()
    assert sampled["mean loss when the goal is missed"] == f"{100 - sum(missed) / len(missed):.2f}"
    assert sampled["expected money staked"] == f"{sim['mean_staked']:.2f}"
    assert sampled["5% worst final balance"] == f"{lowest_with_share(sim['final_balance'], 0.05):.2f}"


def test_chunks_of_the_monte_carlo_merge_into_one_result_of_all_their_runs():
    from tessaro_tools.odds import simulation

    parts = [tessaro_odds.simulate(1, 100, 20, 60, table_max=5, runs=runs, seed=seed)
             for runs, seed in ((300, 1), (200, 2))]
    merged = simulation.merge(parts)
    finals = [b for part in parts for b, n in part["final_balance"] for _ in range(n)]
    assert set(merged) == set(parts[0]) and merged["runs"] == 500
    assert merged["final_balance"] == sorted(collections.Counter(finals).items())
    assert merged["mean_final_balance"] == pytest.approx(statistics.fmean(finals))
    assert merged["final_balance_sd"] == pytest.approx(statistics.pstdev(finals))
    assert merged["labels"] == {label: parts[0]["labels"][label] + parts[1]["labels"][label]
                                for label in tessaro_odds.LABELS}       # the labels no run got too
    assert sum(n for labels in merged["recorded_as"].values() for n in labels.values()) == 500


def test_settings_over_the_state_cap_are_an_error_not_a_hang(capsys):
    code, _, err = run(capsys, "--base-unit", "0.01", "--balance", "10000", "--goal", "1000")
    assert code == 1 and "over the limit" in err


def test_the_sweep_writes_both_heatmaps_and_its_table(capsys, tmp_path):
    code, out, _ = run(capsys, "--sweep", "--grid", "3", "--out", str(tmp_path))
    assert code == 0 and "Solved 9 of 9 settings exactly" in out
    with open(tmp_path / "sweep.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    assert len(rows) == 9
    # Three values over the fixed range: half to twice the base unit, a quarter to four times the goal.
    assert sorted({float(r["base_unit"]) for r in rows}) == [0.5, 1.25, 2.0]
    assert sorted({float(r["goal"]) for r in rows}) == [5, 42.5, 80]
    cell = next(r for r in rows if float(r["base_unit"]) == 1.25 and float(r["goal"]) == 5)
    assert float(cell["goal_probability"]) == pytest.approx(tessaro_odds.exact_odds(1.25, 100, 5, 100)["goal"])
    best = tessaro_odds.best_possible(100, 5, 100, chip=1.25)["goal"]
    assert float(cell["share_of_best"]) == pytest.approx(float(cell["goal_probability"]) / best)
    with Image.open(tmp_path / "sweep.png") as image:
        assert image.size[0] >= 1600 and image.size[0] > image.size[1] > 100
    assert ElementTree.parse(tmp_path / "sweep.svg").getroot().tag.endswith("svg")


def test_the_monte_carlo_stands_alone_when_the_exact_solve_is_refused(capsys):
    code, out, _ = run(capsys, "--balance", "2000", "--goal", "2000", "--base-unit", "0.05", "--simulate", "300")
    assert code == 0
    assert "exact odds not solved: the state space" in out and "the Monte Carlo stands alone" in out
    assert [line.split()[0] for line in out.splitlines() if line.split()[:1] in (["hot"], ["ftw"], ["static"])] == \
        ["hot", "ftw", "static"]


def test_ctrl_c_during_the_monte_carlo_prints_what_was_played(capsys, monkeypatch):
    from tessaro_tools.odds import simulation as odds_simulation

    real, calls = tessaro_odds.simulate, []

    def interrupted_on_the_third_chunk(*args, **kwargs):
        calls.append(kwargs["runs"])
        if len(calls) == 3:
            raise KeyboardInterrupt
        return real(*args, **kwargs)

    monkeypatch.setattr(odds_simulation, "CHUNK_RUNS", 500)
    monkeypatch.setattr(tessaro_odds, "simulate", interrupted_on_the_third_chunk)
    code, out, _ = run(capsys, "--simulate", "1000")
    assert code == 130
    assert "interrupted: hot 1000 of 1000 runs per mode played" in out
    hot = next(line for line in out.splitlines() if line.startswith("hot "))
    assert "%" in hot and not any(line.startswith("ftw ") for line in out.splitlines())


CHANCES = {"goal", "loss_limit_stop", "table_max_stop", "lost", "Won", "Lost", "Tied", "Table Limit",
           "goal_probability", "flat_goal_probability", "share_of_best", "host_estimate", "goal_interval"}


def chances_in(document):
    """Every number held under a key that names a chance, at any depth; the Monte Carlo's counts left out."""
    if isinstance(document, dict):
        for key, value in document.items():
            if key == "simulated":
                yield from (c for sim in value.values() for c in sim["goal_interval"])
            elif key in ("settings", "options"):
                continue
            elif key == "sweep":        # its goal is an amount
                yield from (row[k] for row in value for k in row if k in CHANCES - {"goal"})
            elif key in CHANCES and not isinstance(value, (dict, list)):
                yield value
            else:
                yield from chances_in(value)
    elif isinstance(document, list):
        for value in document:
            yield from chances_in(value)


def test_json_holds_every_part_asked_for(capsys, tmp_path):
    code, out, _ = run(capsys, "--json", "--simulate", "500", "--compare", "flat", "--sweep", "--grid", "2",
                       "--best", "1,2", "--out", str(tmp_path))
    document = json.loads(out)
    assert code == 0
    chances = list(chances_in(document))
    assert len(chances) > 30 and all(0 <= c <= 1 for c in chances if c is not None)
    assert document["settings"]["goal"] == 20 and document["options"]["best"] == [1, 2]
    assert document["goal"] == pytest.approx(tessaro_odds.exact_odds(1, 100, 20, 100)["goal"])
    assert set(document["simulated"]) == {"hot", "ftw", "static"}
    assert document["simulated"]["ftw"]["runs"] == 500
    assert document["flat"]["goal"] == pytest.approx(tessaro_odds.exact_odds(1, 100, 20, 100, 500, (1,))["goal"])
    assert len(document["sweep"]) == 4 and {"base_unit", "goal", "goal_probability", "flat_goal_probability"} <= \
        set(document["sweep"][0])


@pytest.mark.parametrize("options, loss_limit", [
    ([], 100),
    (["--loss-limit", "1"], 1),          # the first bet is refused: the host records "Tied", not "Table Limit"
    (["--loss-limit", "3"], 3),          # the loss limit's refusals recorded under both labels
])
def test_each_way_of_stopping_stands_beside_the_labels_the_host_records_for_it(capsys, options, loss_limit):
    code, out, _ = run(capsys, *options)
    odds = tessaro_odds.exact_odds(1, 100, 20, loss_limit)
    recorded = odds["recorded_as"]
    rows = {line[:40].strip(): line[50:].strip() for line in out.splitlines()[1:12] if line[:40].strip() in
            stats.WAYS.values()}
    assert code == 0
    for stop, way in stats.WAYS.items():
        labels = recorded.get(stop, {})
        if len(labels) == 1:
            assert rows[way] == next(iter(labels))
        else:
            assert all(f"{label} {chance / odds[stop]:.0%}" in rows[way] for label, chance in labels.items()), rows[way]
    if loss_limit == 1:
        assert rows[stats.WAYS["loss_limit_stop"]] == "Tied"


def test_the_report_holds_the_parts_asked_for_and_no_other(capsys, tmp_path):
    def sections(*options):
        assert run(capsys, *options, "--report", str(tmp_path / "odds.html"))[0] == 0
        return set(re.findall(r'<h2 id="([^"]+)"', (tmp_path / "odds.html").read_text()))

    always = {"settings", "exact", "risk", "distributions"}
    assert sections() == always
    assert sections("--best", "1,2", "--compare", "flat") == always | {"base-units", "flat"}


def test_the_flat_baseline_stands_beside_the_strategy(capsys):
    code, out, _ = run(capsys, "--compare", "flat", "--goal", "10")
    flat = tessaro_odds.exact_odds(1, 100, 10, 100, 500, (1,))
    exact = tessaro_odds.exact_odds(1, 100, 10, 100)
    assert code == 0
    assert f"{'goal reached':<40} {exact['goal']:>8.2%} {flat['goal']:>8.2%}   Won" in out
    assert f"flat stake            {flat['mean_final_balance']:.2f}" in out


def risk_cells(out, column=0):
    """{figure: the text of its cell in `column`} of the printed risk summary."""
    lines = out.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("risk "))
    rows = {}
    for line in lines[start + 1:]:
        if not line.strip():
            break
        rows[line[:34].strip()] = line[35 + 13 * column:47 + 13 * column].strip()
    return rows


def lowest_with_share(distribution, q):
    """The lowest value with at least the share q of the weight at or below it."""
    pairs = sorted(dict(distribution).items())
    total = sum(p for _, p in pairs)
    return next(v for v, c in zip([v for v, _ in pairs], itertools.accumulate(p for _, p in pairs))
                if c >= q * total - 1e-12)


@pytest.mark.parametrize("options, arguments", [
    (["--loss-limit", "60", "--goal", "30"], (1, 100, 30, 60, 500)),
    # 31.51 + 20 is 51.510000000000005 in doubles: a run ending on the goal line 51.51 reached the goal.
    (["--base-unit", "5", "--balance", "31.51", "--goal", "20", "--loss-limit", "31.51", "--table-max", "1e8",
      "--progression", "1,.5,3,3,1.5,.5,1.5,.5,.5"], (5, 31.51, 20, 31.51, 1e8, (1, .5, 3, 3, 1.5, .5, 1.5, .5, .5))),
    (["--wheel", "double-zero", "--base-unit", "0.5", "--table-max", "20"], (0.5, 100, 20, 100, 20)),
])
def test_every_risk_row_is_the_figure_of_the_exact_distribution_it_names(capsys, options, arguments):
    code, out, _ = run(capsys, *options)
    wheel = "double-zero" if "double-zero" in options else "single-zero"
    exact = tessaro_odds.exact_odds(*arguments, wheel=wheel)
    start, goal = arguments[1], arguments[2]
    finals = exact["final_balance"]
    missed = [(b, p) for b, p in finals if round(b * 100) < round(start * 100) + round(goal * 100)]
    hours = exact["mean_spins"] * 35 / 3600
    mean_missed = sum(b * p for b, p in missed) / sum(p for _, p in missed)
    assert code == 0
    assert risk_cells(out) == {
        "mean loss when the goal is missed": f"{start - mean_missed:.2f}",
        "5% worst final balance": f"{lowest_with_share(finals, 0.05):.2f}",
        "chance of losing more than half": f"{sum(p for b, p in finals if b < start / 2):.2%}",
        "expected money staked": f"{exact['mean_staked']:.2f}",
        "lowest balance, median": f"{lowest_with_share(exact['lowest_balance'], 0.5):.2f}",
        "lowest balance, 5% worst": f"{lowest_with_share(exact['lowest_balance'], 0.05):.2f}",
        "run length, median": f"{lowest_with_share(exact['spins'], 0.5)} spins",
        "run length, 95%": f"{lowest_with_share(exact['spins'], 0.95)} spins",
        "expected time at the table": f"{hours:.1f} h" if hours >= 1.5 else f"{hours * 60:.0f} min",
        "expected loss per hour": f"{(start - exact['mean_final_balance']) / hours:.2f}",
    }
    assert risk_cells(out)["mean loss when the goal is missed"] == f"{start - exact['mean_final_balance_missed']:.2f}"


def test_the_risk_and_the_pictures_say_which_exact_distributions_are_over_the_budget(capsys, tmp_path):
    over_budget = ["--base-unit", "0.1", "--balance", "500", "--goal", "100", "--loss-limit", "500"]
    note = '(exact "-": the run length and the lowest balance are over the exact solver\'s budget at these settings)'
    code, out, _ = run(capsys, *over_budget, "--report", str(tmp_path / "odds.html"))
    page = (tmp_path / "odds.html").read_text(encoding="utf-8")
    assert code == 0 and note in out.splitlines()
    # The risk section says it under its table; each panel the exact solve left out names it in its legend.
    assert page.count("exact: over the solver's budget") == 2
    assert 'exact &quot;-&quot;: the run length and the lowest balance are over' in page
    code, out, _ = run(capsys)
    assert code == 0 and 'exact "-"' not in out


def test_sweep_cells_too_large_to_solve_come_from_the_monte_carlo_when_asked(capsys, tmp_path):
    options = ["--sweep", "--base-unit", "0.02", "--goal", "100", "--grid", "2", "--out", str(tmp_path)]
    code, out, _ = run(capsys, *options)
    assert code == 0 and "hatched" in out
    code, out, _ = run(capsys, *options, "--simulate", "200")
    assert code == 0 and "from the Monte Carlo (dotted)" in out
    with open(tmp_path / "sweep.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    assert {r["source"] for r in rows} == {"exact", "simulated"}
    for r in rows:
        if r["source"] == "simulated":
            assert (float(r["goal_probability"]) * 200) == pytest.approx(round(float(r["goal_probability"]) * 200))
        else:
            odds = tessaro_odds.exact_odds(float(r["base_unit"]), 100, float(r["goal"]), 100)
            assert float(r["goal_probability"]) == pytest.approx(odds["goal"])


def test_the_double_zero_wheel_reaches_every_solve_and_sample(capsys, tmp_path):
    options = ["--wheel", "double-zero", "--goal", "25", "--best", "1,5", "--simulate", "400", "--sweep", "--grid",
               "1", "--out", str(tmp_path)]
    code, out, _ = run(capsys, *options, "--report", str(tmp_path / "odds.html"))
    exact = tessaro_odds.exact_odds(1, 100, 25, 100, wheel="double-zero")
    single = tessaro_odds.exact_odds(1, 100, 25, 100)
    sim = tessaro_odds.simulate(1, 100, 25, 100, mode="hot", runs=400, seed=1, wheel="double-zero")
    lines = out.splitlines()
    staked = next(line for line in lines if line.startswith("expected money staked")).split()
    assert code == 0 and exact["goal"] < single["goal"]
    assert lines[0] == "Tessaro Dozens: the exact odds of the live run on a fair double-zero wheel"
    assert f"{stats.WAYS['goal']:<40} {exact['goal']:>8.2%}   Won" in lines
    assert "base units compared on the exact odds of the double-zero wheel, beside the host's estimate " \
           "(its simpler model, single-zero):" in lines
    assert staked[3:5] == [f"{exact['mean_staked']:.2f}", f"{sim['mean_staked']:.2f}"]
    assert "fair double-zero wheel" in (tmp_path / "odds.html").read_text()

    code, out, _ = run(capsys, *options, "--json")
    document = json.loads(out)
    assert code == 0 and document["wheel"] == "double-zero"
    assert document["goal"] == exact["goal"] and document["mean_staked"] == exact["mean_staked"]
    assert document["best"]["goal"] == tessaro_odds.best_possible(100, 25, 100, wheel="double-zero")["goal"]
    assert document["base_units"]["best"]["goal"] == \
        tessaro_odds.best_base_unit([1, 5], 100, 25, 100, wheel="double-zero")[1]
    assert document["simulated"]["hot"]["goal"] == sim["goal"]
    assert document["sweep"][0]["goal_probability"] == exact["goal"]


@pytest.mark.parametrize("options, chip, chip_named", [
    ([], 1.0, "the base unit"),
    (["--base-unit", "0.5", "--progression", "2,4,6"], 0.5, "the base unit"),
    # Stakes 1.00, 1.50, 3.00 are no whole number of base units: the chip is their common divisor.
    (["--progression", "1,1.5,3"], 0.5, "the greatest common divisor of the ladder's stakes"),
    (["--base-unit", "0.3", "--progression", "1,2.5"], 0.15, "the greatest common divisor of the ladder's stakes"),
])
def test_the_best_possible_stands_beside_the_strategys_chance(capsys, options, chip, chip_named):
    code, out, _ = run(capsys, *options)
    settings = odds.settings_from_arguments(odds.build_parser(), odds.build_parser().parse_args(options))
    best = tessaro_odds.best_possible(100, 20, 100, chip=chip, table_max=500)
    exact = solve(settings)["goal"]
    kind, stake = best["first_bet"]
    lines = out.splitlines()
    at = lines.index(f"best any one-bet-per-spin system: {best['goal']:.2%}, first bet {stake:.2f} on "
                     f"{KINDS[kind]}")
    assert code == 0 and exact <= best["goal"]
    assert lines[at + 1] == (f"  in chips of {chip:.2f}, {chip_named}; the strategy's {exact:.2%} is "
                             f"{exact / best['goal']:.1%} of it")


def test_a_refused_best_possible_is_one_line_and_the_rest_still_prints(capsys):
    code, out, err = run(capsys, "--progression", "1", "--balance", "20000", "--goal", "20", "--loss-limit", "20000")
    assert code == 0 and "Traceback" not in out + err
    refused = [line for line in out.splitlines() if line.startswith("best any one-bet-per-spin system")]
    assert refused == ["best any one-bet-per-spin system: not solved: these settings have 20020 balances from "
                       "the floor to the goal line, over the limit of 15000; take a larger chip"]
    assert "expected final balance" in out and "risk" in out


def test_best_compares_candidates_on_the_exact_odds_beside_the_hosts_estimate(capsys):
    code, out, _ = run(capsys, "--best", "0.5,1,2,5,30,1", "--goal", "25", "--json")
    document = json.loads(out)["base_units"]
    assert code == 0
    unit, chance = tessaro_odds.best_base_unit([0.5, 1, 2, 5, 30, 1], 100, 25, 100)
    assert document["best"] == {"base_unit": unit, "goal": chance}
    for row, u in zip(document["candidates"], [0.5, 1, 2, 5]):
        exact = tessaro_odds.exact_odds(u, 100, 25, 100)
        assert row["goal"] == pytest.approx(exact["goal"], abs=1e-12)
        assert row["expected_loss"] == pytest.approx(100 - exact["mean_final_balance"], abs=1e-9)
        assert 0 < row["host_estimate"] < 1 and row["skipped"] is None     # a fraction, as every chance
    assert document["candidates"][4] == {"base_unit": 30, "skipped": "above the goal"}

    code, out, _ = run(capsys, "--best", "0.5,1,2,5,30,1", "--goal", "25")
    rows = {}
    for line in out.splitlines():
        words = line.split()
        if words[:1] and words[0].replace(".", "").isdigit() and len(words) > 1:
            rows.setdefault(float(words[0]), []).append(line)
    assert code == 0
    assert sum(line.endswith("<- best") for lines in rows.values() for line in lines) == 1
    assert rows[unit][0].endswith("<- best") and f"{chance:>12.2%}" in rows[unit][0]
    assert rows[30.0] == ["     30.00 skipped: above the goal, as the host's search skips it"]
    assert "Please wait" not in out


@pytest.mark.parametrize("options, recorded", [
    (["--loss-limit", "1"], "next stake refused by the loss limit      100.00%   Tied"),  # the balance never moved
    (["--balance", "20", "--goal", "4", "--loss-limit", "3", "--progression", "1,3"],
     "next stake refused by the loss limit       82.30%   Tied 18%, Table Limit 82%"),
])
def test_each_way_of_stopping_shows_the_label_the_host_records_for_it(capsys, options, recorded):
    code, out, _ = run(capsys, *options)
    assert code == 0 and recorded in out.splitlines()
