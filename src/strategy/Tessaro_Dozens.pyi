# Types of the strategy module for type checkers.
#
# Money is computed with the runtime's own arithmetic on the numbers the host
# passes, never through float(): the live run mixes them with the ladder's
# floats, so it takes ints, floats and Fractions (not Decimals); the simulated
# runs only add, compare and multiply them by ints, so Decimals work there too.
import datetime as _datetime_module
import json as json
import os as os
import random as random
import time as time
from collections.abc import Mapping, Sequence
from decimal import Decimal
from fractions import Fraction
from types import ModuleType
from typing import Any, Literal, SupportsFloat, SupportsIndex, TypeAlias

_Money: TypeAlias = float | Fraction
_SimulatedMoney: TypeAlias = float | Decimal | Fraction
_Path: TypeAlias = str | os.PathLike[str]
_Mode: TypeAlias = Literal["hot", "ftw", "static"]

# The live run's `number` when it is not 0: [mode, progression, extra], any of
# them left out from the end. The mode is read as text, each multiplier with
# float(), hot mode's extra as a flag ("yes", "off", 1, ...), static mode's as
# its dozens (a list, or one dozen) with int(). A list may hold up to three.
# The progression and the dozens are lists or tuples; Sequence lets a list of
# ints through (list is invariant), and with it a text, which the run reads as
# no progression (the default ladder) or as no dozens.
_Multiplier: TypeAlias = SupportsFloat | SupportsIndex | str
_Progression: TypeAlias = Sequence[_Multiplier]
_Extra: TypeAlias = bool | int | float | str | Sequence[int | str] | None
_Settings: TypeAlias = (
    tuple[()]
    | tuple[str]
    | tuple[str, _Progression]
    | tuple[str, _Progression, _Extra]
    | list[str | _Progression | _Extra]
)

# The host's own modules, imported when this module loads.
Spinwright: ModuleType
Live_Graph: ModuleType
datetime: type[_datetime_module.datetime]

# Any, as json.load's: whatever JSON value the file holds (normally a dict).
def read_data_from_file(file_path: _Path, /) -> Any: ...
def process_data(
    data: Mapping[str, object], /
) -> tuple[_Mode, list[float] | list[int], bool | list[int] | None]: ...
def Tessaro_Dozens_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    number: Literal[0, False] | _Settings,
    to_addr: str,
    version: object,
    liveStats: object,
) -> None: ...
def Tessaro_Dozens_Simulator(
    base_unit: _SimulatedMoney, initial_balance: _SimulatedMoney, goal: _SimulatedMoney, max_loss: _SimulatedMoney
) -> Literal["yes", "no"]: ...
def Tessaro_Dozens_Percentage(
    base_unit: _SimulatedMoney,
    initial_balance: _SimulatedMoney,
    goal: _SimulatedMoney,
    max_loss: _SimulatedMoney,
    *args: object,
    **kwargs: object,
) -> float: ...

# The chosen base unit is one of the host's candidates, as the host gave it.
def Tessaro_Dozens_Optimal_Base_Unit(
    casino: str,
    table: str,
    currency: str,
    initial_balance: _SimulatedMoney,
    goal: _SimulatedMoney,
    max_loss: _SimulatedMoney,
    *args: object,
    **kwargs: object,
) -> tuple[Any, float]: ...
