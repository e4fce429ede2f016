# Types of the strategy module for type checkers. The host passes money as
# ints or floats; both are accepted wherever a money value goes.
import datetime as _datetime_module
import json as json
import os as os
import random as random
import time as time
from collections.abc import Mapping, Sequence
from types import ModuleType
from typing import Any, Literal, TypeAlias

_Money: TypeAlias = int | float
_Path: TypeAlias = str | os.PathLike[str]
_Mode: TypeAlias = Literal["hot", "ftw", "static"]

# The host's own modules, imported when this module loads.
Spinwright: ModuleType
Live_Graph: ModuleType
datetime: type[_datetime_module.datetime]

def read_data_from_file(file_path: _Path, /) -> Any: ...
def process_data(data: Mapping[str, Any], /) -> tuple[_Mode, list[float] | list[int], bool | list[int] | None]: ...
def Tessaro_Dozens_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    number: Literal[0] | Sequence[Any],
    to_addr: str,
    version: Any,
    liveStats: object,
) -> None: ...
def Tessaro_Dozens_Simulator(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money
) -> Literal["yes", "no"]: ...
def Tessaro_Dozens_Percentage(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money, *args: object, **kwargs: object
) -> float: ...
def Tessaro_Dozens_Optimal_Base_Unit(
    casino: str,
    table: str,
    currency: str,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    *args: object,
    **kwargs: object,
) -> tuple[_Money, float]: ...
