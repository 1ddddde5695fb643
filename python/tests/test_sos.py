"""Second-order sections and transfer functions in SciPy's terms, against
scipy.signal as the reference: sosfilt, sosfiltfilt and filtfilt over a table
of designs (orders 1 to 12, low-, high- and band-pass), every padtype, short
records at the padding's length, several channels along any axis; block
continuity bit for bit with the state equal to SciPy's zf; and the refusals,
each of the right kind and in Python's words."""
import numpy as np
import pytest
from scipy import signal

import dunvel

# name: (family, order, btype, critical frequencies)
DESIGNS = {
    "butter1_lowpass": ("butter", 1, "lowpass", 0.2),
    "butter2_highpass": ("butter", 2, "highpass", 0.35),
    "butter3_lowpass": ("butter", 3, "lowpass", 0.05),
    "butter4_bandpass": ("butter", 4, "bandpass", [0.1, 0.3]),
    "butter8_lowpass": ("butter", 8, "lowpass", 0.1),
    "butter12_highpass": ("butter", 12, "highpass", 0.6),
    "cheby1_3_highpass": ("cheby1", 3, "highpass", 0.4),
    "cheby1_6_bandpass": ("cheby1", 6, "bandpass", [0.2, 0.45]),
    "cheby1_9_lowpass": ("cheby1", 9, "lowpass", 0.3),
    "ellip2_lowpass": ("ellip", 2, "lowpass", 0.25),
    "ellip5_bandpass": ("ellip", 5, "bandpass", [0.3, 0.5]),
    "ellip7_highpass": ("ellip", 7, "highpass", 0.15),
    "ellip12_lowpass": ("ellip", 12, "lowpass", 0.4),
}

# Transfer functions of high order lose their accuracy in (b, a) form in any
# implementation; the (b, a) table keeps the designs of order 8 or less.
BA_DESIGNS = sorted(name for name, (_, order, btype, _w) in DESIGNS.items()
                    if order * (2 if btype == "bandpass" else 1) <= 8)


def design(name, output):
    family, order, btype, wn = DESIGNS[name]
    if family == "butter":
        return signal.butter(order, wn, btype=btype, output=output)
    if family == "cheby1":
        return signal.cheby1(order, 1.0, wn, btype=btype, output=output)
    return signal.ellip(order, 0.5, 70.0, wn, btype=btype, output=output)


def assert_close_to(y, reference, x):
    """max|y - reference| <= 1e-10 max|x|, with the shapes equal."""
    assert y.shape == reference.shape and y.dtype == np.float64
    scale = np.max(np.abs(x))
    assert np.max(np.abs(y - reference)) <= 1e-10 * scale, np.max(np.abs(y - reference)) / scale


def record(rng, n, offset=3.0):
    """Noise on a step and a slow sine: the ends matter to the padding."""
    t = np.arange(n)
    return offset + np.sin(0.01 * t) + rng.standard_normal(n)


# ---- Against scipy.signal -------------------------------------------------------

@pytest.mark.parametrize("name", sorted(DESIGNS))
def test_sosfilt_equals_scipy(name, rng):
    sos = design(name, "sos")
    x = record(rng, 3001)
    assert_close_to(dunvel.sosfilt(sos, x), signal.sosfilt(sos, x), x)


@pytest.mark.parametrize("name", sorted(DESIGNS))
@pytest.mark.parametrize("padtype", ["odd", "even", "constant", None])
def test_sosfiltfilt_equals_scipy_for_every_padtype(name, padtype, rng):
    sos = design(name, "sos")
    x = record(rng, 1500)
    assert_close_to(dunvel.sosfiltfilt(sos, x, padtype=padtype),
                    signal.sosfiltfilt(sos, x, padtype=padtype), x)


@pytest.mark.parametrize("name", BA_DESIGNS)
@pytest.mark.parametrize("padtype", ["odd", "even", "constant", None])
def test_filtfilt_equals_scipy_for_every_padtype(name, padtype, rng):
    b, a = design(name, "ba")
    x = record(rng, 1500)
    assert_close_to(dunvel.filtfilt(b, a, x, padtype=padtype),
                    signal.filtfilt(b, a, x, padtype=padtype), x)


@pytest.mark.parametrize("name", BA_DESIGNS)
def test_filtfilt_takes_an_unnormalised_denominator(name, rng):
    b, a = design(name, "ba")
    x = record(rng, 700)
    assert_close_to(dunvel.filtfilt(-2.5 * b, -2.5 * a, x), signal.filtfilt(-2.5 * b, -2.5 * a, x), x)


# padlen 0 and small ones, and records one sample longer than the padding:
# the shortest each padding takes.
@pytest.mark.parametrize("name", ["butter3_lowpass", "cheby1_6_bandpass", "ellip7_highpass"])
@pytest.mark.parametrize("padtype", ["odd", "even", "constant"])
@pytest.mark.parametrize("padlen, n", [(0, 1), (0, 2), (1, 2), (5, 6), (5, 40), (40, 41), (200, 201)])
def test_explicit_padlen_and_records_just_longer_than_it(name, padtype, padlen, n, rng):
    sos = design(name, "sos")
    b, a = design(name, "ba")
    x = record(rng, n)
    assert_close_to(dunvel.sosfiltfilt(sos, x, padtype=padtype, padlen=padlen),
                    signal.sosfiltfilt(sos, x, padtype=padtype, padlen=padlen), x)
    assert_close_to(dunvel.filtfilt(b, a, x, padtype=padtype, padlen=padlen),
                    signal.filtfilt(b, a, x, padtype=padtype, padlen=padlen), x)


# The default padding, counted as SciPy counts it: an odd order leaves a
# first-order section (b2 = a2 = 0) that pads less.
@pytest.mark.parametrize("name", ["butter1_lowpass", "butter3_lowpass", "butter4_bandpass",
                                  "cheby1_9_lowpass", "ellip12_lowpass"])
def test_default_padlen_is_scipys_at_the_shortest_record(name, rng):
    sos = design(name, "sos")
    n_sections = sos.shape[0]
    padlen = 3 * (2 * n_sections + 1 - min((sos[:, 2] == 0).sum(), (sos[:, 5] == 0).sum()))
    x = record(rng, padlen + 1)
    assert_close_to(dunvel.sosfiltfilt(sos, x), signal.sosfiltfilt(sos, x), x)
    with pytest.raises(ValueError):
        signal.sosfiltfilt(sos, x[:-1])
    with pytest.raises(ValueError, match=rf"^x must hold more samples than the padding along its "
                                         rf"axis: {padlen} samples, padlen {padlen}$"):
        dunvel.sosfiltfilt(sos, x[:-1])


@pytest.mark.parametrize("name", ["butter1_lowpass", "cheby1_3_highpass", "butter4_bandpass"])
def test_default_padlen_of_a_transfer_function_is_scipys(name, rng):
    b, a = design(name, "ba")
    padlen = 3 * max(len(a), len(b))
    x = record(rng, padlen + 1)
    assert_close_to(dunvel.filtfilt(b, a, x), signal.filtfilt(b, a, x), x)
    with pytest.raises(ValueError, match=rf"^x must hold more samples than the padding along its "
                                         rf"axis: {padlen} samples, padlen {padlen}$"):
        dunvel.filtfilt(b, a, x[:-1])


def test_no_padding_takes_a_record_of_any_length(rng):
    sos = design("ellip7_highpass", "sos")
    for n in (1, 2, 7):
        x = record(rng, n)
        assert_close_to(dunvel.sosfiltfilt(sos, x, padtype=None),
                        signal.sosfiltfilt(sos, x, padtype=None), x)


# ---- Several channels -------------------------------------------------------------

# shape of x, axis of the samples
LAYOUTS = {
    "rows": ((3, 400), -1),
    "columns": ((400, 3), 0),
    "middle_axis_of_three": ((2, 400, 3), 1),
    "first_axis_negative": ((400, 2, 2), -3),
    "one_channel_as_a_row": ((1, 400), 1),
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_channels_along_any_axis_as_scipy(layout, rng):
    shape, axis = LAYOUTS[layout]
    x = rng.standard_normal(shape) + 2.0
    sos = design("cheby1_6_bandpass", "sos")
    b, a = design("butter3_lowpass", "ba")
    assert_close_to(dunvel.sosfilt(sos, x, axis=axis), signal.sosfilt(sos, x, axis=axis), x)
    for padtype in ("odd", "even", "constant", None):
        assert_close_to(dunvel.sosfiltfilt(sos, x, padtype=padtype, axis=axis),
                        signal.sosfiltfilt(sos, x, padtype=padtype, axis=axis), x)
        assert_close_to(dunvel.filtfilt(b, a, x, padtype=padtype, axis=axis),
                        signal.filtfilt(b, a, x, padtype=padtype, axis=axis), x)
    assert_close_to(dunvel.SOSFilter(sos).filtfilt(x, padlen=7, axis=axis),
                    signal.sosfiltfilt(sos, x, padlen=7, axis=axis), x)


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_sosfilt_takes_and_gives_scipys_zi_for_channels(layout, rng):
    shape, axis = LAYOUTS[layout]
    x = rng.standard_normal(shape)
    sos = design("ellip5_bandpass", "sos")
    # SciPy's zi: x's shape with the samples' axis replaced by 2, after the sections.
    zi_shape = list(shape)
    zi_shape[axis] = 2
    zi = rng.standard_normal((sos.shape[0],) + tuple(zi_shape))
    y, zf = dunvel.sosfilt(sos, x, zi=zi, axis=axis)
    y_scipy, zf_scipy = signal.sosfilt(sos, x, zi=zi, axis=axis)
    assert_close_to(y, y_scipy, x)
    assert zf.shape == zf_scipy.shape
    np.testing.assert_allclose(zf, zf_scipy, rtol=0, atol=1e-12 * np.max(np.abs(x)))


def test_each_channel_is_filtered_as_alone(rng):
    x = rng.standard_normal((4, 300))
    sos = design("butter8_lowpass", "sos")
    both = dunvel.sosfiltfilt(sos, x)
    for row in range(4):
        np.testing.assert_array_equal(both[row], dunvel.sosfiltfilt(sos, x[row]))


# ---- Block continuity and the state -----------------------------------------------

CUTS = [0, 1, 1, 2, 7, 0, 130, 3, 501, 64]


def in_blocks(process, x):
    edges = np.cumsum(CUTS)
    edges = np.append(edges[edges < x.size], x.size)
    return np.concatenate([process(x[i:j]) for i, j in zip(np.r_[0, edges[:-1]], edges)])


@pytest.mark.parametrize("name", ["butter1_lowpass", "cheby1_6_bandpass", "ellip12_lowpass",
                                  "butter12_highpass"])
def test_sections_in_uneven_blocks_are_one_call_bit_for_bit(name, rng):
    sos = design(name, "sos")
    x = record(rng, 2000)
    whole = dunvel.SOSFilter(sos)
    expected = whole.process(x)
    pieces = dunvel.SOSFilter(sos)
    np.testing.assert_array_equal(in_blocks(pieces.process, x), expected)
    np.testing.assert_array_equal(pieces.state, whole.state)
    np.testing.assert_array_equal(dunvel.sosfilt(sos, x), expected)
    y_scipy, zf = signal.sosfilt(sos, x, zi=np.zeros((sos.shape[0], 2)))
    assert_close_to(expected, y_scipy, x)
    np.testing.assert_allclose(pieces.state, zf, rtol=0, atol=1e-12 * np.max(np.abs(x)))


@pytest.mark.parametrize("name", ["butter1_lowpass", "cheby1_3_highpass", "butter4_bandpass",
                                  "ellip7_highpass"])
def test_transfer_function_in_uneven_blocks_is_one_call_bit_for_bit(name, rng):
    b, a = design(name, "ba")
    x = record(rng, 2000)
    whole = dunvel.BAFilter(b, a)
    expected = whole.process(x)
    pieces = dunvel.BAFilter(b, a)
    np.testing.assert_array_equal(in_blocks(pieces.process, x), expected)
    np.testing.assert_array_equal(pieces.state, whole.state)
    y_scipy, zf = signal.lfilter(b, a, x, zi=np.zeros(max(len(a), len(b)) - 1))
    assert_close_to(expected, y_scipy, x)
    np.testing.assert_allclose(pieces.state, zf, rtol=0, atol=1e-12 * np.max(np.abs(x)))


def test_state_set_from_zi_continues_as_scipy(rng):
    sos = design("ellip5_bandpass", "sos")
    zi = rng.standard_normal((sos.shape[0], 2))
    x = rng.standard_normal(500)
    flt = dunvel.SOSFilter(sos)
    flt.state = zi
    y_scipy, zf = signal.sosfilt(sos, x, zi=zi)
    assert_close_to(flt.process(x), y_scipy, x)
    np.testing.assert_allclose(flt.state, zf, rtol=0, atol=1e-12)
    flt.reset()
    np.testing.assert_array_equal(flt.state, np.zeros((sos.shape[0], 2)))
    np.testing.assert_array_equal(flt.process(x), dunvel.sosfilt(sos, x))

    b, a = design("cheby1_3_highpass", "ba")
    zi = rng.standard_normal(3)
    ba = dunvel.BAFilter(b, a)
    ba.state = zi
    y_scipy, zf = signal.lfilter(b, a, x, zi=zi)
    assert_close_to(ba.process(x), y_scipy, x)
    np.testing.assert_allclose(ba.state, zf, rtol=0, atol=1e-12)


def test_steady_state_is_scipys_zi_times_the_value(rng):
    sos = design("cheby1_9_lowpass", "sos")
    b, a = design("butter4_bandpass", "ba")
    np.testing.assert_allclose(dunvel.sosfilt_zi(sos), signal.sosfilt_zi(sos), rtol=0, atol=1e-12)
    np.testing.assert_allclose(dunvel.lfilter_zi(b, a), signal.lfilter_zi(b, a), rtol=0,
                               atol=1e-12)
    flt = dunvel.SOSFilter(sos)
    flt.set_steady_state(-4.0)
    np.testing.assert_allclose(flt.state, -4.0 * signal.sosfilt_zi(sos), rtol=0, atol=1e-11)
    # From the steady state of x0 a constant x0 stays constant.
    np.testing.assert_allclose(flt.process(np.full(50, -4.0)), -4.0, rtol=0, atol=1e-11)


def test_zero_phase_of_an_object_leaves_its_state(rng):
    sos = design("butter8_lowpass", "sos")
    flt = dunvel.SOSFilter(sos)
    flt.process(rng.standard_normal(100))
    before = flt.state
    x = record(rng, 600)
    assert_close_to(flt.filtfilt(x, padtype="even", padlen=30),
                    signal.sosfiltfilt(sos, x, padtype="even", padlen=30), x)
    np.testing.assert_array_equal(flt.state, before)
    b, a = design("butter3_lowpass", "ba")
    ba = dunvel.BAFilter(b, a)
    assert_close_to(ba.filtfilt(x, padtype="constant"), signal.filtfilt(b, a, x, padtype="constant"), x)
    np.testing.assert_array_equal(ba.state, np.zeros(3))


def test_gain_scales_the_first_section_and_a0_normalises(rng):
    sos = design("cheby1_6_bandpass", "sos")
    x = rng.standard_normal(400)
    scaled = sos.copy()
    scaled[1] *= -3.0                      # a section times a constant: the same section
    flt = dunvel.SOSFilter(scaled, gain=0.25)
    reference = 0.25 * signal.sosfilt(sos, x)
    assert_close_to(flt.process(x), reference, x)
    assert flt.gain == 0.25 and flt.n_sections == sos.shape[0]
    np.testing.assert_allclose(flt.sos[:, 3], 1.0, rtol=0, atol=0)
    assert_close_to(dunvel.sosfilt(scaled, x), signal.sosfilt(sos, x), x)
    with pytest.raises(ValueError):
        flt.sos[0, 0] = 1.0


def test_unstable_sections_when_asked_for_them():
    integrator = [[1.0, 0.0, 0.0, 1.0, -1.0, 0.0]]
    x = np.arange(10.0)
    np.testing.assert_array_equal(dunvel.SOSFilter(integrator, allow_unstable=True).process(x),
                                  np.cumsum(x))
    np.testing.assert_array_equal(dunvel.sosfilt(integrator, x, allow_unstable=True), np.cumsum(x))
    np.testing.assert_array_equal(dunvel.BAFilter([1.0], [1.0, -1.0], allow_unstable=True).process(x),
                                  np.cumsum(x))


def test_integer_and_list_input_filter_as_their_values(rng):
    counts = rng.integers(-2000, 2000, 300).astype(np.int16)
    sos = design("butter4_bandpass", "sos")
    expected = dunvel.sosfiltfilt(sos, counts.astype(np.float64))
    np.testing.assert_array_equal(dunvel.sosfiltfilt(sos, counts), expected)
    np.testing.assert_array_equal(dunvel.sosfiltfilt(sos.tolist(), counts.tolist()), expected)


# ---- Refusals -------------------------------------------------------------------

SOS = signal.butter(4, 0.2, output="sos")
B, A = signal.butter(3, 0.2)
UNSTABLE_SOS = np.vstack([SOS, [1.0, 0.0, 0.0, 1.0, -2.1, 1.1]])   # poles at 1 and 1.1
X = np.ones(100)
UNSTABLE_2 = (r"^sos: section 2 has a pole on or outside the unit circle \(pass "
              r"allow_unstable=True to filter with it anyway\)$")
UNSTABLE_A = (r"^a: the denominator has a pole on or outside the unit circle \(pass "
              r"allow_unstable=True to filter with it anyway\)$")

REFUSALS = {
    "unstable_section": (lambda: dunvel.SOSFilter(UNSTABLE_SOS), ValueError, UNSTABLE_2),
    "unstable_section_in_sosfilt": (lambda: dunvel.sosfilt(UNSTABLE_SOS, X), ValueError,
                                    UNSTABLE_2),
    "unstable_section_in_sosfiltfilt": (lambda: dunvel.sosfiltfilt(UNSTABLE_SOS, X), ValueError,
                                        UNSTABLE_2),
    "pole_on_the_circle": (lambda: dunvel.SOSFilter([[1, 0, 0, 1, 0, 1]]), ValueError,
                           r"^sos: section 0 has a pole on or outside the unit circle"),
    "unstable_denominator": (lambda: dunvel.filtfilt([1.0], [1.0, -1.5], X), ValueError,
                             UNSTABLE_A),
    "unstable_ba_filter": (lambda: dunvel.BAFilter([1.0], [1.0, 0.5, -1.2]), ValueError,
                           UNSTABLE_A),
    "section_a0_zero": (lambda: dunvel.SOSFilter([[1, 0, 0, 1, 0.5, 0], [1, 0, 0, 0, 0.5, 0]]),
                        ValueError, r"^sos\[1, 3\] \(the section's a0\) must not be 0"),
    "a0_zero": (lambda: dunvel.filtfilt([1.0], [0.0, 1.0], X), ValueError, r"^a\[0\] must not be 0"),
    "record_too_short_for_the_default": (lambda: dunvel.sosfiltfilt(SOS, np.ones(15)), ValueError,
                                         r"^x must hold more samples than the padding along its "
                                         r"axis: 15 samples, padlen 15$"),
    "record_as_long_as_padlen": (lambda: dunvel.filtfilt(B, A, np.ones(10), padlen=10), ValueError,
                                 r"^x must hold more samples than the padding along its axis: "
                                 r"10 samples, padlen 10$"),
    "channels_too_short": (lambda: dunvel.filtfilt(B, A, np.ones((12, 2)), axis=0), ValueError,
                           r"^x must hold more samples than the padding along its axis: "
                           r"12 samples, padlen 12$"),
    "empty_record": (lambda: dunvel.sosfiltfilt(SOS, np.ones(0), padlen=0), ValueError,
                     r"^x must hold more samples than the padding along its axis: 0 samples"),
    "padtype_word": (lambda: dunvel.sosfiltfilt(SOS, X, padtype="reflect"), ValueError,
                     r"^padtype must be 'odd', 'even', 'constant' or None, not 'reflect'$"),
    "padtype_kind": (lambda: dunvel.filtfilt(B, A, X, padtype=3), TypeError,
                     r"^padtype must be 'odd', 'even', 'constant' or None, not int$"),
    "padtype_none_as_text": (lambda: dunvel.filtfilt(B, A, X, padtype="none"), ValueError,
                             r"^padtype must be"),
    "padlen_negative": (lambda: dunvel.sosfiltfilt(SOS, X, padlen=-1), ValueError,
                        r"^padlen must be at least 0, not -1$"),
    "padlen_float": (lambda: dunvel.sosfiltfilt(SOS, X, padlen=2.5), TypeError,
                     r"^padlen must be an integer, not float$"),
    "sos_five_columns": (lambda: dunvel.sosfilt(np.ones((2, 5)), X), ValueError,
                         r"^sos must have the shape \(n_sections, 6\), not \(2, 5\)$"),
    "sos_one_row_flat": (lambda: dunvel.sosfiltfilt(SOS[0], X), ValueError,
                         r"^sos must have the shape \(n_sections, 6\), not \(6,\)$"),
    "sos_no_sections": (lambda: dunvel.SOSFilter(np.ones((0, 6))), ValueError,
                        r"^sos must have the shape \(n_sections, 6\), not \(0, 6\)$"),
    "sos_complex": (lambda: dunvel.SOSFilter(SOS + 0j), TypeError, r"^sos must hold real numbers"),
    "sos_nan": (lambda: dunvel.sosfilt(np.where(SOS == SOS[0, 0], np.nan, SOS), X), ValueError,
                r"^sos must hold finite numbers$"),
    "x_complex": (lambda: dunvel.sosfilt(SOS, X + 1j), TypeError, r"^x must hold real numbers"),
    "x_scalar": (lambda: dunvel.sosfiltfilt(SOS, 1.0), ValueError, r"^x must have at least one"),
    "axis_out_of_range": (lambda: dunvel.sosfilt(SOS, np.ones((2, 50)), axis=2), ValueError,
                          r"^axis 2 is out of range for x of shape \(2, 50\)$"),
    "axis_kind": (lambda: dunvel.filtfilt(B, A, X, axis=0.0), TypeError,
                  r"^axis must be an integer, not float$"),
    "zi_shape": (lambda: dunvel.sosfilt(SOS, np.ones((3, 50)), zi=np.zeros((2, 2))), ValueError,
                 r"^zi must have the shape \(2, 3, 2\), not \(2, 2\)$"),
    "b_empty": (lambda: dunvel.filtfilt([], [1.0], X), ValueError, r"^b must not be empty$"),
    "x_text": (lambda: dunvel.sosfilt(SOS, "x.npy"), TypeError,
               r"^x must be an array of real numbers, not str$"),
    "order_above_the_largest": (lambda: dunvel.filtfilt(np.ones(70), [1.0], X), ValueError,
                                r"^a: the order 69 is above the largest, 64: use second-order "
                                r"sections \(dunvel.SOSFilter, dunvel.sosfiltfilt\)$"),
    "no_steady_state_of_sections": (lambda: dunvel.sosfilt_zi([[1, 0, 0, 1, -1, 0]]), ValueError,
                                    r"^sos: section 0 has a pole at z = 1 and no steady state$"),
    "no_steady_state_of_a_transfer_function": (lambda: dunvel.lfilter_zi([1.0], [1.0, -1.0]),
                                               ValueError,
                                               r"^a: the filter has a pole at z = 1 and no "
                                               r"steady state$"),
    "no_steady_state_to_set": (lambda: dunvel.SOSFilter([[1, 0, 0, 1, -1, 0]], allow_unstable=True)
                               .set_steady_state(1.0), ValueError,
                               r"^sos: section 0 has a pole at z = 1 and no steady state$"),
    "gain_kind": (lambda: dunvel.SOSFilter(SOS, gain="2"), TypeError, r"^gain must be a real number"),
    "iir_filtfilt_too_short": (lambda: dunvel.IIRFilter.from_ba(B, A).filtfilt(np.ones(12)),
                               ValueError, r"^block must hold more samples than the padding along "
                               r"its axis: 12 samples, padlen 12$"),
    "iir_filtfilt_method": (lambda: dunvel.IIRFilter.from_ba(B, A).filtfilt(X, method="gust"),
                            ValueError, r"^method must be 'pad' or 'state', not 'gust'$"),
}


@pytest.mark.parametrize("case", sorted(REFUSALS))
def test_refusals_speak_python(case):
    call, kind, text = REFUSALS[case]
    with pytest.raises(kind, match=text) as caught:
        call()
    message = str(caught.value)
    assert "###" not in message and "dunvel_" not in message, message


@pytest.mark.parametrize("state, error, text", [
    (np.zeros((2, 3)), ValueError, r"^state must have the shape \(2, 2\), not \(2, 3\)$"),
    (np.zeros(4), ValueError, r"^state must have the shape \(2, 2\)"),
    (np.zeros((2, 2), dtype=complex), TypeError, r"^state must hold real numbers"),
])
def test_bad_section_state(state, error, text):
    flt = dunvel.SOSFilter(SOS)
    with pytest.raises(error, match=text):
        flt.state = state


def test_bad_transfer_function_state():
    flt = dunvel.BAFilter(B, A)
    with pytest.raises(ValueError, match=r"^state must have the shape \(3,\), not \(2,\)$"):
        flt.state = np.zeros(2)
