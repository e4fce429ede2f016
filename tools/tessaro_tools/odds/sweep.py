"""The odds over a grid of base units and goals around the user's options, as
heatmaps (PNG and SVG) and a table (CSV).

The grid spans a fixed range: base units from half to twice the options' base
unit, goals from a quarter to four times the options' goal, each axis in
`cells` steps (rounded to cents; steps that round alike are one column)."""
from __future__ import annotations

import csv
import io
import math
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import TYPE_CHECKING

from tessaro_tools.exact import solve_many
from tessaro_tools.outputs import save_figure, shown, write_atomically
from tessaro_tools.progress import ProgressBar
from tessaro_tools.settings import Settings

if TYPE_CHECKING:
    from matplotlib.figure import Figure
    from tessaro_odds import _ExactKey

BASE_UNIT_RANGE = (0.5, 2.0)
GOAL_RANGE = (0.25, 4.0)


def grid_values(centre: float, span: tuple[float, float], cells: int) -> list[float]:
    low, high = span
    factors = [1.0] if cells == 1 else [low + (high - low) * i / (cells - 1) for i in range(cells)]
    return sorted({round(centre * f, 2) for f in factors} - {0.0})


@dataclass
class Sweep:
    base_units: list[float]
    goals: list[float]
    goal_chance: list[list[float]]      # [goal][base unit]; nan where the cell was not solved
    expected_loss: list[list[float]]
    flat_goal_chance: list[list[float]] | None = None
    share_of_best: list[list[float]] | None = None   # the goal chance over the best possible's; nan if either refused
    interrupted: bool = False
    simulated: set[tuple[int, int]] = field(default_factory=set)   # (goal, base unit) cells filled by sampling

    @property
    def cells(self) -> int:
        return len(self.base_units) * len(self.goals)

    def unsolved(self) -> int:
        return sum(math.isnan(v) for row in self.goal_chance for v in row)

    def source(self, j: int, i: int) -> str:
        if (j, i) in self.simulated:
            return "simulated"
        return "" if math.isnan(self.goal_chance[j][i]) else "exact"

    def rows(self) -> list[dict]:
        rows = []
        for j, goal in enumerate(self.goals):
            for i, base_unit in enumerate(self.base_units):
                row = {"base_unit": base_unit, "goal": goal, "goal_probability": _number(self.goal_chance[j][i]),
                       "expected_loss": _number(self.expected_loss[j][i]), "source": self.source(j, i)}
                if self.flat_goal_chance is not None:
                    row["flat_goal_probability"] = _number(self.flat_goal_chance[j][i])
                if self.share_of_best is not None:
                    row["share_of_best"] = _number(self.share_of_best[j][i])
                rows.append(row)
        return rows


def _number(x: float) -> float | None:
    return None if math.isnan(x) else x


# Cells solved in one call: enough to keep every core busy to the end of
# each call, few enough that the progress moves and Ctrl-C keeps what was solved.
CELLS_PER_CALL = 256
# What the sweep shows of each cell's solve.
SWEEP_KEYS: tuple[_ExactKey, ...] = ("goal", "mean_final_balance")


def solve_grid(settings: Settings, cells: int, compare_flat: bool, sample=None, best=None) -> Sweep:
    """Solves the cells many at once on every core (exact.solve_many), with their
    flat baselines when asked; a cell the solver refuses is filled from
    `sample(settings)` (a Monte Carlo result) when given, else stays nan. With
    `best(cells)` (the best possible goal chance of each, nan where refused), each
    exactly solved cell's chance is also given as a share of it. Ctrl-C keeps the
    cells solved so far."""
    base_units = grid_values(settings.base_unit, BASE_UNIT_RANGE, cells)
    goals = grid_values(settings.goal, GOAL_RANGE, cells)
    blank = [[math.nan] * len(base_units) for _ in goals]
    sweep = Sweep(base_units, goals, [r[:] for r in blank], [r[:] for r in blank],
                  [r[:] for r in blank] if compare_flat else None, [r[:] for r in blank] if best else None)
    grid = [(j, i, replace(settings, base_unit=base_unit, goal=goal))
            for j, goal in enumerate(goals) for i, base_unit in enumerate(base_units)]
    progress = ProgressBar(sweep.cells, "solving", unit="cells")
    try:
        for start in range(0, len(grid), CELLS_PER_CALL):
            part = grid[start:start + CELLS_PER_CALL]
            solved = solve_many([cell for _, _, cell in part], SWEEP_KEYS)
            flats: list[dict | str | None] = [None] * len(part)
            if compare_flat:
                flats = list(solve_many([cell.flat() for _, _, cell in part], SWEEP_KEYS))
            exact_cells = []
            for (j, i, cell), solved_odds, solved_flat in zip(part, solved, flats):
                odds: dict | None = None
                flat: dict | None = None
                if isinstance(solved_odds, dict) and not isinstance(solved_flat, str):
                    odds, flat = solved_odds, solved_flat
                    exact_cells.append((j, i, cell))
                elif sample is not None:
                    try:
                        odds, flat = _rates(sample(cell)), (_rates(sample(cell.flat())) if compare_flat else None)
                        sweep.simulated.add((j, i))
                    except ValueError:
                        pass
                if odds is not None:
                    sweep.goal_chance[j][i] = odds["goal"]
                    sweep.expected_loss[j][i] = settings.balance - odds["mean_final_balance"]
                if sweep.flat_goal_chance is not None and flat is not None:
                    sweep.flat_goal_chance[j][i] = flat["goal"]
            if sweep.share_of_best is not None:
                for (j, i, _), most in zip(exact_cells, best([cell for _, _, cell in exact_cells])):
                    goal = sweep.goal_chance[j][i]
                    sweep.share_of_best[j][i] = goal / most if most > 0 else math.nan
            progress.update(start + len(part))
    except KeyboardInterrupt:
        sweep.interrupted = True
    finally:
        progress.close()
    return sweep


def _rates(simulated: dict) -> dict:
    """A Monte Carlo result in the exact result's terms: the goal as a share of the runs."""
    return {"goal": simulated["goal"] / simulated["runs"], "mean_final_balance": simulated["mean_final_balance"]}


def write_sweep_csv(sweep: Sweep, path: Path) -> None:
    text = io.StringIO()
    rows = sweep.rows()
    writer = csv.DictWriter(text, fieldnames=list(rows[0]))
    writer.writeheader()
    for row in rows:
        writer.writerow({k: ("" if v is None else v if isinstance(v, str) else f"{v:.12g}") for k, v in row.items()})
    write_atomically(path, text.getvalue().encode())


def draw_sweep(settings: Settings, sweep: Sweep, folder: Path) -> list[Path]:
    return save_figure(draw_sweep_figure(settings, sweep), folder / "sweep", dpi=110)


def draw_sweep_figure(settings: Settings, sweep: Sweep) -> Figure:
    from matplotlib.figure import Figure
    from matplotlib.patches import Rectangle

    panels = [(sweep.goal_chance, "chance of reaching the goal", "viridis", (0.0, 1.0), True),
              (sweep.expected_loss, "expected loss: balance minus mean final balance", "magma_r",
               (0.0, float(settings.loss_limit)), False)]
    if sweep.share_of_best is not None:
        panels.append((sweep.share_of_best, "the goal chance as a share of the best possible\n"
                       "(any one bet a spin; hatched where either is not solved)", "cividis", (0.0, 1.0), True))
    if sweep.flat_goal_chance is not None:
        panels.append((sweep.flat_goal_chance, "chance of reaching the goal, flat stake (one base unit)",
                       "viridis", (0.0, 1.0), True))
    rows, columns = (1, len(panels)) if len(panels) <= 3 else (2, 2)
    figure = Figure(figsize=(8 * columns, 7 * rows), layout="constrained")
    for k, (values, title, colours, (low, high), percent) in enumerate(panels, 1):
        axes = figure.add_subplot(rows, columns, k)
        axes.set_facecolor("#eeeeee")
        x, y = edges(sweep.base_units), edges(sweep.goals)
        # Cells too large to solve: hatched under the colour mesh, which leaves them empty.
        axes.fill_between([x[0], x[-1]], y[0], y[-1], hatch="///", facecolor="#eeeeee", edgecolor="#9e9e9e",
                          linewidth=0)
        image = axes.pcolormesh(x, y, values, cmap=colours, shading="flat", vmin=low, vmax=high)
        for j, i in sweep.simulated:
            if math.isnan(values[j][i]):
                continue
            axes.add_patch(Rectangle((x[i], y[j]), x[i + 1] - x[i], y[j + 1] - y[j], fill=False, hatch="..",
                                     edgecolor="white", linewidth=0))
        bar = figure.colorbar(image, ax=axes)
        if percent:
            bar.ax.yaxis.set_major_formatter(lambda v, _: f"{v:.0%}")
        else:
            bar.set_label(f"money; {settings.loss_limit:g} is the whole loss limit")
            share = bar.ax.secondary_yaxis("left", functions=percent_of(settings.balance))
            share.set_ylabel("% of the balance")
        axes.plot([settings.base_unit], [settings.goal], marker="o", markersize=9, markerfacecolor="none",
                  markeredgecolor="#00bcd4", markeredgewidth=2)
        axes.set_title(title, fontsize=12)
        axes.set_xlabel("base unit")
        axes.set_ylabel("goal")
    unsolved = sweep.unsolved()
    figure.suptitle(f"Tessaro Dozens, exact odds per cell: balance {settings.balance:g}, loss limit "
                    f"{settings.loss_limit:g}, table maximum {settings.table_max:g}, progression "
                    f"{','.join(f'{m:g}' for m in settings.progression)}.\nCircle: the options given"
                    + (f"; dotted: {len(sweep.simulated)} cells too large to solve exactly, from the Monte Carlo"
                       if sweep.simulated else "")
                    + (f"; hatched: {unsolved} cells too large to solve exactly" if unsolved else "")
                    + f". On this {settings.wheel} wheel every cell loses {settings.house_edge_text()} of the "
                      "money it stakes.", fontsize=12)
    return figure


def percent_of(whole: float):
    """The two conversions between money and per cent of `whole`, for a second axis."""

    def to_percent(money):
        return money * (100 / whole)

    def to_money(percent):
        return percent * (whole / 100)

    return to_percent, to_money


def edges(centres: list[float]) -> list[float]:
    """Cell edges halfway between the grid's values."""
    if len(centres) == 1:
        return [centres[0] * 0.9, centres[0] * 1.1]
    middle = [(a + b) / 2 for a, b in zip(centres, centres[1:])]
    return [2 * centres[0] - middle[0], *middle, 2 * centres[-1] - middle[-1]]


def sweep_lines(sweep: Sweep, paths: list[Path], table: Path) -> list[str]:
    unsolved = sweep.unsolved()
    solved = sweep.cells - unsolved
    sampled = len(sweep.simulated)
    lines = [f"Solved {solved - sampled} of {sweep.cells} settings exactly"
             + (f", {sampled} too large to solve from the Monte Carlo (dotted)" if sampled else "")
             + (f" ({unsolved} too large to solve, hatched)" if unsolved and not sweep.interrupted else "")
             + (" before the interruption; the rest are hatched" if sweep.interrupted else "")]
    lines.append(f"Heatmaps: {shown(paths[0])} (also {paths[1].name}), table: {shown(table)}")
    return lines
