"""The Monte Carlo of the live strategy for the odds tool: played in fixed
chunks, so a terminal shows its progress and Ctrl-C keeps what was played."""
from __future__ import annotations

import math
from collections import Counter
from typing import Literal

from tessaro_tools import modules
from tessaro_tools.progress import ProgressBar
from tessaro_tools.settings import Settings, derived_seed
from tessaro_tools.stats import wilson_interval

CHUNK_RUNS = 50_000
MODES: tuple[Literal["hot", "ftw", "static"], ...] = ("hot", "ftw", "static")


def merge(parts: list[dict]) -> dict:
    """One result of the runs of all `parts`, as tessaro_odds.simulate gives one."""
    odds = modules.odds()
    runs = sum(p["runs"] for p in parts)
    merged: dict = {"runs": runs, "seed": parts[0]["seed"]}
    merged.update((key, parts[0][key]) for key in ("mode", "auto_switch", "static_pair"))
    for key in odds.STOPS:
        merged[key] = sum(p[key] for p in parts)
    merged["labels"] = {label: sum(p["labels"][label] for p in parts) for label in odds.LABELS}
    merged["recorded_as"] = {}
    for stop in odds.STOPS:
        labels = {label: sum(p["recorded_as"].get(stop, {}).get(label, 0) for p in parts) for label in odds.LABELS}
        if any(labels.values()):
            merged["recorded_as"][stop] = {label: n for label, n in labels.items() if n}
    merged["goal_interval"] = wilson_interval(merged["goal"], runs)
    for key in ("mean_final_balance", "mean_spins", "mean_staked"):
        merged[key] = sum(p[key] * p["runs"] for p in parts) / runs
    # The spread of all runs from each part's: its own spread and its mean's distance from the whole's.
    mean = merged["mean_final_balance"]
    merged["final_balance_sd"] = math.sqrt(sum(
        p["runs"] * (p["final_balance_sd"] ** 2 + (p["mean_final_balance"] - mean) ** 2) for p in parts) / runs)
    for key in ("final_balance", "worst_drawdown", "spins", "lowest_balance"):
        histogram: Counter = Counter()
        for p in parts:
            histogram.update(dict(p[key]))
        merged[key] = sorted(histogram.items())
    return merged


def simulate(settings: Settings, runs: int, seed: int, mode: Literal["hot", "ftw", "static"] | None = None) -> dict:
    """One call of the Monte Carlo for these settings (in their own mode unless `mode` is given)."""
    return dict(modules.odds().simulate(
        settings.base_unit, settings.balance, settings.goal, settings.loss_limit, settings.table_max,
        settings.progression, mode=mode or settings.mode, auto_switch=settings.auto_switch,  # type: ignore[arg-type]
        static_pair=settings.static_pair, runs=runs, seed=seed, wheel=settings.wheel))


def simulate_modes(settings: Settings, runs: int, seed: int) -> tuple[dict[str, dict], bool]:
    """{mode: result} for each mode, and whether Ctrl-C stopped the work early.
    Each mode plays the same chunks: chunk k of `seed` is seeded derived_seed(seed, k),
    so the first CHUNK_RUNS runs are one simulate call with `seed` itself."""
    chunks = [min(CHUNK_RUNS, runs - start) for start in range(0, runs, CHUNK_RUNS)]
    progress = ProgressBar(runs * len(MODES), "simulating", unit="runs")
    done = 0
    parts: dict[str, list[dict]] = {}
    interrupted = False
    try:
        for mode in MODES:
            for k, size in enumerate(chunks, 1):
                played = simulate(settings, size, derived_seed(seed, k), mode)
                parts.setdefault(mode, []).append(played)
                done += size
                progress.update(done, mode)
    except KeyboardInterrupt:
        interrupted = True
    finally:
        progress.close()
    return {mode: merge(chunk_results) for mode, chunk_results in parts.items()}, interrupted
