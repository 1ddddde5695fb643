"""IIR filters against scipy.signal.lfilter and filtfilt, block continuity
bit for bit, the state, and the refusal of unstable denominators."""
import numpy as np
import pytest
from scipy import signal

import dunvel


def designs():
    return {
        "butter4_lowpass": signal.butter(4, 0.1),
        "cheby1_bandpass": signal.cheby1(3, 1, [0.2, 0.4], btype="bandpass"),
        "ellip6_highpass": signal.ellip(6, 0.5, 60, 0.3, btype="highpass"),
        "first_order": ([0.1], [1.0, -0.9]),
        "fir_30_taps": (signal.firwin(30, 0.2), [1.0]),
        "unnormalised_denominator": (2.5 * np.array([1.0, 0.5]), 2.5 * np.array([1.0, -0.5, 0.25])),
    }


DESIGNS = designs()


@pytest.mark.parametrize("design", sorted(DESIGNS))
def test_from_ba_equals_lfilter(design, rng):
    b, a = DESIGNS[design]
    x = rng.standard_normal(3000)
    y = dunvel.IIRFilter.from_ba(b, a).process(x)
    np.testing.assert_allclose(y, signal.lfilter(b, a, x), rtol=1e-12, atol=1e-13)


@pytest.mark.parametrize("design", ["butter4_lowpass", "ellip6_highpass", "first_order"])
def test_state_is_lfilters_initial_condition(design, rng):
    b, a = DESIGNS[design]
    flt = dunvel.IIRFilter.from_ba(b, a)
    past_in = rng.standard_normal(flt.ntaps - 1)
    past_out = rng.standard_normal(flt.ntaps - 1)
    flt.state = np.vstack([past_in, past_out])
    x = rng.standard_normal(500)
    # lfiltic takes the past samples newest first.
    zi = signal.lfiltic(b, a, y=past_out[::-1], x=past_in[::-1])
    expected, _ = signal.lfilter(b, a, x, zi=zi)
    np.testing.assert_allclose(flt.process(x), expected, rtol=1e-12, atol=1e-12)
    np.testing.assert_array_equal(flt.state, np.vstack([x[-(flt.ntaps - 1):],
                                                        flt.state[1]]))


@pytest.mark.parametrize("design", ["ellip6_highpass", "fir_30_taps", "first_order"])
def test_blocks_of_any_length_continue_bit_for_bit(design, rng):
    b, a = DESIGNS[design]
    x = rng.standard_normal(2000)
    whole = dunvel.IIRFilter.from_ba(b, a)
    expected = whole.process(x)
    pieces = dunvel.IIRFilter.from_ba(b, a)
    cuts = np.cumsum([0, 0, 1, 2, 5, 0, 13, 1, 400, 3]).tolist()
    cuts = sorted(set(cuts)) + [x.size]
    out = [pieces.process(x[i:j]) for i, j in zip([0] + cuts, cuts)]
    np.testing.assert_array_equal(np.concatenate(out), expected)
    np.testing.assert_array_equal(pieces.state, whole.state)


def test_state_saved_and_restored_repeats_a_block(rng):
    flt = dunvel.IIRFilter.from_ba(*signal.butter(6, 0.05))
    flt.process(rng.standard_normal(100))
    saved = flt.state
    block = rng.standard_normal(300)
    first = flt.process(block)
    flt.state = saved
    np.testing.assert_array_equal(flt.process(block), first)
    flt.reset()
    np.testing.assert_array_equal(flt.state, np.zeros((2, 6)))


@pytest.mark.parametrize("design", sorted(DESIGNS))
@pytest.mark.parametrize("padtype, padlen", [("odd", None), ("even", 17), ("constant", 0),
                                             (None, None)])
def test_filtfilt_pads_as_scipy(design, padtype, padlen, rng):
    b, a = DESIGNS[design]
    x = 2.0 + rng.standard_normal(600)
    flt = dunvel.IIRFilter.from_ba(b, a, gain=1.0)
    flt.process(rng.standard_normal(20))
    before = flt.state
    y = flt.filtfilt(x, padtype=padtype, padlen=padlen)
    expected = signal.filtfilt(b, a, x, padtype=padtype, padlen=padlen)
    assert np.max(np.abs(y - expected)) <= 1e-10 * np.max(np.abs(x))
    # Padding takes the steady state: the filter's own state is not used.
    np.testing.assert_array_equal(flt.state, before)


def test_filtfilt_pads_with_the_gain_in_the_numerator(rng):
    b, a = signal.cheby1(3, 1, [0.2, 0.4], btype="bandpass")
    x = rng.standard_normal(300)
    y = dunvel.IIRFilter(a=b, b=a / a[0], gain=-3.0).filtfilt(x)
    expected = signal.filtfilt(-3.0 * b, a / a[0], x)
    assert np.max(np.abs(y - expected)) <= 1e-10 * np.max(np.abs(x))


def test_filtfilt_is_forward_then_backward_from_the_forward_state(rng):
    b, a = signal.butter(3, 0.2)
    x = rng.standard_normal(400)
    y = dunvel.IIRFilter.from_ba(b, a).filtfilt(x, method="state")
    forward = signal.lfilter(b, a, x)
    # The backward pass starts from the forward pass's last inputs and outputs.
    zi = signal.lfiltic(b, a, y=forward[::-1][:3], x=x[::-1][:3])
    backward, _ = signal.lfilter(b, a, forward[::-1], zi=zi)
    np.testing.assert_allclose(y, backward[::-1], rtol=1e-12, atol=1e-12)


def test_empty_block_returns_empty_and_keeps_the_state(rng):
    flt = dunvel.IIRFilter.from_ba(*signal.butter(2, 0.3))
    flt.process(rng.standard_normal(10))
    before = flt.state
    assert flt.process([]).shape == (0,)
    assert flt.filtfilt(np.empty(0), method="state").shape == (0,)
    np.testing.assert_array_equal(flt.state, before)
    # Padding needs a record longer than the padding.
    with pytest.raises(ValueError):
        flt.filtfilt(np.empty(0))
    assert flt.filtfilt(np.empty(1), padtype=None).shape == (1,)
    np.testing.assert_array_equal(flt.state, before)


def test_integer_and_float32_blocks_filter_as_their_values(rng):
    counts = rng.integers(-2000, 2000, 500).astype(np.int16)
    b, a = signal.butter(2, 0.1)
    expected = dunvel.IIRFilter.from_ba(b, a).process(counts.astype(np.float64))
    np.testing.assert_array_equal(dunvel.IIRFilter.from_ba(b, a).process(counts), expected)
    np.testing.assert_array_equal(dunvel.IIRFilter.from_ba(b, a).process(counts.tolist()), expected)


@pytest.mark.parametrize("a", [
    [1.0, -1.0],              # integrator: pole at 1
    [1.0, 1.0],               # pole at -1
    [1.0, -2.0, 1.0],         # double pole at 1
    [1.0, 0.0, 1.0],          # pair on the circle at +-j
    [1.0, -1.0001],           # just outside
    [1.0, np.nan],
])
def test_from_ba_refuses_poles_on_or_outside_the_unit_circle(a):
    with pytest.raises(ValueError, match=r"^a: the denominator has a pole on or outside the unit circle"):
        dunvel.IIRFilter.from_ba([1.0], a)


def test_stability_decision_agrees_with_the_roots(rng):
    decided = 0
    for _ in range(200):
        order = int(rng.integers(1, 12))
        poles = rng.uniform(0.3, 1.15, order) * np.exp(1j * rng.uniform(0, np.pi, order))
        a = np.real(np.poly(np.concatenate([poles, poles.conj()])))
        radius = np.abs(np.roots(a)).max()
        if abs(radius - 1) < 1e-6:
            continue
        try:
            dunvel.IIRFilter.from_ba([1.0], a)
            accepted = True
        except ValueError:
            accepted = False
        assert accepted == (radius < 1), (a, radius)
        decided += 1
    assert decided > 150


def test_unstable_filter_when_asked_for_it():
    integrator = dunvel.IIRFilter.from_ba([1.0], [1.0, -1.0], allow_unstable=True)
    x = np.arange(10.0)
    np.testing.assert_array_equal(integrator.process(x), np.cumsum(x))


def test_record_constructor_names_numerator_a_and_denominator_b(rng):
    b, a = signal.butter(2, 0.25)
    x = rng.standard_normal(100)
    np.testing.assert_array_equal(dunvel.IIRFilter(a=b, b=a, gain=2.0).process(x),
                                  dunvel.IIRFilter.from_ba(2.0 * b, a).process(x))
    flt = dunvel.IIRFilter([0.5], [1.0, -0.5], name="smooth", fs=16384.5)
    assert (flt.name, flt.fs, flt.ntaps, flt.gain) == ("smooth", 16384.5, 2, 1.0)
    np.testing.assert_array_equal(flt.a, [0.5, 0.0])
    with pytest.raises(ValueError):
        flt.a[0] = 2.0


@pytest.mark.parametrize("make, error, text", [
    (lambda: dunvel.IIRFilter([1.0], [2.0, 0.5]), ValueError, r"b\[0\] must be 1"),
    (lambda: dunvel.IIRFilter.from_ba([1.0], [0.0, 1.0]), ValueError, r"a\[0\] must be finite and not 0"),
    (lambda: dunvel.IIRFilter.from_ba(np.ones(41), [1.0]), ValueError, r"^b must hold at most 40"),
    (lambda: dunvel.IIRFilter(np.ones(3), np.r_[1.0, np.zeros(40)]), ValueError, r"^b must hold at most 40"),
    (lambda: dunvel.IIRFilter([1j], [1.0]), TypeError, r"^a must hold real numbers"),
    (lambda: dunvel.IIRFilter.from_ba([1.0], []), ValueError, r"^a must not be empty"),
    (lambda: dunvel.IIRFilter([1.0], [1.0], gain="2"), TypeError, r"^gain must be a real number"),
    (lambda: dunvel.IIRFilter([1.0], [1.0], name=3), TypeError, r"^name must be a str"),
])
def test_bad_filter_arguments(make, error, text):
    with pytest.raises(error, match=text):
        make()


@pytest.mark.parametrize("state, error, text", [
    (np.zeros((2, 3)), ValueError, r"^state must have the shape \(2, 2\)"),
    (np.zeros(4), ValueError, r"^state must have the shape"),
    (np.zeros((2, 2), dtype=complex), TypeError, r"^state must hold real numbers"),
])
def test_bad_state(state, error, text):
    flt = dunvel.IIRFilter.from_ba(*signal.butter(2, 0.1))
    with pytest.raises(error, match=text):
        flt.state = state


@pytest.mark.parametrize("block, error, text", [
    (np.zeros((3, 2)), ValueError, r"^block must be one-dimensional"),
    (np.array(["1", "2"]), TypeError, r"^block must hold real numbers"),
    (np.array([1.0, None]), TypeError, r"^block must hold real numbers"),
])
def test_bad_block(block, error, text):
    flt = dunvel.IIRFilter.from_ba(*signal.butter(2, 0.1))
    with pytest.raises(error, match=text):
        flt.process(block)
    with pytest.raises(error, match=text):
        flt.filtfilt(block)
