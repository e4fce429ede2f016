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
    refused: set[tuple[int, int]] = field(default_factory=set)     # cells the exact solve refused

    @property
    def cells(self) -> int:
        return len(self.base_units) * len(self.goals)

    def unsolved(self) -> int:
        """Cells too large to solve exactly that no sample filled."""
        return sum(math.isnan(self.goal_chance[j][i]) for j, i in self.refused)

    def not_reached(self) -> int:
        """Cells an interruption left before their turn."""
        return sum(math.isnan(v) for row in self.goal_chance for v in row) - self.unsolved()

    def source(self, j: int, i: int) -> str:
        if (j, i) in self.simulated:
            return "simulated"
        if not math.isnan(self.goal_chance[j][i]):
            return "exact"
        return "refused" if (j, i) in self.refused else "interrupted"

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
                else:
                    sweep.refused.add((j, i))
                    if sample is not None:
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


@dataclass(frozen=True)
class Panel:
    values: list[list[float]]
    title: str
    colours: str
    high: float        # the top of the colour scale: fixed, so that sweeps compare
    label: str         # what one cell's figure is, for the colour bar


# A loss above this share of the balance is marked as beyond the scale.
LOSS_SCALE = 0.30
# Cells are labelled with their figure up to this many on an axis.
LABELLED_CELLS = 24


def draw_sweep_figure(settings: Settings, sweep: Sweep) -> Figure:
    from matplotlib.figure import Figure
    from matplotlib.patches import Rectangle
    from matplotlib.ticker import PercentFormatter

    loss_share = [[v / settings.balance for v in row] for row in sweep.expected_loss]
    panels = [Panel(sweep.goal_chance, "chance of reaching the goal", "viridis", 1.0, "chance of the goal"),
              Panel(loss_share, "expected loss as a share of the balance", "Reds", LOSS_SCALE,
                    f"expected loss, % of the balance {settings.balance:g}")]
    if sweep.share_of_best is not None:
        panels.append(Panel(sweep.share_of_best, "the goal chance as a share of the best possible\n"
                            "(any one bet a spin; hatched where either is not solved)", "Purples", 1.0,
                            "share of the best possible chance"))
    if sweep.flat_goal_chance is not None:
        panels.append(Panel(sweep.flat_goal_chance, "chance of reaching the goal, flat stake (one base unit)",
                            "viridis", 1.0, "chance of the goal"))
    rows, columns = (1, len(panels)) if len(panels) <= 3 else (2, 2)
    figure = Figure(figsize=(8 * columns, 7 * rows), layout="constrained")
    x, y = edges(sweep.base_units), edges(sweep.goals)
    labelled = max(len(sweep.base_units), len(sweep.goals)) <= LABELLED_CELLS
    font = max(5.0, min(11.0, 130 / max(len(sweep.base_units), len(sweep.goals))))
    for k, panel in enumerate(panels, 1):
        axes = figure.add_subplot(rows, columns, k)
        axes.set_facecolor("#eeeeee")
        colours = _colour_map(panel.colours)
        image = axes.pcolormesh(x, y, panel.values, cmap=colours, shading="flat", vmin=0, vmax=panel.high)
        for j, row in enumerate(panel.values):
            for i, value in enumerate(row):
                cell = (x[i], y[j]), x[i + 1] - x[i], y[j + 1] - y[j]
                if math.isnan(value):
                    # Refused by a solver: hatched; left by an interruption: blank.
                    if (j, i) in sweep.refused or not math.isnan(sweep.goal_chance[j][i]):
                        axes.add_patch(Rectangle(*cell, facecolor="#eeeeee", hatch="///", edgecolor="#9e9e9e",
                                                 linewidth=0))
                    continue
                if (j, i) in sweep.simulated:
                    axes.add_patch(Rectangle(*cell, fill=False, hatch="..", edgecolor="white", linewidth=0))
                if labelled:
                    shade = colours(min(value, panel.high) / panel.high)
                    dark = 0.299 * shade[0] + 0.587 * shade[1] + 0.114 * shade[2] < 0.5
                    axes.text(x[i] + cell[1] / 2, y[j] + cell[2] / 2, _cell_text(value), ha="center",
                              va="center", fontsize=font, color="white" if dark else "black")
        bar = figure.colorbar(image, ax=axes, extend="max" if panel.high < 1 else "neither")
        bar.ax.yaxis.set_major_formatter(PercentFormatter(1, decimals=0))
        bar.set_label(panel.label)
        if panel.values is loss_share:
            money = bar.ax.secondary_yaxis("left", functions=money_and_share(float(settings.balance)))
            money.set_ylabel(f"money; beyond {LOSS_SCALE:.0%} the darkest colour")
        # A white ring inside a black one: seen on the light and the dark end of every colour map.
        for colour, width in (("black", 4.5), ("white", 2)):
            axes.plot([settings.base_unit], [settings.goal], marker="o", markersize=11, markerfacecolor="none",
                      markeredgecolor=colour, markeredgewidth=width)
        axes.set_xlim(x[0], x[-1])
        axes.set_ylim(y[0], y[-1])
        axes.set_title(panel.title, fontsize=12)
        axes.set_xlabel("base unit")
        axes.set_ylabel("goal")
    unsolved, not_reached = sweep.unsolved(), sweep.not_reached()
    figure.suptitle(f"Tessaro Dozens, exact odds per cell: balance {settings.balance:g}, loss limit "
                    f"{settings.loss_limit:g}, table maximum {settings.table_max:g}, progression "
                    f"{','.join(f'{m:g}' for m in settings.progression)}.\nCircle: the options given"
                    + (f"; dotted: {cells(len(sweep.simulated))} too large to solve exactly, from the Monte Carlo"
                       if sweep.simulated else "")
                    + (f"; hatched: {cells(unsolved)} too large to solve exactly" if unsolved else "")
                    + (f"; blank: {cells(not_reached)} not solved, the sweep was interrupted" if not_reached else "")
                    + f". On this {settings.wheel} wheel every cell loses {settings.house_edge_text()} of the "
                      "money it stakes.", fontsize=12)
    return figure


def money_and_share(balance: float):
    """The two conversions between a share of the balance and money, for a second axis."""

    def to_money(share):
        return share * balance

    def to_share(money):
        return money / balance

    return to_money, to_share


def cells(n: int) -> str:
    return f"{n} cell" if n == 1 else f"{n} cells"


def _colour_map(name: str):
    from matplotlib import colormaps

    colours = colormaps[name]
    return colours.with_extremes(over="#1a0000" if name == "Reds" else colours(1.0))


def _cell_text(share: float) -> str:
    return f"{share:.0%}" if share >= 0.095 or share == 0 else f"{share:.1%}"


def edges(centres: list[float]) -> list[float]:
    """Cell edges halfway between the grid's values; the outer ones half a step
    beyond, but never below 0, where no base unit or goal lies."""
    if len(centres) == 1:
        return [centres[0] * 0.9, centres[0] * 1.1]
    middle = [(a + b) / 2 for a, b in zip(centres, centres[1:])]
    return [max(0.0, 2 * centres[0] - middle[0]), *middle, 2 * centres[-1] - middle[-1]]


def sweep_lines(sweep: Sweep, paths: list[Path], table: Path) -> list[str]:
    unsolved, not_reached = sweep.unsolved(), sweep.not_reached()
    sampled = len(sweep.simulated)
    exact = sweep.cells - unsolved - not_reached - sampled
    lines = [f"Solved {exact} of {sweep.cells} settings exactly"
             + (f", {sampled} too large to solve from the Monte Carlo (dotted)" if sampled else "")
             + (f" ({unsolved} too large to solve, hatched)" if unsolved else "")
             + (f"; interrupted: {not_reached} not solved (blank)" if not_reached else "")]
    lines.append(f"Heatmaps: {shown(paths[0])} (also {paths[1].name}), table: {shown(table)}")
    return lines
