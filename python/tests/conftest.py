"""Shared fixtures of the Python tests."""
import tracemalloc

import numpy as np
import pytest


@pytest.fixture
def pyplot():
    """matplotlib.pyplot drawing into files. Where Matplotlib is missing the
    test that asks for it is skipped, one by one: a file whose every test is
    skipped at import would leave pytest without any test, which it reports
    as a failure (exit status 5)."""
    matplotlib = pytest.importorskip("matplotlib", reason="needs Matplotlib (python3-matplotlib)")
    matplotlib.use("Agg")
    return pytest.importorskip("matplotlib.pyplot")


@pytest.fixture
def rng():
    return np.random.default_rng(20261222)


@pytest.fixture
def traced_peak():
    """The peak of the memory NumPy and Python allocate while call() runs;
    NumPy reports its allocations to tracemalloc, so a copy of an array
    shows as that array's size."""
    def peak(call):
        tracemalloc.start()
        try:
            call()
            return tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
    return peak
