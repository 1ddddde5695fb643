"""dunvel.Stream: spectra of channels fed in blocks of any size; after the
last sample the whole series' spectrum, before it the segments completed so
far; blocks of every shape and type; what a stream refuses."""
import numpy as np
import pytest

import dunvel

FS = 8.0
N = 30011


@pytest.fixture(scope="module")
def channels():
    rng = np.random.default_rng(21)
    x = rng.standard_normal((3, N))
    x[1] += 0.5 * x[0] + np.linspace(-2, 3, N)
    return x


def feed(stream, x, rng, largest=4000, axis=-1):
    """x pushed in blocks of random sizes (some empty, some of one sample)."""
    n = x.shape[axis]
    start = 0
    while start < n:
        count = int(rng.choice([0, 1, rng.integers(2, largest)]))
        index = [slice(None)] * x.ndim
        index[axis] = slice(start, start + count)
        stream.push(x[tuple(index)])
        start += count
    assert stream.pushed == n


def assert_close(got, want):
    for field in ("f", "L", "K", "shift", "dof", "enbw"):
        np.testing.assert_array_equal(getattr(got, field), getattr(want, field))
    for field in ("pxx", "p", "lower", "upper", "pxy", "coherence"):
        if getattr(want, field) is not None:
            np.testing.assert_allclose(getattr(got, field), getattr(want, field), rtol=1e-13,
                                       atol=0, err_msg=field)
    assert (got.overlap, got.detrend, got.window) == (want.overlap, want.detrend, want.window)


@pytest.mark.parametrize("detrend, options", [
    ("constant", dict(jdes=60)),
    ("linear", dict(jdes=60, window="Hanning", overlap=0.25)),
    ("none", dict(jdes=40, kmin=3, confidence=0.9)),
])
def test_after_the_last_sample_the_whole_series_spectrum(channels, detrend, options):
    stream = dunvel.Stream(N, FS, channels=3, detrend=detrend, **options)
    feed(stream, channels, np.random.default_rng(1))
    assert_close(stream.result(), dunvel.lpsd(channels, FS, detrend=detrend, **options))


def test_one_channel_of_any_type_and_samples_down_with_axis_0(channels):
    counts = np.round(channels[0] * 1000).astype(np.int16)
    one = dunvel.Stream(N, FS, jdes=50)
    feed(one, counts, np.random.default_rng(2))
    result = one.result()
    assert result.pxx.ndim == 1
    assert_close(result, dunvel.lpsd(counts, FS, jdes=50, detrend="constant"))
    down = dunvel.Stream(N, FS, channels=3, axis=0, jdes=50)
    feed(down, np.asfortranarray(channels.T), np.random.default_rng(3), axis=0)
    assert_close(down.result(), dunvel.lpsd(channels, FS, jdes=50, detrend="constant"))


def test_before_the_end_the_segments_completed_so_far(channels):
    stream = dunvel.Stream(N, FS, channels=3, jdes=50)
    empty = stream.result()
    assert (empty.K == 0).all() and np.isnan(empty.pxx).all()
    half = N // 3  # shorter than the longest segments (N // 2)
    stream.push(channels[:, :half])
    so_far = stream.result()
    shift, L = so_far.shift, so_far.L
    np.testing.assert_array_equal(so_far.K, np.maximum(0, (half - L) // shift + 1))
    started = so_far.K > 0
    assert started.any() and not started.all()
    assert np.isnan(so_far.pxx[:, ~started]).all() and np.isfinite(so_far.pxx[:, started]).all()
    stream.push(channels[:, half:])
    np.testing.assert_array_equal(stream.result().K, dunvel.lpsd(channels, FS, jdes=50).K)


def test_a_plan_made_ahead_gives_its_frequencies(channels):
    plan = dunvel.lpsd_plan(N, FS, window="HFT90D", jdes=70, kmin=3)
    stream = dunvel.Stream(plan, FS, channels=3, detrend="linear")
    np.testing.assert_array_equal(stream.plan.f, plan.f)
    stream.push(channels)
    assert_close(stream.result(), dunvel.lpsd(channels, FS, window="HFT90D", jdes=70, kmin=3,
                                              detrend="linear"))
    with pytest.raises(TypeError, match="jdes comes with the plan"):
        dunvel.Stream(plan, FS, jdes=10)
    with pytest.raises(ValueError, match="the plan was made for another fs"):
        dunvel.Stream(plan, 2 * FS)


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.push(np.ones((2, 10))), ValueError, r"block must have 3 channels, not 2"),
    (lambda s: s.push(np.ones(10)), ValueError, "block must have 3 channels along an axis"),
    (lambda s: s.push(np.ones((3, 2, 2))), ValueError, "block must be one- or two-dimensional"),
    (lambda s: s.push(np.ones((3, 10), dtype=complex)), TypeError,
     "block must hold real numbers, not complex128"),
    (lambda s: s.push(np.full((3, 10), np.nan)), ValueError, "block must hold finite numbers only"),
    (lambda s: s.push(np.ones((3, N + 1))), ValueError,
     f"block holds {N + 1} samples, the plan has {N} left of {N}"),
])
def test_bad_blocks_are_refused_and_change_nothing(call, error, message):
    stream = dunvel.Stream(N, FS, channels=3, jdes=20)
    with pytest.raises(error, match=message):
        call(stream)
    assert stream.pushed == 0


@pytest.mark.parametrize("options, error, message", [
    (dict(detrend="series-linear"), ValueError, "detrend of a stream must be False"),
    (dict(channels=1025), ValueError, "channels must be at most 1024, not 1025"),
    (dict(channels=0), ValueError, "channels must be at least 1, not 0"),
    (dict(block_size=10), TypeError, "Stream got an unexpected option 'block_size'"),
])
def test_bad_streams_are_refused(options, error, message):
    with pytest.raises(error, match=message):
        dunvel.Stream(N, FS, **options)



def test_pushing_keeps_no_block(traced_peak):
    stream = dunvel.Stream(2**22, FS, channels=2, jdes=20)
    block = np.random.default_rng(4).standard_normal((2, 2**16))   # 1 MiB
    samples_down = np.asfortranarray(block)                           # read where it lies
    peak = traced_peak(lambda: [stream.push(b) for b in [block, samples_down] * 32])
    assert stream.pushed == 64 * 2**16
    assert peak < block.nbytes / 2
