"""The honest odds of the Tessaro Dozens live run on a fair single-zero or double-zero wheel."""
from collections.abc import Iterable, Mapping, Sequence
from typing import Any, Literal, SupportsFloat, SupportsIndex, TypeAlias, TypedDict, TypeVar, overload, type_check_only

# Every amount is read with the runtime's float conversion.
_Amount: TypeAlias = SupportsFloat | SupportsIndex

_Label = Literal["Won", "Lost", "Tied", "Table Limit"]
_Way = Literal["goal", "loss_limit_stop", "table_max_stop", "lost"]
_Mode = Literal["hot", "ftw", "static"]
_Wheel = Literal["single-zero", "double-zero"]
_BaseUnit = TypeVar("_BaseUnit", bound=SupportsFloat)
_TableKind = Literal["straight_up", "split", "street", "corner", "double_street", "dozen_or_column", "even_chance"]
_BetKind = _TableKind | Literal["two_dozens"]
STATE_CAP: int
PROGRESSION_CAP: int
DISTRIBUTION_BUDGET: int
DEFAULT_PROGRESSION: tuple[int, ...]
LARGEST_AMOUNT: float
STOPS: tuple[_Way, ...]
LABELS: tuple[_Label, ...]

@type_check_only
class ExactOdds(TypedDict):
    goal: float
    loss_limit_stop: float
    table_max_stop: float
    lost: float
    labels: dict[_Label, float]
    recorded_as: dict[_Way, dict[_Label, float]]
    mean_final_balance: float
    mean_spins: float
    mean_staked: float
    final_balance_sd: float
    mean_final_balance_missed: float | None
    states: int
    final_balance: list[tuple[float, float]]
    spins: dict[int, float] | None
    lowest_balance: dict[float, float] | None
    distributions_over_budget: tuple[Literal["spins", "lowest_balance"], ...]

@type_check_only
class Simulated(TypedDict):
    runs: int
    seed: int
    goal: int
    loss_limit_stop: int
    table_max_stop: int
    lost: int
    labels: dict[_Label, int]
    recorded_as: dict[_Way, dict[_Label, int]]
    goal_interval: tuple[float, float]
    mean_final_balance: float
    mean_spins: float
    mean_staked: float
    final_balance_sd: float
    final_balance: list[tuple[float, int]]
    worst_drawdown: list[tuple[float, int]]
    lowest_balance: list[tuple[float, int]]
    spins: list[tuple[int, int]]
    mode: _Mode
    auto_switch: bool
    static_pair: tuple[int, int] | None

@type_check_only
class BestPossible(TypedDict):
    goal: float
    first_bet: tuple[_BetKind, float] | None
    policy: list[tuple[float, _BetKind, float]]
    fair_bound: float
    states: int

@type_check_only
class SolvedProgression(TypedDict):
    progression: tuple[int, ...]
    goal: float
    mean_final_balance: float

@type_check_only
class BestProgression(TypedDict):
    progression: tuple[int, ...]
    goal: float
    mean_final_balance: float
    default: SolvedProgression | None
    best_possible: float | None
    chip: float
    front: list[SolvedProgression]
    evaluated: int
    exhaustive: bool
    local_searches: int
    local_searches_at_best: int

def exact_odds(
    base_unit: _Amount,
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    table_max: _Amount = 500,
    progression: Iterable[_Amount] = (1, 2, 3, 5, 8, 13, 21, 34),
    *,
    max_states: SupportsIndex = ...,
    wheel: _Wheel = "single-zero",
    distributions: bool = True,
) -> ExactOdds: ...
_ExactKey = Literal["goal", "loss_limit_stop", "table_max_stop", "lost", "labels", "mean_final_balance",
                    "mean_spins", "mean_staked", "final_balance_sd", "mean_final_balance_missed", "spins",
                    "lowest_balance", "states", "final_balance"]
# What a single exact_odds call would raise, handed back in its place.
_Refusal: TypeAlias = ValueError | TypeError | OverflowError

@overload
def exact_odds_many(
    settings: Iterable[Mapping[str, Any]], *, threads: SupportsIndex = 0, keys: Iterable[_ExactKey]
) -> list[dict[_ExactKey, Any] | _Refusal]: ...
@overload
def exact_odds_many(
    settings: Iterable[Mapping[str, Any]], *, threads: SupportsIndex = 0, keys: None = None
) -> list[ExactOdds | _Refusal]: ...
def best_base_unit(
    base_units: Iterable[_BaseUnit],
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    table_max: _Amount = 500,
    progression: Iterable[_Amount] = (1, 2, 3, 5, 8, 13, 21, 34),
    *,
    max_states: SupportsIndex = ...,
    wheel: _Wheel = "single-zero",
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
    wheel: _Wheel = "single-zero",
) -> Simulated: ...
def best_possible(
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    chip: _Amount = 1.0,
    table_max: _Amount | Mapping[_TableKind, _Amount] | Sequence[_Amount] = 500,
    wheel: _Wheel = "single-zero",
) -> BestPossible: ...
def best_progression(
    base_unit: _Amount,
    balance: _Amount,
    goal: _Amount,
    loss_limit: _Amount,
    table_max: _Amount = 500,
    *,
    max_length: SupportsIndex = 8,
    largest: SupportsIndex = 50,
    wheel: _Wheel = "single-zero",
    threads: SupportsIndex = 0,
    max_states: SupportsIndex = ...,
    budget: SupportsIndex = 50000,
) -> BestProgression: ...
