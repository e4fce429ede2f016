"""Imports the test-only module `simulation_probe` from the build's test_modules folder."""
import sys

import pytest

from testpaths import MODULES_DIR

TEST_MODULES_DIR = MODULES_DIR.parent / "test_modules"


def simulation_probe():
    if str(TEST_MODULES_DIR) not in sys.path:
        sys.path.insert(0, str(TEST_MODULES_DIR))
    return pytest.importorskip("simulation_probe", reason="the test-only module simulation_probe is not built")
