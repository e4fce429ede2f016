"""Many runs one after another: each with its own seed, summarised with the
goal rate's interval, the exact odds and the risk beside the sample."""
from __future__ import annotations

import contextlib
import csv
import io
import json
import math
import multiprocessing
import signal
import itertools
from collections import Counter, deque
from concurrent.futures import Future, ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass
from pathlib import Path
from collections.abc import Callable, Mapping
from typing import Any

from tessaro_tools import modules
from tessaro_tools.charts import Distribution, draw_final_balance, draw_lowest_balance, draw_run_length, \
    exact_left_out, present
from tessaro_tools.cli import ToolError, print_json_error
from tessaro_tools.dry_run.one_run import RunResult, exact_lines, exact_summary, play
from tessaro_tools.dry_run.run_files import SINGLE_RUN_FILES, remove_files
from tessaro_tools.outputs import save_figure, shown, write_atomically
from tessaro_tools.progress import ProgressBar
from tessaro_tools.dry_run.replay import ReplayFileError
from tessaro_tools.settings import Settings, derived_seed
from tessaro_tools.stats import TIED_NOTE, WAYS, Risk, exact_risk, interval_text, over_budget_note, print_risk, \
    risk_of, wilson_interval
from tessaro_common.wheels import RecordedWheel, ReplayExhausted, Wheel



def run_seed(batch_seed: int, run: int) -> int:
    """The wheel's seed of run `run` (from 1): the first run of a batch is the single run of its seed."""
    return derived_seed(batch_seed, run)


@dataclass(frozen=True, slots=True)
class RunRecord:
    """What a summary keeps of one run (its spins are let go)."""

    outcome: str | None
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

    goals: int            # runs that reached the goal

    @property
    def goal_rate(self) -> float:
        return self.goals / self.runs


def summarise(records: list[RunRecord]) -> Summary:
    worst = max(range(len(records)), key=lambda i: records[i].drawdown)
    lengths = [r.spins for r in records]
    return Summary(runs=len(records), outcomes=Counter(r.outcome for r in records),
                   stops=Counter((r.outcome, r.reason) for r in records),
                   mean_final_balance=sum(r.final_balance for r in records) / len(records),
                   worst_drawdown=records[worst].drawdown, worst_drawdown_run=worst + 1,
                   worst_drawdown_from=records[worst].drawdown_from,
                   mean_spins=sum(lengths) / len(lengths), most_spins=max(lengths),
                   goals=sum(r.reason == "goal" for r in records))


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


def play_run(td, settings: Settings, batch_seed: int, run: int) -> RunRecord:
    seed = run_seed(batch_seed, run)
    return RunRecord.of(play(td, settings, Wheel(seed, settings.wheel), live_stats=False), settings.balance, seed)


def _ignore_ctrl_c() -> None:
    # Ctrl-C reaches every process of the terminal's group: the batch's own
    # process stops the workers and summarises what was played.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def _play_runs(task: tuple[Settings, int, int, int]) -> list[RunRecord]:
    """A worker's share of a batch: runs `first` to `last` of the batch seed."""
    settings, batch_seed, first, last = task
    td = modules.strategy()
    return [play_run(td, settings, batch_seed, run) for run in range(first, last + 1)]


def runs_per_task(runs: int, jobs: int) -> int:
    """Tasks small enough for the progress bar, for the workers to finish together
    and for Ctrl-C, which waits for the tasks being played, to answer at once."""
    return max(1, min(64, -(-runs // (jobs * 8))))


def play_on_workers(settings: Settings, batch_seed: int, runs: int, jobs: int, meanwhile: Callable[[], None],
                    played: Callable[[list[RunRecord]], None]) -> None:
    """The runs in tasks on `jobs` fresh processes (a fork would copy whatever
    threads and locks this process holds), handed to `played` in their order. A
    few tasks a worker are in flight at a time, so a batch of any size holds
    only those."""
    size = runs_per_task(runs, jobs)
    tasks = ((settings, batch_seed, first, min(first + size - 1, runs)) for first in range(1, runs + 1, size))
    workers = min(jobs, -(-runs // size))
    pool = ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn"), initializer=_ignore_ctrl_c)
    in_flight: deque[Future] = deque(pool.submit(_play_runs, task) for task in itertools.islice(tasks, 4 * workers))
    try:
        meanwhile()
        while in_flight:
            block = in_flight.popleft().result()
            if (task := next(tasks, None)) is not None:
                in_flight.append(pool.submit(_play_runs, task))
            played(block)
    except BrokenProcessPool as error:
        raise ToolError(f"a worker process of the batch ended abruptly ({error}); --jobs 1 plays the batch in "
                        "this process") from None
    finally:
        pool.shutdown(wait=False, cancel_futures=True)


def play_batch(td, settings: Settings, runs: int, batch_seed: int | None, recording: RecordedWheel | None,
               records: list[RunRecord], jobs: int = 1, meanwhile: Callable[[], None] = lambda: None) -> str | None:
    """Plays the runs into `records`, in their order whatever the number of
    `jobs` (a recording is played in one, as it comes); returns why the batch
    stopped early, if it did. `meanwhile` runs while the worker processes play,
    or before the runs when they are played here."""
    progress = ProgressBar(runs, "runs")
    won = 0

    def played(new: list[RunRecord]) -> None:
        nonlocal won
        records.extend(new)
        won += sum(r.reason == "goal" for r in new)
        progress.update(len(records), lambda: f"goal reached in {won / len(records):.1%}")

    size = runs_per_task(runs, jobs)
    try:
        if recording is not None or jobs == 1 or runs <= size:
            meanwhile()
        if recording is not None:
            for _ in range(runs):
                played([RunRecord.of(play(td, settings, recording, live_stats=False), settings.balance)])
        elif batch_seed is None:
            raise ValueError("a batch on the seeded wheel needs its seed")
        elif jobs == 1 or runs <= size:
            for run in range(1, runs + 1):
                played([play_run(td, settings, batch_seed, run)])
        else:
            play_on_workers(settings, batch_seed, runs, jobs, meanwhile, played)
    except KeyboardInterrupt:
        return f"interrupted: {len(records)} of {runs} runs played"
    except (ReplayExhausted, ReplayFileError) as error:
        return f"the replay stopped: {error}, during run {len(records) + 1}; {len(records)} of {runs} runs played"
    finally:
        progress.close()
    return None


def many_runs(td, settings: Settings, runs: int, batch_seed: int | None, recording: RecordedWheel | None,
              folder: Path, odds: Mapping[str, Any] | str, jobs: int, as_json: bool, out) -> int:
    source = f"seed {batch_seed}" if recording is None else f"replaying {recording.source}"
    if not as_json:
        print(f"Tessaro Dozens dry run: {runs} runs on a virtual table, {source}", file=out)
        print(settings.describe(), file=out)
        out.flush()
    records: list[RunRecord] = []
    estimate = math.nan

    def meanwhile() -> None:
        """What needs no runs: the module's estimate and the charts' library."""
        nonlocal estimate
        import matplotlib.figure  # noqa: F401

        with contextlib.redirect_stdout(io.StringIO()):   # its "Please wait" line
            estimate = module_estimate(td, settings)

    stopped = play_batch(td, settings, runs, batch_seed, recording, records, jobs, meanwhile)
    interrupted = bool(stopped and stopped.startswith("interrupted"))
    status = 130 if interrupted else (1 if stopped else 0)
    if not records:
        why = "interrupted before the first run ended" if interrupted else f"{stopped}, before the first run ended"
        if as_json:
            print_json_error(why, status, out)
        else:
            print(why, file=out)
        return status
    if math.isnan(estimate):      # the batch stopped before it was made
        meanwhile()
    summary = summarise(records)
    remove_files(folder, SINGLE_RUN_FILES)
    write_runs_csv(records, folder / "runs.csv")
    chart = draw_batch_chart(settings, records, odds, folder)
    columns = [] if isinstance(odds, str) else [("exact", exact_risk(settings, odds))]
    columns.append((f"{len(records)} runs", sampled_risk(settings, records)))
    if as_json:
        print_batch_json(settings, source, batch_seed, runs, stopped, summary, estimate, odds, columns,
                         {"runs": str(folder / "runs.csv"), "chart": [str(p) for p in chart]}, out)
        return status
    if stopped:
        print(f"{stopped}, summarised below", file=out)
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
    print(f"goal reached        {summary.goal_rate:.1%} of runs, {interval_text(summary.goals, summary.runs)}",
          file=out)
    print(f"module estimate     {estimate:.2f}% for its simpler model: dozens 1 and 3, the stake tripled after "
          "each loss", file=out)
    for line in exact_lines(odds, settings):
        print(line, file=out)
    print(file=out)
    print_risk(settings, columns, out, over_budget_note(odds))
    print(file=out)
    print(f"Runs:    {shown(folder / 'runs.csv')} (with each run's seed: --replay-run N plays run N again)"
          if batch_seed is not None else f"Runs:    {shown(folder / 'runs.csv')}", file=out)
    print(f"Chart:   {shown(chart[0])} (also {chart[1].name})", file=out)
    return status


def print_batch_json(settings: Settings, source: str, batch_seed: int | None, runs: int, stopped: str | None,
                     summary: Summary, estimate: float, odds: Mapping[str, Any] | str,
                     columns: list[tuple[str, Risk]], files: dict, out) -> None:
    """The batch's summary as one JSON document, every chance a fraction."""
    stops: dict[str, dict[str, int]] = {}
    for (outcome, reason), n in sorted(summary.stops.items()):
        stops.setdefault(outcome, {})[reason] = n
    low, high = wilson_interval(summary.goals, summary.runs)
    document = {
        "settings": settings.as_dict(), "source": source, "seed": batch_seed, "runs_asked": runs,
        "runs": summary.runs, "stopped_early": stopped, "outcomes": stops,
        "mean_final_balance": summary.mean_final_balance,
        "worst_drawdown": {"drawdown": summary.worst_drawdown, "run": summary.worst_drawdown_run,
                           "from": summary.worst_drawdown_from},
        "mean_spins": summary.mean_spins, "most_spins": summary.most_spins,
        "goal_rate": summary.goal_rate, "goal_interval": [low, high],
        "module_estimate": estimate / 100, "exact": exact_summary(odds),
        "risk": {("sampled" if name.endswith(" runs") else name): risk.as_dict() for name, risk in columns},
        "files": files,
    }
    json.dump(document, out, indent=2)
    print(file=out)


def draw_batch_chart(settings: Settings, records: list[RunRecord], odds: Mapping[str, Any] | str,
                     folder: Path) -> list[Path]:
    """Where the runs end, how low the balance fell and how long they lasted,
    the sample filled and the exact distribution drawn over it."""
    from matplotlib.figure import Figure

    exact = odds if isinstance(odds, dict) else {}
    sample = f"{len(records)} runs"
    figure = Figure(figsize=(16, 5), layout="constrained")
    finals, lowest, lengths = figure.subplots(1, 3, width_ratios=(1.4, 1, 1))
    draw_final_balance(finals, settings, present([
        Distribution.of(sample, Counter(r.final_balance for r in records).items()),
        Distribution.of("exact", exact.get("final_balance"))]), sum(r.reason == "goal" for r in records) / len(records))
    draw_lowest_balance(lowest, settings, present([
        Distribution.of(sample, Counter(r.lowest_balance for r in records).items()),
        Distribution.of("exact", exact.get("lowest_balance"))]), exact_left_out(odds, "lowest_balance"))
    draw_run_length(lengths, present([Distribution.of(sample, Counter(r.spins for r in records).items()),
                                      Distribution.of("exact", exact.get("spins"))]), exact_left_out(odds, "spins"))
    figure.suptitle(f"Tessaro Dozens dry run, {len(records)} runs: {settings.describe().replace(chr(10), '; ')}",
                    fontsize=10)
    return save_figure(figure, folder / "runs", dpi=110)
