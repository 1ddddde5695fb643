"""dunvel.dask: every estimate (lpsd of one or several channels, the cross
functions) from chunk states spread over Dask, equal to the in-memory
estimate with the same options, on the threaded scheduler and on a
LocalCluster of four worker processes, also when a worker is killed while
the tasks run; and the inputs it refuses."""
import os
import signal
import threading
import time

import numpy as np
import pytest

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
import dunvel  # noqa: E402
import dunvel.dask  # noqa: E402


def in_memory(x, fs, detrend="series-mean", **options):
    """dunvel.lpsd of the same samples in memory, with the same options."""
    return dunvel.lpsd(np.asarray(x, dtype=np.float64), fs, detrend=detrend, **options)


def assert_close(got, want, fields=("p", "pxx", "lower", "upper", "pxy", "coherence")):
    assert type(got) is type(want)
    for field in ("f", "L", "K", "shift", "dof", "enbw"):
        np.testing.assert_array_equal(getattr(got, field), getattr(want, field))
    for field in fields:
        a, b = getattr(got, field), getattr(want, field)
        if b is None:
            assert a is None
        elif field == "pxy" and b.ndim == 3:
            # Between channels that hardly cohere the cross terms cancel:
            # they are compared on the scale of the channels' densities.
            scale = np.sqrt(want.pxx[:, None, :] * want.pxx[None, :, :])
            assert (np.abs(a - b) <= 1e-13 * scale).all(), field
        elif field in ("phase", "phase_interval"):   # radians, compared as angles
            np.testing.assert_allclose(a, b, rtol=0, atol=1e-13, err_msg=field)
        elif field == "coherence" and b.ndim == 3:
            np.testing.assert_allclose(a, b, rtol=0, atol=1e-13, err_msg=field)
        else:
            np.testing.assert_allclose(a, b, rtol=1e-13, atol=0, err_msg=field)
    assert (got.overlap, got.detrend, got.window) == (want.overlap, want.detrend, want.window)


@pytest.mark.parametrize("detrend, overlap, window, chunks", [
    ("none", 0.0, "Kaiser", 7919),       # chunks shorter than most segments, dividing none
    ("series-mean", None, "HFT90D", 2**14),
    ("series-linear", 0.3, "Hanning", 50000),   # chunks longer than many segments
    ("constant", None, "Kaiser", 3001),
    ("linear", 0.75, "Hanning", 20000),
])
def test_equal_to_in_memory_on_the_threaded_scheduler(rng, detrend, overlap, window, chunks):
    x = np.cumsum(rng.standard_normal(2**17)) * 1e-3 + rng.standard_normal(2**17) + 3.0
    got = dunvel.dask.lpsd(da.from_array(x, chunks=chunks), 10.0, window=window, jdes=80,
                           overlap=overlap, detrend=detrend, confidence=0.9)
    assert_close(got, in_memory(x, 10.0, detrend, window=window, jdes=80, overlap=overlap,
                                confidence=0.9))


@pytest.mark.parametrize("axis, detrend", [(-1, "series-linear"), (0, "constant")])
def test_several_channels_give_the_in_memory_matrices(rng, axis, detrend):
    x = rng.standard_normal((4, 60000))
    x[1] += 0.7 * x[0]
    x[3] += np.linspace(0, 5, x.shape[1])
    stored = x if axis == -1 else np.asfortranarray(x.T)
    chunks = (4, 6007) if axis == -1 else (6007, 2)   # channels cut too: joined per chunk
    got = dunvel.dask.lpsd(da.from_array(stored, chunks=chunks), 5.0, jdes=60, detrend=detrend,
                           axis=axis)
    assert got.pxy.shape == (4, 4, got.f.size)
    assert_close(got, in_memory(x, 5.0, detrend, jdes=60))


CROSS = ("pxy", "pxx", "pyy", "pxx_interval", "pyy_interval", "coherence", "H", "magnitude",
         "phase", "magnitude_sigma", "phase_sigma", "radius", "magnitude_interval",
         "phase_interval")


@pytest.mark.parametrize("detrend, overlap", [("series-mean", None), ("linear", 0.5)])
def test_the_cross_functions_give_the_in_memory_estimates(rng, detrend, overlap):
    x = rng.standard_normal(50000)
    y = np.convolve(x, [0.2, 0.5, -0.3], mode="same") + 0.4 * rng.standard_normal(x.size) + 2
    options = dict(jdes=70, detrend=detrend, overlap=overlap, confidence=0.95)
    spread = dunvel.dask.transfer_function(da.from_array(x, chunks=4999), y, 3.0, **options)
    want = dunvel.transfer_function(x, y, 3.0, **options)
    assert_close(spread, want, CROSS)
    assert spread.coverage == pytest.approx(want.coverage, rel=1e-15)
    f, pxy = dunvel.dask.csd(x, y, 3.0, chunks=7000, **options)
    np.testing.assert_allclose(pxy, want.pxy, rtol=1e-13, atol=0)
    f, cxy = dunvel.dask.coherence(x, y, 3.0, chunks=7000, **options)
    np.testing.assert_allclose(cxy, want.coherence, rtol=1e-13, atol=0)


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
    (da.zeros((2, 5, 10), chunks=5), ValueError,
     "series must be one-dimensional, or two-dimensional with one channel along one axis, "
     "not of shape (2, 5, 10)"),
    (da.zeros((0, 10), chunks=5), ValueError, "series must not be empty"),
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

def test_progress_rises_to_one_and_the_default_prints_nothing(rng, capfd):
    x = da.from_array(rng.standard_normal((2, 40000)), chunks=(2, 3000))
    fractions = []
    told = dunvel.dask.lpsd(x, 1.0, jdes=30, progress=fractions.append)
    assert fractions[-1] == 1.0 and fractions == sorted(fractions) and len(fractions) > 14
    quiet = dunvel.dask.lpsd(x, 1.0, jdes=30)
    np.testing.assert_array_equal(told.pxy, quiet.pxy)
    assert capfd.readouterr() == ("", "")


def test_a_pair_that_does_not_fit_is_refused():
    with pytest.raises(ValueError, match="x and y must be equally long, not 100 and 99"):
        dunvel.dask.coherence(np.ones(100), np.ones(99), 1.0)
    with pytest.raises(ValueError, match=r"y must be one-dimensional, not of shape \(2, 100\)"):
        dunvel.dask.csd(np.ones(100), np.ones((2, 100)), 1.0)


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    distributed = pytest.importorskip("distributed", reason="needs python3-distributed")
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=50,
                                       local_directory=str(tmp_path_factory.mktemp("dask")))
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def long_series():
    x = np.random.default_rng(7).standard_normal((3, 2**19)) + 1.0
    x[2] += 0.5 * x[0]
    return x


def test_equal_to_in_memory_on_a_local_cluster(client):
    x = long_series()
    got = dunvel.dask.lpsd(da.from_array(x, chunks=(3, 2**15)), 10.0, jdes=60, detrend="linear")
    assert_close(got, in_memory(x, 10.0, "linear", jdes=60))
    fractions = []
    pair = dunvel.dask.cross_spectra(x[0], x[2], 10.0, jdes=60, chunks=2**15,
                                     progress=fractions.append)
    assert_close(pair, dunvel.cross_spectra(x[0], x[2], 10.0, jdes=60), CROSS)
    assert fractions[-1] == 1.0 and fractions == sorted(fractions) and len(fractions) > 16


def test_a_worker_killed_while_the_tasks_run_changes_nothing(client):
    x = long_series()
    series = da.from_array(x, chunks=(3, 2**13))
    quiet = dunvel.dask.lpsd(series, 10.0, jdes=60)
    assert_close(quiet, in_memory(x, 10.0, jdes=60))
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
    for field in ("p", "pxx", "enbw", "lower", "upper", "pxy", "coherence"):
        np.testing.assert_array_equal(getattr(killed, field), getattr(quiet, field))
    assert victim not in client.run(os.getpid).values()


def test_docstring_example_runs():
    import doctest

    result = doctest.testmod(dunvel.dask, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
