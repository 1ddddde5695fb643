"""dunvel.dask.lpsd: the in-memory estimate from chunks spread over Dask, on
the threaded scheduler and on a LocalCluster of four worker processes, also
when a worker is killed while the tasks run; and the inputs it refuses."""
import os
import signal
import threading
import time

import numpy as np
import pytest

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

import dunvel  # noqa: E402
import dunvel.dask  # noqa: E402


def in_memory(x, fs, detrend="series-mean", **options):
    """dunvel.lpsd of the same samples in memory, in consecutive segments."""
    return dunvel.lpsd(np.asarray(x, dtype=np.float64), fs, detrend=detrend, overlap=0, **options)


def assert_close(got, want):
    assert isinstance(got, dunvel.LpsdResult)
    for field in ("f", "L", "K", "shift", "dof", "enbw"):
        np.testing.assert_array_equal(getattr(got, field), getattr(want, field))
    for field in ("p", "pxx", "lower", "upper"):
        np.testing.assert_allclose(getattr(got, field), getattr(want, field), rtol=1e-12, atol=0)
    assert (got.overlap, got.detrend, got.window) == (want.overlap, want.detrend, want.window)


@pytest.mark.parametrize("detrend, window, chunks", [
    ("none", "Kaiser", 7919),       # chunks shorter than most segments, dividing none
    ("series-mean", "HFT90D", 2**14),
    ("series-linear", "Hanning", 50000),   # chunks longer than many segments
])
def test_equal_to_in_memory_on_the_threaded_scheduler(rng, detrend, window, chunks):
    x = np.cumsum(rng.standard_normal(2**17)) * 1e-3 + rng.standard_normal(2**17) + 3.0
    got = dunvel.dask.lpsd(da.from_array(x, chunks=chunks), 10.0, window=window, jdes=80,
                           detrend=detrend, confidence=0.9)
    assert np.array_equal(got.K, np.floor(x.size / got.L))
    assert_close(got, in_memory(x, 10.0, detrend, window=window, jdes=80, confidence=0.9))


def test_anything_from_array_wraps_a_memmap_and_an_h5py_dataset(rng, tmp_path):
    h5py = pytest.importorskip("h5py")
    x = rng.standard_normal(30011)
    path = tmp_path / "series.f32"
    x.astype("<f4").tofile(path)
    memmap = np.memmap(path, dtype="<f4", mode="r")
    with h5py.File(tmp_path / "series.h5", "w") as f:
        f["x"] = x
    with h5py.File(tmp_path / "series.h5", "r") as f:
        from_h5 = dunvel.dask.lpsd(f["x"], 1.0, jdes=40, chunks=5000)
    from_memmap = dunvel.dask.lpsd(memmap, 1.0, jdes=40, chunks=5000)
    assert_close(from_h5, in_memory(x, 1.0, jdes=40))
    assert_close(from_memmap, in_memory(memmap, 1.0, jdes=40))


@pytest.mark.parametrize("series, error, text", [
    (da.zeros(100, dtype=complex, chunks=10), TypeError, "series must hold real numbers, not complex128"),
    (da.zeros((10, 10), chunks=5), ValueError, "series must be one-dimensional, not of shape (10, 10)"),
    (da.zeros(0, chunks=1), ValueError, "series must not be empty"),
])
def test_bad_series_are_refused(series, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(").replace(")", r"\)")):
        dunvel.dask.lpsd(series, 1.0)


@pytest.mark.parametrize("detrend", ["none", "series-mean"])
def test_a_sample_that_is_not_finite_fails_the_call(detrend):
    x = np.ones(5000)
    x[3217] = np.nan
    with pytest.raises(ValueError, match="finite numbers only"):
        dunvel.dask.lpsd(da.from_array(x, chunks=1000), 1.0, jdes=10, detrend=detrend)


# ---- a cluster of four worker processes ------------------------------------------

@pytest.fixture(scope="module")
def client(tmp_path_factory):
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=50,
                                       local_directory=str(tmp_path_factory.mktemp("dask")))
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def long_series():
    return np.random.default_rng(7).standard_normal(2**20) + 1.0


def test_equal_to_in_memory_on_a_local_cluster(client):
    x = long_series()
    got = dunvel.dask.lpsd(da.from_array(x, chunks=2**15), 10.0, jdes=60)
    assert_close(got, in_memory(x, 10.0, jdes=60))


def test_a_worker_killed_while_the_tasks_run_changes_nothing(client):
    x = long_series()
    series = da.from_array(x, chunks=2**14)
    quiet = dunvel.dask.lpsd(series, 10.0, jdes=60)
    pids = client.run(os.getpid)
    outcome = {}

    def run():
        outcome["result"] = dunvel.dask.lpsd(series, 10.0, jdes=60)

    worker = threading.Thread(target=run)
    started = time.monotonic()
    worker.start()
    # Kill one worker once tasks are under way, long before the end.
    while not any(client.processing().values()) and time.monotonic() - started < 5:
        time.sleep(0.01)
    time.sleep(0.1)
    assert worker.is_alive(), "the computation ended before a worker could be killed"
    victim = sorted(pids.values())[0]
    os.kill(victim, signal.SIGKILL)
    worker.join(timeout=120)
    assert not worker.is_alive()
    killed = outcome["result"]
    for field in ("p", "pxx", "enbw", "lower", "upper"):
        np.testing.assert_array_equal(getattr(killed, field), getattr(quiet, field))
    assert victim not in client.run(os.getpid).values()


def test_docstring_example_runs():
    import doctest

    result = doctest.testmod(dunvel.dask, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
