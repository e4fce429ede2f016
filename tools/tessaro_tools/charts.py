"""The distributions of a setting as a player reads them, drawn the same way for
the dry run's batch and the odds tool's report: where the runs end (a
cumulative curve, so the losing runs show as clearly as the spike at the goal),
how low the balance falls and how long a run lasts (binned for any range).

Each panel takes one or more distributions as (value, weight) pairs, exact
probabilities or sampled counts alike; the first is filled, the others drawn
as lines over it."""
from __future__ import annotations

import math
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from tessaro_tools.settings import CURRENCY, Settings
from tessaro_tools.stats import over_budget, weighted

if TYPE_CHECKING:
    from matplotlib.axes import Axes

MOST_BINS = 40
LOSS = "#c62828"
GAIN = "#2e7d32"
NEUTRAL = "#757575"
COLOURS = ("#1565c0", "#ef6c00", "#6a1b9a")


@dataclass(frozen=True)
class Distribution:
    label: str                       # "exact", "2000 runs", ...
    pairs: list[tuple[float, float]]  # (value, weight), any weights

    @classmethod
    def of(cls, label: str, values) -> Distribution | None:
        """A distribution from a dict or (value, weight) pairs; None when there is none or it is empty."""
        pairs = weighted(values)
        return cls(label, pairs) if pairs and sum(w for _, w in pairs) > 0 else None

    def shares(self) -> list[tuple[float, float]]:
        total = sum(w for _, w in self.pairs)
        return [(v, w / total) for v, w in self.pairs]

    def share_below(self, level: float) -> float:
        return sum(w for v, w in self.shares() if v < level)


def present(distributions: Iterable[Distribution | None]) -> list[Distribution]:
    return [d for d in distributions if d is not None]


def draw_final_balance(axes: Axes, settings: Settings, distributions: Sequence[Distribution],
                       reached: float | None) -> None:
    """The share of runs that end at or below each balance: the losing runs are
    the curve's rise below the start, the runs that reach the goal (`reached`,
    the first distribution's share) its jump at the end."""
    from matplotlib.ticker import PercentFormatter

    start = round(settings.balance, 2)
    goal_line = start + round(settings.goal, 2)
    floor = start - round(settings.loss_limit, 2)
    if not distributions:
        _nothing(axes, "final balance")
        return
    axes.axvspan(floor, start, color=LOSS, alpha=0.07, linewidth=0)
    axes.axvspan(start, goal_line, color=GAIN, alpha=0.07, linewidth=0)
    for k, distribution in enumerate(distributions):
        values, cumulative = _cumulative(distribution.shares())
        xs, ys = [floor, *values, goal_line], [0.0, *cumulative, 1.0]
        if k == 0:
            axes.fill_between(xs, ys, step="post", color=COLOURS[0], alpha=0.18, linewidth=0)
        axes.step(xs, ys, where="post", color=COLOURS[k], linewidth=1.8 if k == 0 else 1.2,
                  linestyle="-" if k == 0 else "--", label=distribution.label)
    main = distributions[0]
    below_start, below_half = main.share_below(start), main.share_below(start / 2)
    axes.axvline(start, color=NEUTRAL, linestyle=":", linewidth=1)
    lines = [f"{below_start:.1%} of runs end below the start, {start:.2f}"]
    axes.plot([start], [below_start], "o", color=LOSS, markersize=5)
    if floor < start / 2:    # else no run can lose half
        lines.append(f"{below_half:.1%} lose more than half (end below {start / 2:.2f})")
        axes.plot([start / 2], [below_half], "o", color=LOSS, markersize=5)
    if reached is not None:
        lines.append(f"{reached:.1%} reach the goal, {goal_line:.2f}")
    axes.text(0.03, 0.95, "\n".join(lines), transform=axes.transAxes, ha="left", va="top", fontsize=10,
              linespacing=1.6, bbox={"boxstyle": "round", "facecolor": "white", "edgecolor": "#bdbdbd"})
    axes.set_ylim(0, 1.02)
    axes.set_xlim(floor - (goal_line - floor) * 0.02, goal_line + (goal_line - floor) * 0.02)
    axes.yaxis.set_major_formatter(PercentFormatter(1))
    axes.set_title("where the runs end: share of runs at or below each final balance", fontsize=11)
    axes.set_xlabel(f"final balance ({CURRENCY})")
    axes.set_ylabel("share of runs")
    axes.grid(True, alpha=0.3)
    if len(distributions) > 1:
        axes.legend(fontsize=9, loc="center left")


def draw_lowest_balance(axes: Axes, settings: Settings, distributions: Sequence[Distribution],
                        missing: Sequence[str] = ()) -> None:
    """How far the balance falls in a run, the start included, in bins of whole cents;
    `missing` names each distribution left out, and why."""
    start = round(settings.balance, 2)
    if not distributions:
        _nothing(axes, "lowest balance", missing)
        return
    note = _binned(axes, distributions, cents=True)
    axes.axvline(start, color=NEUTRAL, linestyle=":", linewidth=1, label=f"start {start:.2f}")
    _name_missing(axes, missing)
    axes.set_title("how low the balance falls (share of runs)", fontsize=11)
    axes.set_xlabel(f"lowest balance after a settled result ({CURRENCY}){note}")
    axes.legend(fontsize=9, loc="upper left")


def draw_run_length(axes: Axes, distributions: Sequence[Distribution], missing: Sequence[str] = ()) -> None:
    if not distributions:
        _nothing(axes, "run length", missing)
        return
    note = _binned(axes, distributions, cents=False)
    axes.set_title("how long a run lasts (share of runs)", fontsize=11)
    axes.set_xlabel(f"spins from the first bet{note}")
    _name_missing(axes, missing)
    if len(distributions) + len(missing) > 1:
        axes.legend(fontsize=9)


NICE_STEPS = (1, 2, 5)
TAIL = 0.999     # a run-length axis ends where this share of runs has ended


def bin_edges(values: Sequence[float], unit: float) -> list[float]:
    """At most MOST_BINS bins of one width covering `values`: a round number of
    the step between the values (whole cents, whole spins, or the ladder's
    coarser grid), so that every bin holds as many of the possible values."""
    units = [round(v / unit) for v in values]
    step = math.gcd(*(u - units[0] for u in units[1:])) or 1
    low, high = min(units), max(units)
    needed = (high - low) // step + 1
    factor = next(n * 10**k for k in range(20) for n in NICE_STEPS if n * 10**k * MOST_BINS >= needed)
    width = factor * step
    first = low - step / 2
    count = max(1, math.ceil((high + step / 2 - first) / width))
    return [(first + width * i) * unit for i in range(count + 1)]


def _binned(axes: Axes, distributions: Sequence[Distribution], cents: bool) -> str:
    """Draws the histograms; returns what the axis label should add: the bins' width, a tail left out."""
    from matplotlib.ticker import PercentFormatter

    unit = 0.01 if cents else 1
    shown_up_to = None if cents else max(_quantile(d.shares(), TAIL) for d in distributions)
    values = sorted({v for d in distributions for v, _ in d.pairs if shown_up_to is None or v <= shown_up_to})
    # One value alone (every run alike) gets a bar of one whole unit, not a sliver.
    edges = bin_edges(values, unit) if len(values) > 1 else [values[0] - 0.5, values[0] + 0.5]
    axes.ticklabel_format(axis="x", useOffset=False)
    for k, distribution in enumerate(distributions):
        shares = [(v, w) for v, w in distribution.shares() if shown_up_to is None or v <= shown_up_to]
        axes.hist([v for v, _ in shares], bins=edges, weights=[w for _, w in shares],
                  histtype="stepfilled" if k == 0 else "step", color=COLOURS[k], alpha=0.55 if k == 0 else 1,
                  linewidth=1.5, label=distribution.label)
    axes.yaxis.set_major_formatter(PercentFormatter(1))
    width = (edges[1] - edges[0]) / unit
    notes = []
    if round(width) > 1:
        notes.append(f"in bins of {width * unit:.2f}" if cents else f"in bins of {round(width)}")
    if shown_up_to is not None:
        longest = max(d.pairs[-1][0] for d in distributions)
        if longest > shown_up_to:
            notes.append(f"{1 - TAIL:.1%} of runs last longer, up to {longest:.0f}")
    axes.grid(True, alpha=0.3)
    return "".join(f"\n{note}" if k == 0 else f"; {note}" for k, note in enumerate(notes))


def _quantile(shares: list[tuple[float, float]], q: float) -> float:
    running = 0.0
    for value, share in shares:
        running += share
        if running >= q:
            return value
    return shares[-1][0]


def _cumulative(shares: list[tuple[float, float]]) -> tuple[list[float], list[float]]:
    values, cumulative, running = [], [], 0.0
    for value, share in shares:
        running += share
        values.append(value)
        cumulative.append(min(running, 1.0))
    return values, cumulative


def _nothing(axes: Axes, what: str, missing: Sequence[str] = ()) -> None:
    axes.text(0.5, 0.5, "\n".join([f"{what}: not known for these settings", *missing]), transform=axes.transAxes,
              ha="center", va="center", fontsize=10, color=NEUTRAL)
    axes.set_axis_off()


def _name_missing(axes: Axes, missing: Sequence[str]) -> None:
    """A legend line for each distribution the panel lacks, so that its absence is read as such."""
    for text in missing:
        axes.plot([], [], linestyle="none", label=text)


def exact_left_out(odds: Mapping[str, Any] | str, key: str) -> list[str]:
    """The legend line for the exact distribution `key` where the solve left it out as over its budget."""
    return ["exact: over the solver's budget"] if key in over_budget(odds) else []
