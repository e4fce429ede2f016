"""Cents rounding in C++ against the runtime's own round(x, 2)."""
import itertools
import math
import struct

import numpy as np
import pytest
from hypothesis import given, strategies as st

from simulation_probe_path import simulation_probe

probe = simulation_probe()


def same_double(a, b):
    return (math.isnan(a) and math.isnan(b)) or struct.pack("<d", a) == struct.pack("<d", b)


def mismatches(values):
    """The values where the C++ rounding and round(x, 2) differ, at most ten."""
    values = np.asarray(values, dtype=np.float64)
    ours = np.fromiter(map(probe.round2, values.tolist()), np.float64, len(values))
    runtime = np.fromiter(map(round, values.tolist(), itertools.repeat(2)), np.float64, len(values))
    differ = (ours.view(np.uint64) != runtime.view(np.uint64)) & ~(np.isnan(ours) & np.isnan(runtime))
    return values[differ][:10].tolist()


def near(values, ulps=3):
    """Each value with its neighbours up to `ulps` doubles away on either side."""
    out = [values]
    below = above = values
    for _ in range(ulps):
        below = np.nextafter(below, -np.inf)
        above = np.nextafter(above, np.inf)
        out += [below, above]
    return np.concatenate(out)


def test_halfway_cases_and_their_neighbours():
    half_cents = np.arange(-400_001, 400_002, 2, dtype=np.float64) / 200  # every half cent up to 2000
    exact_ties = np.arange(-40_001, 40_002, 2, dtype=np.float64) / 8  # odd eighths: x * 100 is exactly k + 0.5
    large = np.arange(1, 200_000, 2, dtype=np.float64) / 200 + 2.0**40  # half cents where doubles are sparse
    values = near(np.concatenate([half_cents, exact_ties, large, -large]))
    assert len(values) > 4_000_000
    assert mismatches(values) == []


def test_random_doubles_of_every_magnitude():
    generator = np.random.default_rng(20260307)
    bit_patterns = generator.integers(0, 2**64, size=400_000, dtype=np.uint64).view(np.float64)
    cent_scale = generator.uniform(-1, 1, size=400_000) * np.exp2(generator.integers(-30, 60, size=400_000))
    assert mismatches(bit_patterns) == []
    assert mismatches(cent_scale) == []


@pytest.mark.parametrize("x", [
    0.0, -0.0, -0.001, -0.004999, 5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
    -1.7976931348623157e308, 2.0**44 - 0.005, 2.0**44 + 0.125, 2.0**45 + 0.375, 2.0**52 - 0.5, 2.0**52, 2.0**53 + 2,
    1e22, math.inf, -math.inf, math.nan,
])
def test_extremes_as_the_runtime_treats_them(x):
    assert same_double(probe.round2(x), round(x, 2))


@given(st.floats(allow_nan=True, allow_infinity=True))
def test_any_double(x):
    assert same_double(probe.round2(x), round(x, 2))


@given(st.integers(-10**8, 10**8), st.sampled_from([0.1, 0.2, 0.07, 0.35, 0.6000000000000001, 1.8000000000000003, 5.4]),
       st.integers(0, 12))
def test_balances_after_a_stake_or_a_win(cents, unit, streak):
    balance = cents / 100
    bet_amount = unit * (2 * 3 ** streak)
    for x in (balance - bet_amount, balance + 3 * bet_amount / 2):
        assert same_double(probe.round2(x), round(x, 2))
