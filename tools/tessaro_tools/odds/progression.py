"""The odds tool's --best-progression: the progression to type into the form, as
tessaro_odds.best_progression finds it, beside the default ladder, the
player's own progression and the best any one-bet-per-spin system can do,
with its front of goal chance against expected loss."""
from __future__ import annotations

import argparse
import sys
from typing import TYPE_CHECKING

from tessaro_tools import modules
from tessaro_tools.progress import erase_line
from tessaro_tools.settings import Settings, default_progression, fmt_number, whole_number

if TYPE_CHECKING:
    from matplotlib.figure import Figure

FRONT_ROWS = 10
search_length = whole_number(1, "is not at least 1", 60, "is above 60, the longest progression searched")
search_largest = whole_number(1, "is not at least 1", 10**6, "is above 1000000, the largest multiplier searched")
search_budget = whole_number(1, "is not at least 1", 2_000_000, "is above 2000000 solves")


def add_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("the progression to type (--best-progression)")
    group.add_argument("--best-progression", action="store_true",
                       help="search the progressions of whole multipliers for the highest exact goal chance, "
                            "beside the default ladder, yours and the best possible")
    group.add_argument("--max-length", type=search_length, default=8, metavar="N",
                       help="search progressions of 1 to N multipliers (default: 8)")
    group.add_argument("--largest", type=search_largest, default=50, metavar="N",
                       help="search multipliers from 1 to N (default: 50)")
    group.add_argument("--search-budget", type=search_budget, metavar="N",
                       help="solve at most N progressions (default: tessaro_odds.best_progression's, 50000; "
                            "the space is solved whole when it is no larger)")


def search(settings: Settings, args: argparse.Namespace) -> dict:
    """tessaro_odds.best_progression for the options, as a plain dict with the space
    searched (max_length, largest), or {"refused": why}."""
    budget = {} if args.search_budget is None else {"budget": args.search_budget}
    # The search says nothing until it ends, seconds or (with small base units) minutes later.
    shown = sys.stderr.isatty()
    note = "searching the progression to type on every core (Ctrl-C stops it) ..."
    if shown:
        sys.stderr.write(note)
        sys.stderr.flush()
    try:
        found = modules.odds().best_progression(settings.base_unit, settings.balance, settings.goal,
                                              settings.loss_limit, settings.table_max, max_length=args.max_length,
                                              largest=args.largest, wheel=settings.wheel, **budget)
    except ValueError as error:
        return {"refused": str(error)}
    finally:
        if shown:
            erase_line(sys.stderr, len(note))
    return {**found, "max_length": args.max_length, "largest": args.largest}


def typed(progression) -> str:
    """A progression as it is typed into the form and given to --progression."""
    return ",".join(map(fmt_number, progression))


def shown_front(front: list[dict]) -> list[dict]:
    """At most FRONT_ROWS entries of the front, evenly spread over it, both ends kept."""
    if len(front) <= FRONT_ROWS:
        return front
    step = (len(front) - 1) / (FRONT_ROWS - 1)
    return [front[round(i * step)] for i in range(FRONT_ROWS)]


def rows(settings: Settings, found: dict, own: dict | None) -> list[tuple[str, float, float, str]]:
    """(what, goal chance, expected loss, progression) for the best found, the default
    ladder and, when it is another, the player's own progression (`own`: its exact odds)."""
    table = [("best found", found["goal"], settings.balance - found["mean_final_balance"],
              typed(found["progression"]))]
    if found["default"] is not None:
        table.append(("default ladder", found["default"]["goal"],
                      settings.balance - found["default"]["mean_final_balance"], typed(default_progression())))
    if own is not None and tuple(settings.progression) != default_progression():
        table.append(("your progression", own["goal"], settings.balance - own["mean_final_balance"],
                      typed(settings.progression)))
    return table


def how_found(found: dict) -> str:
    space = f"1 to {found['max_length']} whole multipliers from 1 to {found['largest']}"
    if found["exhaustive"]:
        solved = found["evaluated"]
        return f"the best of every progression of {space} ({solved} run{'s' if solved != 1 else ''} solved)"
    searches = found["local_searches"]
    return (f"the best found among progressions of {space}: {found['evaluated']} solved, not all; "
            f"{found['local_searches_at_best']} of {searches} local search{'es' if searches != 1 else ''} "
            "ended at it")


def at_the_edge(found: dict) -> str | None:
    """A word when the answer stands at a bound of the space, where a larger space may hold better."""
    if max(found["progression"]) == found["largest"]:
        return (f"it holds the largest multiplier searched, {found['largest']}: "
                f"--largest {2 * found['largest']} may find better")
    return None


def lines(settings: Settings, found: dict, own: dict | None) -> list[str]:
    if "refused" in found:
        return [f"best progression: not searched: {found['refused']}"]
    best_possible = found["best_possible"]
    share = "share of the best possible" if best_possible else ""
    out = [f"the progression to type: --progression {typed(found['progression'])}",
           f"  {how_found(found)}"]
    if edge := at_the_edge(found):
        out.append(f"  {edge}")
    out.append(f"  {'':<18} {'goal chance':>11} {'expected loss':>14}  {share}")
    for what, goal, loss, progression in rows(settings, found, own):
        cell = f"{goal / best_possible:>10.1%}" if best_possible else ""
        out.append(f"  {what:<18} {goal:>11.2%} {loss:>14.2f}  {cell}   {progression}")
    if best_possible is None:
        out.append(f"  best possible: not solved in chips of {found['chip']:.2f} (too many balances)")
    else:
        out.append(f"  {'best possible':<18} {best_possible:>11.2%}  any one-bet-per-spin system, "
                   f"in chips of {found['chip']:.2f}")
    front = found["front"]
    shown = shown_front(front)
    out.append(f"the front, from the best goal chance down to the least expected loss ({len(shown)} of "
               f"{len(front)}): no progression solved beats one of them on both")
    out.append(f"  {'goal chance':>11} {'expected loss':>14}  progression")
    for entry in shown:
        out.append(f"  {entry['goal']:>11.2%} {settings.balance - entry['mean_final_balance']:>14.2f}  "
                   f"{typed(entry['progression'])}")
    return out


def front_figure(settings: Settings, found: dict, own: dict | None) -> Figure:
    """The front, goal chance against expected loss, with the best found, the default
    ladder and the player's own progression marked, and the best possible as a line.
    The view holds the marked progressions and the best possible; the front's tail
    of progressions that hardly bet (down to a goal chance near 0) is cut off below
    the lowest of them, and the legend says so."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=(10, 5.5), layout="constrained")
    axes = figure.subplots()
    front = found["front"]
    losses = [settings.balance - e["mean_final_balance"] for e in front]
    goals = [100 * e["goal"] for e in front]
    marked = rows(settings, found, own)
    top = 100 * (found["best_possible"] or found["goal"])
    floor = min(100 * goal for _, goal, _, _ in marked)
    bottom = max(0.0, floor - 0.15 * (top - floor) - 1)
    below = sum(goal < bottom for goal in goals)
    # Between two progressions of the front there is none: a staircase, not a slope.
    axes.plot(losses[::-1], goals[::-1], color="#1565c0", marker="o", markersize=3, linewidth=1.2,
              drawstyle="steps-post",
              label="front: no progression solved reaches the goal more often and loses less"
                    + (f" ({below} more below the view)" if below else ""))
    marks = {"best found": ("*", "#c62828", 16), "default ladder": ("s", "#424242", 9),
             "your progression": ("D", "#2e7d32", 9)}
    for what, goal, loss, progression in marked:
        marker, colour, size = marks[what]
        axes.plot([loss], [100 * goal], linestyle="none", marker=marker, color=colour, markersize=size,
                  label=f"{what}: {progression} ({goal:.2%}, loss {loss:.2f})", zorder=3)
    if found["best_possible"] is not None:
        axes.axhline(100 * found["best_possible"], color="#c62828", linestyle="--", linewidth=1,
                     label=f"best possible, any one-bet-per-spin system: {found['best_possible']:.2%}")
    axes.set_ylim(bottom, top + 0.05 * (top - bottom) + 0.5)
    axes.set_xlim(0, 1.08 * max(loss for _, _, loss, _ in marked))
    axes.set_xlabel(f"expected loss per run (balance {settings.balance:.2f} - mean final balance)")
    axes.set_ylabel("chance of reaching the goal (%)")
    axes.set_title("The progression to type: goal chance against expected loss (up and to the left is better)",
                   fontsize=11)
    axes.grid(True, alpha=0.3)
    figure.legend(fontsize=8, loc="outside lower center", ncols=2)
    return figure
