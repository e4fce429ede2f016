"""Figures of a batch of runs, exact or sampled: the interval of a rate, the
quantiles of a distribution and the risk summary of a setting."""
from __future__ import annotations

import math
from collections.abc import Callable, Iterable, Mapping
from dataclasses import asdict, dataclass

from tessaro_common.table_pace import SECONDS_PER_SPIN
from tessaro_tools.settings import Settings

Z_95 = 1.959963984540054

# The ways a run stops, by the names tessaro_odds gives them (its STOPS, in that
# order), and the note on the host's "Tied": the tools' one wording of them.
WAYS = {
    "goal": "goal reached",
    "loss_limit_stop": "next stake refused by the loss limit",
    "table_max_stop": "next stake above the table maximum",
    "lost": "balance past the loss limit",
}
TIED_NOTE = '"Tied": the run ended at its starting balance, whether or not it bet'

INTERVAL = "95% Wilson interval"


def wilson_interval(successes: int, trials: int, z: float = Z_95) -> tuple[float, float]:
    """The Wilson score interval for a proportion: sound near 0 and 1 and for small counts."""
    p = successes / trials
    centre = (p + z * z / (2 * trials)) / (1 + z * z / trials)
    half = z / (1 + z * z / trials) * math.sqrt(p * (1 - p) / trials + z * z / (4 * trials * trials))
    return max(0.0, centre - half), min(1.0, centre + half)


def interval_text(successes: int, trials: int) -> str:
    low, high = wilson_interval(successes, trials)
    return f"{low:.2%} to {high:.2%} ({INTERVAL})"


Weighted = Iterable[tuple[float, float]]


def weighted(values: Mapping | Weighted | None) -> list[tuple[float, float]] | None:
    """(value, weight) pairs sorted by value, from a dict or a list of pairs."""
    if values is None:
        return None
    pairs = values.items() if isinstance(values, Mapping) else values
    return sorted((float(v), float(w)) for v, w in pairs)


def quantile(pairs: list[tuple[float, float]], q: float) -> float:
    """The lowest value with at least a share q of the weight at or below it."""
    total = sum(w for _, w in pairs)
    running = 0.0
    for value, w in pairs:
        running += w
        if running >= q * total * (1 - 1e-12):
            return value
    return pairs[-1][0]


def mean_of_lowest(histogram: Mapping | Weighted, count: int) -> float | None:
    """The mean of the `count` lowest of the sampled values {value: runs}. The runs
    that miss the goal are the lowest (every other run ends at or above the goal
    line, each that misses it below), so this is their mean final balance,
    without a goal line of the tool's own."""
    if count <= 0:
        return None
    total, left = 0.0, count
    for value, runs in weighted(histogram) or ():
        taken = min(int(runs), left)
        total, left = total + value * taken, left - taken
        if not left:
            break
    return total / count


def share(pairs: list[tuple[float, float]], below: float) -> float:
    return sum(w for v, w in pairs if v < below) / sum(w for _, w in pairs)


@dataclass(frozen=True)
class Risk:
    """What a setting risks, each figure None where its source does not give it."""

    mean_loss_when_missed: float | None
    worst_final_balance_5: float | None
    losing_more_than_half: float | None
    mean_staked: float | None
    lowest_balance_median: float | None
    lowest_balance_5: float | None
    spins_median: float | None
    spins_95: float | None
    mean_spins: float | None
    mean_loss: float | None             # the starting balance minus the mean final balance

    @property
    def hours(self) -> float | None:
        """The expected time at the table, at the virtual table's pace."""
        return None if self.mean_spins is None else self.mean_spins * SECONDS_PER_SPIN / 3600

    @property
    def loss_per_hour(self) -> float | None:
        """The expected loss over the expected time: what a player who plays run after run loses an hour."""
        hours = self.hours
        return None if self.mean_loss is None or not hours else self.mean_loss / hours

    def as_dict(self) -> dict:
        return {**asdict(self), "hours": self.hours, "loss_per_hour": self.loss_per_hour}


def risk_of(settings: Settings, *, final_balance=None, spins=None, lowest_balance=None,
            mean_final_balance: float | None = None, mean_final_balance_missed: float | None = None,
            mean_staked: float | None = None, mean_spins: float | None = None) -> Risk:
    """The risk summary from distributions given as {value: weight} or (value, weight) pairs,
    probabilities (exact) or counts (sampled) alike, and the means their source measured."""
    start = round(settings.balance, 2)
    finals, lengths, lowest = weighted(final_balance), weighted(spins), weighted(lowest_balance)
    return Risk(
        mean_loss_when_missed=None if mean_final_balance_missed is None else start - mean_final_balance_missed,
        worst_final_balance_5=quantile(finals, 0.05) if finals else None,
        losing_more_than_half=share(finals, start / 2) if finals else None,
        mean_staked=mean_staked,
        lowest_balance_median=quantile(lowest, 0.5) if lowest else None,
        lowest_balance_5=quantile(lowest, 0.05) if lowest else None,
        spins_median=quantile(lengths, 0.5) if lengths else None,
        spins_95=quantile(lengths, 0.95) if lengths else None,
        mean_spins=mean_spins,
        mean_loss=None if mean_final_balance is None else start - mean_final_balance)


def _money(x: float) -> str:
    return f"{x:.2f}"


def _spins(x: float) -> str:
    return f"{x:.0f} spins"


def _time(hours: float) -> str:
    return f"{hours:.1f} h" if hours >= 1.5 else f"{hours * 60:.0f} min"


@dataclass(frozen=True)
class RiskRow:
    figure: str
    reference: str          # what the figure is measured from
    field: str              # the attribute of Risk it shows
    text: Callable[[float], str]

    def cell(self, risk: Risk) -> str | None:
        value = getattr(risk, self.field)
        return None if value is None else self.text(value)


def risk_rows(settings: Settings) -> list[RiskRow]:
    """The rows of the summary, in order."""
    start = round(settings.balance, 2)
    return [
        RiskRow("mean loss when the goal is missed", f"the starting balance {start:.2f}", "mean_loss_when_missed",
                _money),
        RiskRow("5% worst final balance", "5% of runs end at or below it", "worst_final_balance_5", _money),
        RiskRow("chance of losing more than half", f"a final balance below {start / 2:.2f}", "losing_more_than_half",
                lambda x: f"{x:.2%}"),
        RiskRow("expected money staked", "all stakes of a run added up", "mean_staked", _money),
        RiskRow("lowest balance, median", "after each settled result, the start included", "lowest_balance_median",
                _money),
        RiskRow("lowest balance, 5% worst", "5% of runs fall to it or lower", "lowest_balance_5", _money),
        RiskRow("run length, median", "spins from the first bet", "spins_median", _spins),
        RiskRow("run length, 95%", "95% of runs end within it", "spins_95", _spins),
        RiskRow("expected time at the table", f"{SECONDS_PER_SPIN:.0f} s a spin, the virtual table's pace", "hours",
                _time),
        RiskRow("expected loss per hour", "the expected loss over the expected time", "loss_per_hour", _money),
    ]


def print_risk(settings: Settings, columns: list[tuple[str, Risk]], out, note: str | None = None) -> None:
    """The risk summary, one column per source (exact, sampled, ...), and a note under it."""
    print(f"{'risk':<34}" + "".join(f" {name:>12}" for name, _ in columns) + "   measured from", file=out)
    for row in risk_rows(settings):
        cells = "".join(f" {(row.cell(risk) or '-'):>12}" for _, risk in columns)
        print(f"{row.figure:<34}{cells}   {row.reference}", file=out)
    if note:
        print(f"({note})", file=out)


# The distributions an exact solve can leave out, in the player's words.
DISTRIBUTION_WORDS = {"spins": "run length", "lowest_balance": "lowest balance"}


def over_budget(odds: Mapping | str) -> tuple[str, ...]:
    """The keys of the distributions the exact solve left out as over its budget."""
    return tuple(odds.get("distributions_over_budget") or ()) if isinstance(odds, Mapping) else ()


def over_budget_note(odds: Mapping | str) -> str | None:
    """Why the exact column shows "-" in the rows of a distribution the solve left out."""
    words = [DISTRIBUTION_WORDS[key] for key in over_budget(odds)]
    if not words:
        return None
    verb = "is" if len(words) == 1 else "are"
    return f"exact \"-\": the {' and the '.join(words)} {verb} over the exact solver's budget at these settings"


def exact_risk(settings: Settings, odds: Mapping) -> Risk:
    """The risk from the exact solve; the distributions it leaves out (None) are left out here too."""
    return risk_of(settings, final_balance=odds["final_balance"], spins=odds.get("spins"),
                   lowest_balance=odds.get("lowest_balance"),
                   mean_final_balance=odds["mean_final_balance"],
                   mean_final_balance_missed=odds["mean_final_balance_missed"],
                   mean_staked=odds["mean_staked"], mean_spins=odds["mean_spins"])
