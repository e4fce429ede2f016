"""The honest odds of the Tessaro Dozens live run on a fair single-zero wheel."""
from collections.abc import Iterable, Mapping, Sequence
from typing import Literal, TypedDict, type_check_only

_Label = Literal["Won", "Lost", "Tied", "Table Limit"]
_TableKind = Literal["straight_up", "split", "street", "corner", "double_street", "dozen_or_column", "even_chance"]
_BetKind = _TableKind | Literal["two_dozens"]
STATE_CAP: int

@type_check_only
class ExactOdds(TypedDict):
    goal: float
    loss_limit_stop: float
    table_max_stop: float
    lost: float
    labels: dict[_Label, float]
    mean_final_balance: float
    mean_spins: float
    states: int
    final_balance: list[tuple[float, float]]

@type_check_only
class Simulated(TypedDict):
    runs: int
    seed: int
    goal: int
    loss_limit_stop: int
    table_max_stop: int
    lost: int
    labels: dict[_Label, int]
    mean_final_balance: float
    mean_spins: float
    worst_drawdown: list[tuple[float, int]]
    spins: list[tuple[int, int]]

@type_check_only
class BestPossible(TypedDict):
    goal: float
    first_bet: tuple[_BetKind, float] | None
    policy: list[tuple[float, _BetKind, float]]
    fair_bound: float
    states: int

def exact_odds(
    base_unit: float,
    balance: float,
    goal: float,
    loss_limit: float,
    table_max: float = 500,
    progression: Iterable[float] = (1, 2, 3, 5, 8, 13, 21, 34),
) -> ExactOdds: ...
def simulate(
    base_unit: float,
    balance: float,
    goal: float,
    loss_limit: float,
    table_max: float = 500,
    progression: Iterable[float] = (1, 2, 3, 5, 8, 13, 21, 34),
    *,
    mode: Literal["hot", "ftw", "static"] = "hot",
    auto_switch: bool = True,
    static_pair: Iterable[int] = (1, 3),
    runs: int = 100000,
    seed: int | None = None,
) -> Simulated: ...
def best_possible(
    balance: float,
    goal: float,
    loss_limit: float,
    chip: float = 1.0,
    table_max: float | Mapping[_TableKind, float] | Sequence[float] = 500,
    wheel: Literal["single-zero", "double-zero"] = "single-zero",
) -> BestPossible: ...
