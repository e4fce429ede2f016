"""The odds tool's report: one self-contained HTML page (inline SVG, no network)
with the settings, the exact table, the risk, the distributions, the Monte
Carlo, the flat baseline and the sweep, each as asked for."""
from __future__ import annotations

import html
import io
from pathlib import Path
from typing import TYPE_CHECKING

from tessaro_tools.outputs import write_atomically
from tessaro_tools.settings import Settings
from tessaro_tools.stats import WAYS, Risk, interval_text, risk_rows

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
    from matplotlib.figure import Figure

    figure = Figure(figsize=(12, 4), layout="constrained")
    final, length = figure.subplots(1, 2)
    pairs = [(b, p) for b, p in odds.get("final_balance", []) if p > 1e-9]
    if pairs:
        final.vlines([b for b, _ in pairs], 0, [p for _, p in pairs], color="#1565c0", linewidth=1.2)
    final.axvline(settings.balance, color="#757575", linestyle=":", label=f"start {settings.balance:.2f}")
    final.set_title("final balance, exact (probability)", fontsize=11)
    final.set_xlabel("final balance")
    final.legend(fontsize=9)
    spins = odds.get("spins")
    sim = simulated.get(settings.mode)
    if spins:
        items = sorted((int(k), float(v)) for k, v in dict(spins).items())
        length.vlines([k for k, _ in items], 0, [v for _, v in items], color="#2e7d32")
        length.set_title("run length, exact (probability)", fontsize=11)
    elif sim:
        items = sorted((int(k), v / sim["runs"]) for k, v in sim["spins"])
        length.vlines([k for k, _ in items], 0, [v for _, v in items], color="#2e7d32")
        length.set_title(f"run length, {sim['runs']} simulated runs (share)", fontsize=11)
    else:
        length.set_title("run length: ask for --simulate N", fontsize=11)
    length.set_xlabel("spins from the first bet")
    for axes in (final, length):
        axes.grid(True, alpha=0.3)
    return figure


def _progression_section(settings: Settings, found: dict, own: dict | None) -> str:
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


def write_report(path: Path, settings: Settings, odds: dict | str, flat: dict | str | None, simulated: dict,
                 sweep: Sweep | None, risk_columns: list[tuple[str, Risk]],
                 best: list[str] | None = None, found: dict | None = None) -> None:
    parts = [f"<h1>Tessaro Dozens: the odds of the live run on a {html.escape(settings.wheel)} wheel</h1>",
             "<h2 id=\"settings\">Settings</h2>",
             "<p>" + "<br>".join(html.escape(line) for line in settings.describe().splitlines()) + "</p>"]
    parts.append(f'<h2 id="exact">Exact odds (every pass bet, fair {html.escape(settings.wheel)} wheel)</h2>')
    if isinstance(odds, str):
        parts.append(f"<p>Not solved: {html.escape(odds)}</p>")
    else:
        compare = isinstance(flat, dict)
        header = ["how the run stops", "chance"] + (["flat stake"] if compare else [])
        rows = [[text, f"{odds[key]:.2%}"] + ([f"{flat[key]:.2%}"] if compare else [])  # type: ignore[index]
                for key, text in WAYS.items()]
        rows.append(["expected final balance", f"{odds['mean_final_balance']:.2f}"]
                    + ([f"{flat['mean_final_balance']:.2f}"] if compare else []))  # type: ignore[index]
        rows.append(["expected spins", f"{odds['mean_spins']:.1f}"]
                    + ([f"{flat['mean_spins']:.1f}"] if compare else []))  # type: ignore[index]
        parts.append(_table(header, rows))
    if best:
        parts.append('<p id="best">' + "<br>".join(html.escape(line.strip()) for line in best) + "</p>")
    if found is not None:
        parts.append(_progression_section(settings, found, odds if isinstance(odds, dict) else None))
    parts.append('<h2 id="risk">Risk</h2>')
    if risk_columns:
        rows = [[row.figure, *[(row.cell(risk) or "-") for _, risk in risk_columns], row.reference]
                for row in risk_rows(settings)]
        parts.append(_table(["figure", *[name for name, _ in risk_columns], "measured from"], rows, notes=True))
    parts.append('<h2 id="distributions">Distributions</h2>')
    parts.append(f"<figure>{_svg(_distribution_figure(settings, odds if isinstance(odds, dict) else {}, simulated))}"
                 "</figure>")
    if simulated:
        parts.append('<h2 id="simulated">Monte Carlo of the live strategy</h2>')
        rows = [[mode, f"{sim['goal'] / sim['runs']:.2%}", interval_text(sim["goal"], sim["runs"]),
                 f"{sim['mean_final_balance']:.2f}", f"{sim['mean_spins']:.1f}", str(sim["runs"])]
                for mode, sim in simulated.items()]
        parts.append(_table(["mode", "goal reached", "interval", "mean final", "spins", "runs"], rows))
    parts.append('<h2 id="flat">Flat baseline: one base unit per dozen every spin</h2>')
    if flat is None:
        parts.append("<p>Not asked for (--compare flat).</p>")
    elif isinstance(flat, str):
        parts.append(f"<p>Not solved: {html.escape(flat)}</p>")
    else:
        parts.append(f"<p>Goal reached {flat['goal']:.2%}, expected final balance {flat['mean_final_balance']:.2f}, "
                     f"{flat['mean_spins']:.1f} spins.</p>")
    parts.append('<h2 id="sweep">Sweep over base units and goals</h2>')
    if sweep is None:
        parts.append("<p>Not asked for (--sweep).</p>")
    else:
        from tessaro_tools.odds.sweep import draw_sweep_figure

        parts.append(f"<figure>{_svg(draw_sweep_figure(settings, sweep))}</figure>")
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>Tessaro Dozens odds</title><style>{STYLE}</style></head><body>\n"
            + "\n".join(parts) + "\n</body></html>\n")
    write_atomically(path, page.encode())
