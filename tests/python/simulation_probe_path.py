"""Imports the test-only module `simulation_probe` from the build's test_modules folder."""
import importlib
import sys

from testpaths import MODULES_DIR

TEST_MODULES_DIR = MODULES_DIR.parent / "test_modules"


def simulation_probe():
    """The probe, or an ImportError that fails the suites using it: the probe
    is part of every test build, so a missing one is a broken build."""
    if str(TEST_MODULES_DIR) not in sys.path:
        sys.path.insert(0, str(TEST_MODULES_DIR))
    try:
        return importlib.import_module("simulation_probe")
    except ImportError as error:
        raise ImportError(f"the test-only module simulation_probe is missing from {TEST_MODULES_DIR}; "
                          "build with TESSARO_BUILD_TESTS=ON (tools/test does)") from error
