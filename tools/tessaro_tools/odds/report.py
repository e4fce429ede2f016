"""The odds tool's report: one self-contained HTML page (inline SVG, no network)
with the settings, the exact table with the best possible, the risk and the
distributions, and each further part that was asked for (the base units of
--best, the Monte Carlo, the flat baseline, the sweep), nothing of the parts
that were not."""
from __future__ import annotations

import html
import io
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path
from typing import TYPE_CHECKING

from tessaro_tools.charts import Distribution, draw_final_balance, draw_lowest_balance, draw_run_length, \
    exact_left_out, present
from tessaro_tools.exact import recorded_as_text
from tessaro_tools.odds.best import winner_text
from tessaro_tools.outputs import write_atomically
from tessaro_tools.settings import Settings
from tessaro_tools.stats import WAYS, Risk, interval_text, over_budget_note, risk_rows

if TYPE_CHECKING:
    from matplotlib.figure import Figure
    from tessaro_tools.odds.sweep import Sweep

STYLE = """
body { font-family: system-ui, sans-serif; margin: 2em auto; max-width: 70em; color: #212121; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 2em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { padding: 0.25em 0.8em; border-bottom: 1px solid #eee; text-align: right; }
th:first-child, td:first-child, .note { text-align: left; }
td.note { color: #616161; }
figure { margin: 1em 0; } figure svg { max-width: 100%; height: auto; }
"""

def _table(header: list[str], rows: list[list[str]], notes: bool = False) -> str:
    head = "".join(f'<th class="note">{html.escape(h)}</th>' if notes and i == len(header) - 1
                   else f"<th>{html.escape(h)}</th>" for i, h in enumerate(header))
    body = "".join("<tr>" + "".join(
        f'<td class="note">{html.escape(c)}</td>' if notes and i == len(row) - 1 else f"<td>{html.escape(c)}</td>"
        for i, c in enumerate(row)) + "</tr>" for row in rows)
    return f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>"


def _svg(figure: Figure) -> str:
    data = io.StringIO()
    figure.savefig(data, format="svg", metadata={"Date": None})
    text = data.getvalue()
    return text[text.index("<svg"):]


def _distribution_figure(settings: Settings, odds: dict, simulated: dict) -> Figure:
    """Where the runs end, how low the balance falls and how long a run lasts:
    exact where the solve gives them, the Monte Carlo of the options' mode beside."""
    from matplotlib.figure import Figure

    sim = simulated.get(settings.mode) or {}
    sample = f"{sim['runs']} runs, Monte Carlo" if sim else ""
    figure = Figure(figsize=(16, 5), layout="constrained")
    final, lowest, length = figure.subplots(1, 3, width_ratios=(1.4, 1, 1))
    draw_final_balance(final, settings, present([Distribution.of("exact", odds.get("final_balance")),
                                                 Distribution.of(sample, sim.get("final_balance"))]),
                       odds.get("goal", sim["goal"] / sim["runs"] if sim else None))
    draw_lowest_balance(lowest, settings, present([Distribution.of("exact", odds.get("lowest_balance")),
                                                   Distribution.of(sample, sim.get("lowest_balance"))]),
                        exact_left_out(odds, "lowest_balance"))
    draw_run_length(length, present([Distribution.of("exact", odds.get("spins")),
                                     Distribution.of(sample, sim.get("spins"))]), exact_left_out(odds, "spins"))
    return figure


@dataclass
class ReportParts:
    """What the command computed; a part left None (or empty) was not asked for
    and gets no section."""

    settings: Settings
    odds: dict | str                        # the exact odds, or why they were not solved
    best_possible: list[str]                # the best any system can do, as printed
    risk_columns: list[tuple[str, Risk]]
    base_units: tuple[list, dict] | None = None    # --best: the candidates and the winner
    simulated: dict = field(default_factory=dict)  # --simulate: {mode: result}
    flat: dict | str | None = None                  # --compare flat
    sweep: Sweep | None = None                      # --sweep
    best_progression: dict | None = None            # --best-progression: what the search found


def _settings(parts: ReportParts) -> str:
    return ("<h2 id=\"settings\">Settings</h2><p>"
            + "<br>".join(html.escape(line) for line in parts.settings.describe().splitlines()) + "</p>")


def _exact(parts: ReportParts) -> str:
    settings, odds, flat = parts.settings, parts.odds, parts.flat
    text = [f'<h2 id="exact">Exact odds (every pass bet, fair {html.escape(settings.wheel)} wheel)</h2>']
    if isinstance(odds, str):
        text.append(f"<p>Not solved: {html.escape(odds)}</p>")
    else:
        compare = isinstance(flat, dict)
        header = ["how the run stops", "chance"] + (["flat stake"] if compare else []) + ["recorded by the host as"]
        rows = [[way, f"{odds[key]:.2%}"] + ([f"{flat[key]:.2%}"] if compare else [])  # type: ignore[index]
                + [recorded_as_text(odds, key)] for key, way in WAYS.items()]
        rows.append(["expected final balance", f"{odds['mean_final_balance']:.2f}"]
                    + ([f"{flat['mean_final_balance']:.2f}"] if compare else []) + [""])  # type: ignore[index]
        rows.append(["expected spins", f"{odds['mean_spins']:.1f}"]
                    + ([f"{flat['mean_spins']:.1f}"] if compare else []) + [""])  # type: ignore[index]
        text.append(_table(header, rows, notes=True))
    text.append('<p id="best">' + "<br>".join(html.escape(line.strip()) for line in parts.best_possible) + "</p>")
    return "".join(text)


def _best_progression(parts: ReportParts) -> str | None:
    found, settings = parts.best_progression, parts.settings
    if found is None:
        return None
    own = parts.odds if isinstance(parts.odds, dict) else None
    from tessaro_tools.odds import progression

    part = ['<h2 id="best-progression">The progression to type</h2>']
    if "refused" in found:
        return part[0] + f"<p>Not searched: {html.escape(found['refused'])}</p>"
    best_possible = found["best_possible"]
    rows = [[what, f"{goal:.2%}", f"{loss:.2f}", f"{goal / best_possible:.1%}" if best_possible else "-",
             progression_text] for what, goal, loss, progression_text in progression.rows(settings, found, own)]
    rows.append(["best possible", "-" if best_possible is None else f"{best_possible:.2%}", "", "",
                 "any one-bet-per-spin system"])
    notes = [progression.how_found(found), progression.at_the_edge(found)]
    part.append("<p>" + "<br>".join(html.escape(note) for note in notes if note) + "</p>")
    part.append(_table(["", "goal chance", "expected loss", "share of the best possible", "progression"], rows,
                       notes=True))
    part.append(f"<figure>{_svg(progression.front_figure(settings, found, own))}</figure>")
    shown = progression.shown_front(found["front"])
    part.append(f"<p>The front, {len(shown)} of its {len(found['front'])} progressions:</p>")
    part.append(_table(["goal chance", "expected loss", "progression"],
                       [[f"{e['goal']:.2%}", f"{settings.balance - e['mean_final_balance']:.2f}",
                         progression.typed(e["progression"])] for e in shown], notes=True))
    return "\n".join(part)


def _base_units(parts: ReportParts) -> str | None:
    if parts.base_units is None:
        return None
    rows, winner = parts.base_units
    table = []
    for row in rows:
        if row.skipped:
            table.append([f"{row.base_unit:.2f}", "-", "-", "-",
                          f"skipped: {row.skipped}, as the host's search skips it"])
            continue
        estimate = f"{row.host_estimate:.2%}"
        if row.refused:
            table.append([f"{row.base_unit:.2f}", "-", "-", estimate, f"not solved: {row.refused}"])
            continue
        best = "refused" not in winner and row.base_unit == winner["base_unit"]
        table.append([f"{row.base_unit:.2f}", f"{row.goal:.2%}", f"{row.expected_loss:.2f}", estimate,
                      "the best on the exact odds" if best else ""])
    return (f'<h2 id="base-units">Base units compared (--best) on the exact odds of the '
            f'{html.escape(parts.settings.wheel)} wheel</h2>'
            + _table(["base unit", "goal chance", "expected loss", "host estimate (single-zero)", ""], table,
                     notes=True)
            + f"<p>{html.escape(winner_text(winner, rows))}</p>")


def _risk(parts: ReportParts) -> str | None:
    if not parts.risk_columns:
        return None
    rows = [[row.figure, *[(row.cell(risk) or "-") for _, risk in parts.risk_columns], row.reference]
            for row in risk_rows(parts.settings)]
    note = over_budget_note(parts.odds)
    return ('<h2 id="risk">Risk</h2>'
            + _table(["figure", *[name for name, _ in parts.risk_columns], "measured from"], rows, notes=True)
            + (f"<p>{html.escape(note)}</p>" if note else ""))


def _distributions(parts: ReportParts) -> str:
    odds = parts.odds if isinstance(parts.odds, dict) else {}
    return ('<h2 id="distributions">Distributions</h2>'
            f"<figure>{_svg(_distribution_figure(parts.settings, odds, parts.simulated))}</figure>")


def _simulated(parts: ReportParts) -> str | None:
    if not parts.simulated:
        return None
    rows = [[mode, f"{sim['goal'] / sim['runs']:.2%}", interval_text(sim["goal"], sim["runs"]),
             f"{sim['mean_final_balance']:.2f}", f"{sim['mean_spins']:.1f}", str(sim["runs"])]
            for mode, sim in parts.simulated.items()]
    return ('<h2 id="simulated">Monte Carlo of the live strategy</h2>'
            + _table(["mode", "goal reached", "interval", "mean final", "spins", "runs"], rows))


def _flat(parts: ReportParts) -> str | None:
    flat = parts.flat
    if flat is None:
        return None
    heading = '<h2 id="flat">Flat baseline: one base unit per dozen every spin</h2>'
    if isinstance(flat, str):
        return heading + f"<p>Not solved: {html.escape(flat)}</p>"
    return heading + (f"<p>Goal reached {flat['goal']:.2%}, expected final balance {flat['mean_final_balance']:.2f}, "
                      f"{flat['mean_spins']:.1f} spins.</p>")


def _sweep(parts: ReportParts) -> str | None:
    if parts.sweep is None:
        return None
    from tessaro_tools.odds.sweep import draw_sweep_figure

    return ('<h2 id="sweep">Sweep over base units and goals</h2>'
            f"<figure>{_svg(draw_sweep_figure(parts.settings, parts.sweep))}</figure>")


# The page's sections in order; each gives its HTML, or None when its part was not asked for.
# A new part of the odds tool adds its section here.
SECTIONS: list[Callable[[ReportParts], str | None]] = [
    _settings, _exact, _best_progression, _base_units, _risk, _distributions, _simulated, _flat, _sweep,
]


def write_report(path: Path, parts: ReportParts) -> None:
    body = [f"<h1>Tessaro Dozens: the odds of the live run on a {html.escape(parts.settings.wheel)} wheel</h1>"]
    body += [text for section in SECTIONS if (text := section(parts)) is not None]
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>Tessaro Dozens odds</title><style>{STYLE}</style></head><body>\n"
            + "\n".join(body) + "\n</body></html>\n")
    write_atomically(path, page.encode())
