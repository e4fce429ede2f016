"""The honest odds of the Tessaro Dozens live run on a fair single-zero wheel."""
from collections.abc import Iterable
from typing import Literal, SupportsFloat, SupportsIndex, TypeAlias, TypedDict, TypeVar, type_check_only

# Every amount is read with the runtime's float conversion.
_Amount: TypeAlias = SupportsFloat | SupportsIndex

_Label = Literal["Won", "Lost", "Tied", "Table Limit"]
_Mode = Literal["hot", "ftw", "static"]
_BaseUnit = TypeVar("_BaseUnit", bound=SupportsFloat)
STATE_CAP: int
PROGRESSION_CAP: int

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
    goal_interval: tuple[float, float]
    mean_final_balance: float
    mean_spins: float
    worst_drawdown: list[tuple[float, int]]
    spins: list[tuple[int, int]]
    mode: _Mode
    auto_switch: bool
    static_pair: tuple[int, int] | None

def exact_odds(
    base_unit: _Amount,
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    table_max: _Amount = 500,
    progression: Iterable[_Amount] = (1, 2, 3, 5, 8, 13, 21, 34),
    *,
    max_states: SupportsIndex = ...,
) -> ExactOdds: ...
def best_base_unit(
    base_units: Iterable[_BaseUnit],
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    table_max: _Amount = 500,
    progression: Iterable[_Amount] = (1, 2, 3, 5, 8, 13, 21, 34),
    *,
    max_states: SupportsIndex = ...,
) -> tuple[_BaseUnit, float]: ...
def simulate(
    base_unit: _Amount,
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    table_max: _Amount = 500,
    progression: Iterable[_Amount] = (1, 2, 3, 5, 8, 13, 21, 34),
    *,
    mode: _Mode | str = "hot",
    auto_switch: bool | int | float | str = True,
    static_pair: Iterable[SupportsIndex | float | str] | SupportsIndex | None = (1, 3),
    runs: SupportsIndex = 100000,
    seed: SupportsIndex | None = None,
    threads: SupportsIndex = 0,
) -> Simulated: ...
