"""tools/odds: the exact table, its JSON form and the sweep's pictures."""
import csv
import json
import sys
import xml.etree.ElementTree as ElementTree

import pytest
from PIL import Image

from testpaths import ROOT

sys.path.insert(0, str(ROOT / "tools"))
import odds  # noqa: E402
import tessaro_odds  # noqa: E402


def run(capsys, *args):
    code = odds.main(list(args))
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def test_the_table_shows_the_exact_figures_of_the_options(capsys):
    code, out, _ = run(capsys, "--base-unit", "0.5", "--goal", "10", "--loss-limit", "50", "--table-max", "20")
    exact = tessaro_odds.exact_odds(0.5, 100, 10, 50, 20)
    assert code == 0
    for key, text in odds.WAYS.items():
        assert f"{text:<40} {exact[key]:>8.2%}" in out
    assert f"expected final balance  {exact['mean_final_balance']:.2f}" in out
    assert f"states solved           {exact['states']}" in out


def test_json_is_the_exact_odds_dict(capsys):
    code, out, _ = run(capsys, "--progression", "1,2,3", "--json")
    assert code == 0
    expected = json.loads(json.dumps(tessaro_odds.exact_odds(1, 100, 20, 100, 500, (1, 2, 3))))
    assert json.loads(out) == expected


def test_the_monte_carlo_rows_stand_beside_the_exact_row(capsys):
    code, out, _ = run(capsys, "--simulate", "2000")
    assert code == 0
    lines = out.splitlines()
    header = next(i for i, line in enumerate(lines) if line.startswith("mode") and "95% Wilson interval" in line)
    assert [line.split()[0] for line in lines[header + 1:header + 5]] == ["hot", "ftw", "static", "exact"]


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
    with Image.open(tmp_path / "sweep.png") as image:
        assert image.size[0] >= 1600 and image.size[0] > image.size[1] > 100
    assert ElementTree.parse(tmp_path / "sweep.svg").getroot().tag.endswith("svg")
