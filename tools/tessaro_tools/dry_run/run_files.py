"""The single run's spin log, its chart and its log file, and which files a
single run and a batch write, so that each takes away the other's."""
from __future__ import annotations

import csv
import io
from pathlib import Path

from tessaro_tools.dry_run.one_run import RunResult
from tessaro_tools.outputs import save_figure, write_atomically
from tessaro_tools.settings import CURRENCY, Settings
from tessaro_tools.stats import WAYS
from tessaro_common.wheels import result_text

LOG_COLUMNS = ("spin", "result", "pair", "stake", "balance")
# What each kind of command writes into the output folder, by name: a single
# run takes away a batch's files and a batch a single run's, so that no file
# stands beside results it does not belong to; no file of another name is touched.
SINGLE_RUN_FILES = ("balance.png", "balance.svg", "spins.csv", "report.eml", "history.csv")
BATCH_FILES = ("runs.png", "runs.svg", "runs.csv")


def remove_files(folder: Path, names) -> None:
    for name in names:
        (folder / name).unlink(missing_ok=True)


def log_rows(result: RunResult) -> list[tuple]:
    """(spin, result, pair, stake, balance) for each spin played, as text."""
    rows = []
    for spin, r in enumerate(result.played, 1):
        number = f"{r.result} ({(r.result - 1) // 12 + 1})" if 1 <= r.result <= 36 else result_text(r.result)
        pair = "+".join(map(str, r.pair)) if r.stakes else "-"
        stake = f"{r.stake:.2f}" if r.stakes else "-"
        rows.append((str(spin), number, pair, stake, f"{r.balance:.2f}"))
    return rows


def print_log(result: RunResult, out) -> None:
    if result.watched:
        print(f"watched {len(result.watched)} spins before the first bet: "
              f"{', '.join(result_text(r.result) for r in result.watched)}", file=out)
    widths = (5, 8, 5, 9, 10)
    print("  ".join(c.rjust(w) for c, w in zip(LOG_COLUMNS, widths)) + "   (result (dozen); stake on each dozen)",
          file=out)
    for row in log_rows(result):
        print("  ".join(c.rjust(w) for c, w in zip(row, widths)), file=out)


def write_log_csv(result: RunResult, path: Path) -> None:
    text = io.StringIO()
    writer = csv.writer(text)
    writer.writerow(["spin", "result", "dozen_1", "dozen_2", "stake_per_dozen", "payout", "balance"])
    for spin, r in enumerate(result.played, 1):
        pair = r.pair + [""] * (2 - len(r.pair))
        writer.writerow([spin, result_text(r.result), *pair, f"{r.stake:.2f}", f"{r.payout / 100:.2f}",
                         f"{r.balance:.2f}"])
    write_atomically(path, text.getvalue().encode())


def draw_chart(result: RunResult, settings: Settings, source: str, folder: Path) -> list[Path]:
    """The statistics window's picture: the balance over the spins, zoomed to the
    run, with the stop marked, and the stake on each dozen under it, as PNG and SVG."""
    from matplotlib.figure import Figure

    spins, balances = result.graph
    start, goal_line = settings.balance, settings.balance + settings.goal
    floor = settings.balance - settings.loss_limit
    figure = Figure(figsize=(10, 6.4), layout="constrained")
    top, bottom = figure.subplots(2, 1, sharex=True, height_ratios=(3, 1.3))
    top.fill_between(spins, balances, start, where=[b >= start for b in balances], interpolate=True,
                     color="#2e7d32", alpha=0.15, linewidth=0)
    top.fill_between(spins, balances, start, where=[b <= start for b in balances], interpolate=True,
                     color="#c62828", alpha=0.15, linewidth=0)
    top.plot(spins, balances, color="#1a237e", linewidth=1.6, marker="o" if len(spins) <= 60 else None,
             markersize=3, label="balance")
    # Zoom to the run; a limit line far outside it would flatten the run to a line.
    low, high = min(balances), max(balances)
    margin = max((high - low) * 0.08, 0.5)
    for level, style, text in ((goal_line, "--", f"goal {goal_line:.2f}"), (start, ":", f"start {start:.2f}"),
                               (floor, "--", f"loss limit {floor:.2f} (-{settings.loss_limit:.2f})")):
        colour = {goal_line: "#2e7d32", floor: "#c62828"}.get(level, "#757575")
        if low - 3 * margin <= level <= high + 3 * margin:
            low, high = min(low, level), max(high, level)
            top.axhline(level, color=colour, linestyle=style, linewidth=1, label=text)
        else:
            top.plot([], [], color=colour, linestyle=style, linewidth=1, label=f"{text}, off the chart")
    top.set_ylim(low - margin, high + margin)
    if result.outcome is None:
        reason, why, outcome = "the recording ran out", ": the run did not end", "not ended"
    else:
        reason, outcome = WAYS[result.reason], result.outcome
        why = {"loss_limit_stop": f": the next bet would take the balance below {floor:.2f}",
               "table_max_stop": f": the next stake per dozen is above {settings.table_max:.2f}"}.get(result.reason,
                                                                                                     "")
    top.plot([spins[-1]], [balances[-1]], marker="X", markersize=10, color="#ff6f00", linestyle="none",
             label=f"stop: {reason}")
    top.annotate(f"stopped: {reason}{why}", (spins[-1], balances[-1]), xytext=(-8, 10), textcoords="offset points",
                 ha="right", fontsize=9, color="#e65100")
    top.set_title(f"Tessaro Dozens dry run · {outcome} ({reason}): {result.final_balance:.2f} {CURRENCY} "
                  f"after {len(result.played)} spins ({source})", fontsize=11)
    top.set_ylabel(f"balance ({CURRENCY})")
    top.grid(True, alpha=0.3)

    stakes = [r.stake for r in result.played]
    if len(stakes) <= 200:
        bottom.bar(range(1, len(stakes) + 1), stakes, width=0.9, color="#5c6bc0", label="stake on each dozen")
    else:
        # Bars narrower than a pixel can vanish, the run's largest stake among them; a line is always drawn.
        bottom.vlines(range(1, len(stakes) + 1), 0, stakes, color="#5c6bc0", linewidth=1,
                      label="stake on each dozen")
        bottom.set_ylim(bottom=0)
    most = max(stakes, default=settings.first_stake())
    if settings.table_max <= 2 * most:
        bottom.axhline(settings.table_max, color="#6a1b9a", linestyle="--", linewidth=1,
                       label=f"table maximum {settings.table_max:.2f}")
        bottom.set_ylim(0, max(settings.table_max, most) * 1.1)
    else:
        bottom.plot([], [], color="#6a1b9a", linestyle="--", linewidth=1,
                    label=f"table maximum {settings.table_max:.2f}, off the chart")
    bottom.set_xlabel("spin (from the first bet)")
    bottom.set_ylabel(f"stake ({CURRENCY})")
    bottom.grid(True, alpha=0.3)
    figure.legend(loc="outside lower center", ncols=4, fontsize=9, frameon=False)
    return save_figure(figure, folder / "balance", dpi=120)
