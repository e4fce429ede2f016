"""The coverage-guided targets of tests/fuzz/fuzz_native.py, each for a fixed,
seeded number of runs (TESSARO_FUZZ_RUNS; 100000 for the full run, see docs/testing.md).
A target fails on the first input whose outcome differs from the rendering of
its steps; the input is left in the test's folder as crash-*."""
import os
import subprocess
import sys

import pytest

from testpaths import MODULES_DIR, ROOT

RUNS = int(os.environ.get("TESSARO_FUZZ_RUNS", "5000"))
HARNESS = ROOT / "tests" / "fuzz" / "fuzz_native.py"


@pytest.mark.parametrize("target", ["process_data", "read_data_from_file", "insertion", "removal"])
def test_fuzz_target_agrees_with_its_steps(target, tmp_path):
    pytest.importorskip("atheris")
    # -detect_leaks=0: under the sanitized suite, LeakSanitizer's checks in the
    # middle of fuzzing can die of load on a busy machine and count as a crash.
    # Leaks are the business of test_leaks.py and of the suite's own check.
    command = [sys.executable, str(HARNESS), target, f"-runs={RUNS}", "-seed=1", "-max_len=4096",
               f"-artifact_prefix={tmp_path}/", "-print_final_stats=1", "-detect_leaks=0"]
    result = subprocess.run(command, capture_output=True, text=True, cwd=tmp_path, timeout=1800,
                            env=dict(os.environ, TESSARO_MODULES_DIR=str(MODULES_DIR)))
    assert result.returncode == 0, result.stderr[-6000:]
    assert f"stat::number_of_executed_units: {RUNS}" in result.stderr
