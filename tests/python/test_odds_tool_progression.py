"""tools/odds --best-progression: the module's answer as printed, in the JSON and
in the report, beside the default ladder, the player's own and the best possible."""
import json
import re

import tessaro_odds
from tessaro_tools.odds import main as odds

SPACE = ["--max-length", "2", "--largest", "9"]


def run(capsys, *args):
    code = odds.main(list(args))
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def test_the_answer_the_default_ladder_your_own_and_the_front_are_the_modules(capsys):
    code, out, _ = run(capsys, "--best-progression", *SPACE, "--table-max", "13", "--progression", "2,5")
    assert code == 0
    found = tessaro_odds.best_progression(1, 100, 20, 100, 13, max_length=2, largest=9)
    own = tessaro_odds.exact_odds(1, 100, 20, 100, 13, (2, 5))
    typed = ",".join(map(str, found["progression"]))
    assert f"the progression to type: --progression {typed}\n" in out
    assert f"the best of every progression of 1 to 2 whole multipliers from 1 to 9 ({found['evaluated']} runs" in out
    for what, goal, mean, progression in [
            ("best found", found["goal"], found["mean_final_balance"], typed),
            ("default ladder", found["default"]["goal"], found["default"]["mean_final_balance"], "1,2,3,5,8,13,21,34"),
            ("your progression", own["goal"], own["mean_final_balance"], "2,5")]:
        assert re.search(rf"^  {what} +{goal:.2%} +{100 - mean:.2f} +{goal / found['best_possible']:.1%} +"
                         rf"{progression}$", out, re.MULTILINE), what
    assert re.search(rf"^  best possible +{found['best_possible']:.2%} .*in chips of 1.00$", out, re.MULTILINE)
    shown = out[out.index("the front"):].split("\n\n")[0].splitlines()[2:]
    assert len(shown) == min(10, len(found["front"]))
    first, last = found["front"][0], found["front"][-1]
    assert shown[0].split() == [f"{first['goal']:.2%}", f"{100 - first['mean_final_balance']:.2f}", typed]
    assert shown[-1].split()[2] == ",".join(map(str, last["progression"]))


def test_json_holds_the_search_and_the_report_draws_its_front(capsys, tmp_path):
    report = tmp_path / "odds.html"
    code, out, _ = run(capsys, "--best-progression", *SPACE, "--json", "--report", str(report))
    assert code == 0
    found = json.loads(json.dumps(tessaro_odds.best_progression(1, 100, 20, 100, max_length=2, largest=9)))
    assert json.loads(out)["best_progression"] == {**found, "max_length": 2, "largest": 9}
    page = report.read_text()
    section = page[page.index('id="best-progression"'):page.index('id="risk"')]
    assert "<svg" in section and "goal chance against expected loss" in section
    assert ",".join(map(str, found["progression"])) in section


def test_an_answer_at_the_largest_multiplier_says_a_larger_space_may_do_better(capsys):
    _, out, _ = run(capsys, "--best-progression", "--max-length", "1", "--largest", "5")
    assert "it holds the largest multiplier searched, 5: --largest 10 may find better" in out


def test_a_search_the_solver_refuses_is_one_line_and_the_rest_prints(capsys):
    code, out, _ = run(capsys, "--best-progression", *SPACE, "--base-unit", "0.01", "--balance", "10000",
                       "--goal", "10000")
    assert code == 0
    assert re.search(r"^best progression: not searched: no progression of the space could be solved: .*over the "
                     rf"limit of {tessaro_odds.STATE_CAP}", out, re.MULTILINE)
