"""Many runs one after another: each with its own seed, summarised with the
goal rate's interval, the exact odds and the risk beside the sample."""
from __future__ import annotations

import csv
import io
from collections import Counter
from dataclasses import dataclass
from pathlib import Path
from collections.abc import Mapping
from typing import Any

from tessaro_tools import modules
from tessaro_tools.dry_run.one_run import RunResult, exact_lines, play
from tessaro_tools.outputs import remove_figures, save_figure, shown, write_atomically
from tessaro_tools.progress import ProgressBar
from tessaro_tools.dry_run.replay import ReplayFileError
from tessaro_tools.settings import CURRENCY, Settings, derived_seed
from tessaro_tools.stats import TIED_NOTE, WAYS, Risk, exact_risk, interval_text, print_risk, risk_of
from tessaro_common.wheels import RecordedWheel, ReplayExhausted, Wheel



def run_seed(batch_seed: int, run: int) -> int:
    """The wheel's seed of run `run` (from 1): the first run of a batch is the single run of its seed."""
    return derived_seed(batch_seed, run)


@dataclass(frozen=True, slots=True)
class RunRecord:
    """What a summary keeps of one run (its spins are let go)."""

    outcome: str
    final_balance: float
    spins: int
    bets: int
    drawdown: float
    drawdown_from: float
    lowest_balance: float
    staked: float
    duration: str
    reason: str = "goal"
    seed: int | None = None

    @classmethod
    def of(cls, result: RunResult, initial_balance: float, seed: int | None = None) -> RunRecord:
        drawdown, peak = result.worst_fall(initial_balance)
        return cls(result.outcome, result.final_balance, len(result.played), result.bets, drawdown, peak,
                   result.lowest_balance(initial_balance), result.staked, result.duration, result.reason, seed)


@dataclass
class Summary:
    runs: int
    outcomes: Counter
    stops: Counter        # (outcome, reason) -> runs
    mean_final_balance: float
    worst_drawdown: float
    worst_drawdown_run: int
    worst_drawdown_from: float
    mean_spins: float
    most_spins: int

    @property
    def goal_rate(self) -> float:
        return self.outcomes["Won"] / self.runs


def summarise(records: list[RunRecord]) -> Summary:
    worst = max(range(len(records)), key=lambda i: records[i].drawdown)
    lengths = [r.spins for r in records]
    return Summary(runs=len(records), outcomes=Counter(r.outcome for r in records),
                   stops=Counter((r.outcome, r.reason) for r in records),
                   mean_final_balance=sum(r.final_balance for r in records) / len(records),
                   worst_drawdown=records[worst].drawdown, worst_drawdown_run=worst + 1,
                   worst_drawdown_from=records[worst].drawdown_from,
                   mean_spins=sum(lengths) / len(lengths), most_spins=max(lengths))


def sampled_risk(settings: Settings, records: list[RunRecord]) -> Risk:
    missed = [r.final_balance for r in records if r.reason != "goal"]
    return risk_of(settings, final_balance=Counter(r.final_balance for r in records).items(),
                   mean_final_balance_missed=sum(missed) / len(missed) if missed else None,
                   spins=Counter(r.spins for r in records).items(),
                   lowest_balance=Counter(r.lowest_balance for r in records).items(),
                   mean_final_balance=sum(r.final_balance for r in records) / len(records),
                   mean_staked=sum(r.staked for r in records) / len(records),
                   mean_spins=sum(r.spins for r in records) / len(records))


def module_estimate(td, settings: Settings) -> float:
    """The module's goal probability, in percent, for its simpler model."""
    return td.Tessaro_Dozens_Percentage(settings.base_unit, settings.balance, settings.goal, settings.loss_limit)


def write_runs_csv(records: list[RunRecord], path: Path) -> None:
    text = io.StringIO()
    writer = csv.writer(text)
    writer.writerow(["run", "seed", "outcome", "stopped_by", "final_balance", "spins", "bets", "drawdown",
                     "lowest_balance", "staked", "duration"])
    for i, r in enumerate(records, 1):
        writer.writerow([i, "" if r.seed is None else r.seed, r.outcome, r.reason, f"{r.final_balance:.2f}",
                         r.spins, r.bets, f"{r.drawdown:.2f}", f"{r.lowest_balance:.2f}", f"{r.staked:.2f}",
                         r.duration])
    write_atomically(path, text.getvalue().encode())


def play_batch(td, settings: Settings, runs: int, batch_seed: int | None, recording: RecordedWheel | None,
               records: list[RunRecord]) -> str | None:
    """Plays the runs into `records`; returns why the batch stopped early, if it did."""
    progress = ProgressBar(runs, "runs")
    won = 0
    try:
        for i in range(1, runs + 1):
            seed = None if batch_seed is None else run_seed(batch_seed, i)
            wheel = recording if recording is not None else Wheel(seed if seed is not None else 0)
            records.append(RunRecord.of(play(td, settings, wheel, live_stats=False), settings.balance, seed))
            won += records[-1].outcome == "Won"
            progress.update(i, lambda: f"goal reached in {won / len(records):.1%}")
    except KeyboardInterrupt:
        return f"interrupted: {len(records)} of {runs} runs played"
    except (ReplayExhausted, ReplayFileError) as error:
        return f"the replay stopped: {error}, during run {len(records) + 1}; {len(records)} of {runs} runs played"
    finally:
        progress.close()
    return None


def many_runs(td, settings: Settings, runs: int, batch_seed: int | None, recording: RecordedWheel | None,
              folder: Path, odds: Mapping[str, Any] | str, out) -> int:
    source = f"seed {batch_seed}" if recording is None else f"replaying {recording.source}"
    print(f"Tessaro Dozens dry run: {runs} runs on a virtual table, {source}", file=out)
    print(settings.describe(), file=out)
    records: list[RunRecord] = []
    stopped = play_batch(td, settings, runs, batch_seed, recording, records)
    interrupted = bool(stopped and stopped.startswith("interrupted"))
    if not records:
        print("interrupted before the first run ended" if interrupted else f"{stopped}, before the first run ended",
              file=out)
        return 130 if interrupted else 1
    if stopped:
        print(f"{stopped}, summarised below", file=out)
    summary = summarise(records)
    write_runs_csv(records, folder / "runs.csv")
    remove_figures(folder, "balance")
    chart = draw_batch_chart(settings, records, odds, folder)
    print(file=out)
    print(f"{'outcome':<12} {'runs':>7} {'share':>7}   why the run stopped", file=out)
    for outcome in modules.odds().LABELS:
        reasons = [(reason, n) for (o, reason), n in sorted(summary.stops.items()) if o == outcome]
        if not reasons:
            print(f"{outcome:<12} {0:>7} {0:>7.1%}", file=out)
        for reason, n in reasons:
            print(f"{outcome:<12} {n:>7} {n / summary.runs:>7.1%}   {WAYS[reason]}", file=out)
    print(f"({TIED_NOTE})", file=out)
    print(file=out)
    print(f"mean final balance  {summary.mean_final_balance:.2f} (from {settings.balance:.2f})", file=out)
    print(f"worst drawdown      {summary.worst_drawdown:.2f} (run {summary.worst_drawdown_run}), the largest fall "
          f"from the highest balance of the run, {summary.worst_drawdown_from:.2f}", file=out)
    print(f"spins per run       {summary.mean_spins:.1f} on average, {summary.most_spins} at most", file=out)
    print(f"goal reached        {summary.goal_rate:.1%} of runs, "
          f"{interval_text(summary.outcomes['Won'], summary.runs)}", file=out)
    out.flush()
    print(f"module estimate     {module_estimate(td, settings):.2f}% for its simpler model: dozens 1 and 3, "
          "the stake tripled after each loss", file=out)
    for line in exact_lines(odds, settings):
        print(line, file=out)
    print(file=out)
    columns = [] if isinstance(odds, str) else [("exact", exact_risk(settings, odds))]
    columns.append((f"{len(records)} runs", sampled_risk(settings, records)))
    print_risk(settings, columns, out)
    print(file=out)
    print(f"Runs:    {shown(folder / 'runs.csv')} (with each run's seed: --replay-run N plays run N again)"
          if batch_seed is not None else f"Runs:    {shown(folder / 'runs.csv')}", file=out)
    print(f"Chart:   {shown(chart[0])} (also {chart[1].name})", file=out)
    return 130 if interrupted else (1 if stopped else 0)


def draw_batch_chart(settings: Settings, records: list[RunRecord], odds: Mapping[str, Any] | str,
                     folder: Path) -> list[Path]:
    """The final balance's histogram with the exact distribution over it, and the
    distributions of the lowest balance and of the run length."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=(14, 4.8), layout="constrained")
    finals, lowest, lengths = figure.subplots(1, 3)
    n = len(records)
    sample = [r.final_balance for r in records]
    low, high = min(sample), max(sample)
    if not isinstance(odds, str):
        exact = odds["final_balance"]
        low, high = min(low, exact[0][0]), max(high, exact[-1][0])
    edges = [low + (high - low) * i / 50 for i in range(51)] if high > low else [low - 0.5, low + 0.5]
    finals.hist(sample, bins=edges, weights=[1 / n] * n, color="#90caf9", label=f"{n} runs")
    if not isinstance(odds, str):
        finals.hist([b for b, _ in exact], bins=edges, weights=[p for _, p in exact], histtype="step",
                    color="#c62828", linewidth=1.5, label="exact")
    finals.axvline(settings.balance, color="#757575", linestyle=":", linewidth=1, label="start")
    finals.set_title("final balance (share of runs)", fontsize=11)
    finals.set_xlabel(f"final balance ({CURRENCY})")
    finals.legend(fontsize=9)
    lowest.hist([r.lowest_balance for r in records], bins=40, color="#ef9a9a")
    lowest.set_title("lowest balance after a settled result (runs)", fontsize=11)
    lowest.set_xlabel(f"balance ({CURRENCY}), the start included")
    lengths.hist([r.spins for r in records], bins=40, color="#a5d6a7")
    lengths.set_title("run length (runs)", fontsize=11)
    lengths.set_xlabel("spins from the first bet")
    for axes in (finals, lowest, lengths):
        axes.grid(True, alpha=0.3)
    figure.suptitle(f"Tessaro Dozens dry run, {n} runs: {settings.describe().replace(chr(10), '; ')}",
                    fontsize=10)
    return save_figure(figure, folder / "runs", dpi=110)
