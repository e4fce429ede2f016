"""The honest odds of the Tessaro Dozens live run on a fair single-zero wheel."""
from collections.abc import Iterable
from typing import Literal, TypedDict, type_check_only

_Label = Literal["Won", "Lost", "Tied", "Table Limit"]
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
