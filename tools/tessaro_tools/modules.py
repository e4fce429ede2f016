"""The built modules the tools print from, imported at their first use: a tool
that runs without them says so in one line instead of a traceback."""
from __future__ import annotations

import importlib
from types import ModuleType

from tessaro_tools.cli import ToolError


def _load(name: str, what: str) -> ModuleType:
    try:
        return importlib.import_module(name)
    except ImportError as error:
        raise ToolError(f"the {what} module could not be loaded ({error}); tools/dry-run and tools/odds "
                        "build it first") from None


def odds() -> ModuleType:
    """tessaro_odds: the exact odds, the Monte Carlo, and the constants the tools would otherwise copy."""
    return _load("tessaro_odds", "odds")


def strategy() -> ModuleType:
    """Tessaro_Dozens, the strategy the host calls."""
    return _load("Tessaro_Dozens", "strategy")
