% Zero phase through dunvel_filter against the signal package's filtfilt:
% Butterworth and Chebyshev designs of orders 1 to 12, low-, high- and
% band-pass, as (b, a) with dunvel_zerophase and as second-order sections
% with dunvel_sosfiltfilt, each with the signal package's padding of
% 3*order samples; the default padding and the other padding kinds against
% a reference written here from Octave's filter; the 8th-order low-pass of
% a 5 Hz tone with a 250 Hz tone on top through dunvel_sosfilt(...,
% 'zerophase'); blocks of dunvel_sosblock and dunvel_lfilter continuing
% each other; single and integer samples; rows in, rows out; refusals.

pkg load signal

% ---- Helpers ---------------------------------------------------------------

% The quadratic factors of the polynomial with the roots r (a vector):
% each root of positive imaginary part with its conjugate, the real roots
% two at a time, a last one alone ([1, -r, 0]).
function q = quadratics(r)
  r = r(:);
  complex_roots = r(imag(r) > 1e-12);
  real_roots = sort(real(r(abs(imag(r)) <= 1e-12)));
  q = zeros(0, 3);
  for c = complex_roots.'
    q(end + 1, :) = [1, -2 * real(c), abs(c)^2];
  end
  for j = 1:2:numel(real_roots)
    if j < numel(real_roots)
      q(end + 1, :) = [1, -(real_roots(j) + real_roots(j + 1)), real_roots(j) * real_roots(j + 1)];
    else
      q(end + 1, :) = [1, -real_roots(j), 0];
    end
  end
end

% Second-order sections of the zeros z, poles p and gain k, the gain in the
% first section's numerator; and (b, a), their product.
function [sos, b, a] = sections_of(z, p, k)
  num = quadratics(z);
  den = quadratics(p);
  count = max(rows(num), rows(den));
  num(end + 1:count, :) = repmat([1 0 0], count - rows(num), 1);
  den(end + 1:count, :) = repmat([1 0 0], count - rows(den), 1);
  num(1, :) = num(1, :) * k;
  sos = [num, den];
  b = 1;
  a = 1;
  for s = 1:count
    b = conv(b, num(s, :));
    a = conv(a, den(s, :));
  end
end

% The steady state of Octave's filter(b, a) for an input of 1 for ever:
% z = A' z + (b(2:end) - a(2:end) b(1)), A the companion matrix of a.
function zi = steady_state(b, a)
  n = max(numel(b), numel(a));
  b(end + 1:n) = 0;
  a(end + 1:n) = 0;
  b = b / a(1);
  a = a / a(1);
  order = n - 1;
  companion = [-a(2:end).', [eye(order - 1); zeros(1, order - 1)]];
  zi = (eye(order) - companion) \ (b(2:end).' - a(2:end).' * b(1));
end

% Zero phase written out with Octave's filter: the record extended, each
% pass from the steady state at its first value, the extension cut off.
function y = reference_zero_phase(b, a, x, padtype, padlen)
  x = x(:);
  n = numel(x);
  switch padtype
    case 'odd'
      ext = [2 * x(1) - x(padlen + 1:-1:2); x; 2 * x(n) - x(n - 1:-1:n - padlen)];
    case 'even'
      ext = [x(padlen + 1:-1:2); x; x(n - 1:-1:n - padlen)];
    case 'constant'
      ext = [repmat(x(1), padlen, 1); x; repmat(x(n), padlen, 1)];
    case 'none'
      padlen = 0;
      ext = x;
  end
  zi = steady_state(b, a);
  forward = filter(b, a, ext, zi * ext(1));
  backward = filter(b, a, flipud(forward), zi * forward(end));
  y = flipud(backward);
  y = y(padlen + 1:padlen + n);
end

function relative = difference(y, reference)
  relative = max(abs(y(:) - reference(:))) / max(abs(reference(:)));
end

% ---- The table: each design against the signal package's filtfilt -------------

n = 1000;
t = (0:n - 1)';
x = sin(0.013 * t) + 0.5 * cos(0.31 * t + 1) + 0.2 * sin(2.1 * t) + 1.5 + 1e-3 * t;

designs = {
  'butter 1 low',       @() butter(1, 0.3)
  'butter 2 low',       @() butter(2, 0.2)
  'butter 3 high',      @() butter(3, 0.4, 'high')
  'butter 4 low',       @() butter(4, 0.125)
  'butter 5 low',       @() butter(5, 0.3)
  'butter 6 high',      @() butter(6, 0.25, 'high')
  'butter 8 low',       @() butter(8, 0.125)
  'butter 10 low',      @() butter(10, 0.3)
  'butter 12 low',      @() butter(12, 0.4)
  'butter 2x2 band',    @() butter(2, [0.2 0.4])
  'butter 2x3 band',    @() butter(3, [0.15 0.45])
  'butter 2x5 band',    @() butter(5, [0.25 0.5])
  'butter 2x6 band',    @() butter(6, [0.3 0.6])
  'cheby1 1 low',       @() cheby1(1, 1, 0.3)
  'cheby1 3 low',       @() cheby1(3, 0.5, 0.2)
  'cheby1 4 high',      @() cheby1(4, 1, 0.3, 'high')
  'cheby1 7 low',       @() cheby1(7, 0.5, 0.35)
  'cheby1 9 high',      @() cheby1(9, 1, 0.5, 'high')
  'cheby1 12 low',      @() cheby1(12, 0.5, 0.5)
  'cheby1 2x3 band',    @() cheby1(3, 1, [0.2 0.4])
  'cheby1 2x4 band',    @() cheby1(4, 0.5, [0.3 0.5])
  'cheby2 2 low',       @() cheby2(2, 40, 0.3)
  'cheby2 5 low',       @() cheby2(5, 40, 0.25)
  'cheby2 6 high',      @() cheby2(6, 50, 0.4, 'high')
  'cheby2 11 low',      @() cheby2(11, 60, 0.4)
  'cheby2 2x4 band',    @() cheby2(4, 40, [0.2 0.5])
};
% Relative to the largest output value, the largest differences seen are
% 1.8e-11 for (b, a) and 2.2e-11 for sections (their filter differs from
% the polynomial the signal package runs by the roundings of the product),
% both for butter(8, 0.125), the most sensitive polynomial of the table;
% most cases stay below 1e-13.
ba_bound = 1e-10;
sos_bound = 1e-10;
largest = [0 0];
for c = 1:rows(designs)
  name = designs{c, 1};
  [z, p, k] = designs{c, 2}();
  [sos, b, a] = sections_of(z, p, k);
  order = numel(a) - 1;
  % The signal package's filtfilt extends by 3*order samples.
  expected = filtfilt(b, a, x);
  y_ba = dunvel_zerophase(b, a, x, 'PadLen', 3 * order);
  y_sos = dunvel_sosfiltfilt(sos, x, 'PadLen', 3 * order);
  d = [difference(y_ba, expected), difference(y_sos, expected)];
  largest = max(largest, d);
  assert(d(1) < ba_bound, '%s, (b, a): %g off', name, d(1));
  assert(d(2) < sos_bound, '%s, sections: %g off', name, d(2));
  % The defaults (3*(order + 1); for sections 3*(2K + 1 - the sections
  % whose b2 and a2 are both 0)) against the reference written out here.
  sections_padlen = 3 * (2 * rows(sos) + 1 - min(sum(sos(:, 3) == 0), sum(sos(:, 6) == 0)));
  d_ba = difference(dunvel_zerophase(b, a, x), reference_zero_phase(b, a, x, 'odd', 3 * (order + 1)));
  d_sos = difference(dunvel_sosfiltfilt(sos, x), reference_zero_phase(b, a, x, 'odd', sections_padlen));
  assert(d_ba < ba_bound && d_sos < sos_bound, '%s, default padding: %g, %g off', name, d_ba, d_sos);
end
printf('largest difference from the signal package''s filtfilt: (b, a) %.3g, sections %.3g\n', largest);

% Each padding kind, and a padding of its own, against the reference.
[z, p, k] = cheby1(3, 1, [0.2 0.4]);
[sos, b, a] = sections_of(z, p, k);
for padtype = {'odd', 'even', 'constant', 'none'}
  for padlen = [0 1 17 999]
    expected = reference_zero_phase(b, a, x, padtype{1}, padlen);
    d_ba = difference(dunvel_zerophase(b, a, x, 'PadType', padtype{1}, 'PadLen', padlen), expected);
    d_sos = difference(dunvel_sosfiltfilt(sos, x, 'PadType', upper(padtype{1}), 'padlen', padlen), expected);
    assert(d_ba < ba_bound && d_sos < sos_bound, '%s, padlen %d: %g, %g off', padtype{1}, padlen, d_ba, d_sos);
  end
end

% ---- The two tones ------------------------------------------------------------

fs = 2000;
t = (0:2000)' / fs;
tones = sin(2 * pi * 5 * t) + sin(2 * pi * 250 * t);
slow = sin(2 * pi * 5 * t);
[z, p, k] = butter(8, 0.125);
pp = p(imag(p) > 0);
sos = [repmat([1 2 1], 4, 1), ones(4, 1), -2 * real(pp), abs(pp).^2];
chain = dunvel_sos2filters(sos, k, 2000);
y = dunvel_sosfilt(chain, tones, 'zerophase');
[b, a] = butter(8, 0.125);
error_here = max(abs(y - slow));
error_signal = max(abs(filtfilt(b, a, tones) - slow));
printf('the two tones: max |y - sin(2 pi 5 t)| = %.4g here, %.4g with the signal package\n', ...
       error_here, error_signal);
assert(error_here < 0.02 && error_here < 2 * error_signal, 'off the tone by %g', error_here);
% The same through the sections directly, and the whole cascade as one
% filter with the sections' padding of 27 samples.
assert(isequal(y, dunvel_sosfiltfilt(sos, tones, 'Gain', k)));
[~, b8, a8] = sections_of(z, p, k);
assert(difference(y, reference_zero_phase(b8, a8, tones, 'odd', 27)) < sos_bound);
% Section by section, each pass from rest (dunvel_filtfilt), the ends are
% far off: what the cascade's zero phase is there to avoid.
old = tones;
for s = 1:4
  [~, old] = dunvel_filtfilt(chain(s), old, numel(old));
end
assert(max(abs(old - slow)) > 100, 'section by section: %g', max(abs(old - slow)));
% A chain with a filter of more than three taps runs as one transfer function.
long_chain = [dunvel_tf2filter(conv(sos(1, 1:3), sos(2, 1:3)) * k, conv(sos(1, 4:6), sos(2, 4:6))), ...
              chain(3:4)];
assert(difference(dunvel_sosfilt(long_chain, tones, 'zerophase'), y) < 1e-9);

% ---- Blocks -------------------------------------------------------------------

randn('state', 3);
noise = randn(5000, 1);
[z, p, k] = butter(3, [0.2 0.4]);
[sos, b, a] = sections_of(z, p, k);
[whole, zf] = dunvel_sosblock(sos, noise);
assert(isequal(size(zf), [rows(sos) 2]));
assert(difference(whole, sosfilt(sos, noise)) < 1e-12);
[whole_ba, zf_ba] = dunvel_lfilter(b, a, noise);
[expected, expected_zf] = filter(b, a, noise);
assert(difference(whole_ba, expected) < 1e-12 && difference(zf_ba, expected_zf) < 1e-12);
% From a state: as filter(b, a, x, zi).
zi = linspace(-1, 1, numel(a) - 1)';
assert(difference(dunvel_lfilter(b, a, noise, zi), filter(b, a, noise, zi)) < 1e-9);
edges = [0 1 2 3 777 777 4000 4999 5000];
state = [];
state_ba = [];
pieces = cell(1, numel(edges) - 1);
pieces_ba = pieces;
for e = 1:numel(edges) - 1
  block = noise(edges(e) + 1:edges(e + 1));
  [pieces{e}, state] = dunvel_sosblock(sos, block, state);
  [pieces_ba{e}, state_ba] = dunvel_lfilter(b, a, block, state_ba);
end
assert(isequal(vertcat(pieces{:}), whole) && isequal(state, zf));
assert(isequal(vertcat(pieces_ba{:}), whole_ba) && isequal(state_ba, zf_ba));
% The gain goes into the first section.
unit = sos;
unit(1, 1:3) = unit(1, 1:3) / k;
assert(difference(dunvel_sosblock(unit, noise, [], 'Gain', k), whole) < 1e-14);

% ---- Classes and orientation ------------------------------------------------------

samples = round(1000 * noise(1:600));
as_row = samples';
calls = {
  @(v) dunvel_sosfiltfilt(sos, v)
  @(v) dunvel_zerophase(b, a, v)
  @(v) dunvel_sosblock(sos, v)
  @(v) dunvel_lfilter(b, a, v)
  @(v) dunvel_sosfilt(dunvel_sos2filters(sos), v, 'zerophase')
  @(v) dunvel_sosfilt(dunvel_sos2filters(sos), v)
};
for c = 1:numel(calls)
  reference = calls{c}(samples);
  assert(iscolumn(reference) && isa(reference, 'double'));
  assert(isequal(calls{c}(as_row), reference'), 'call %d: a row in, a row out', c);
  for cls = {'single', 'int16', 'int32', 'uint16'}
    v = cast(abs(samples), cls{1});
    out = calls{c}(v);
    assert(isa(out, 'double') && isequal(out, calls{c}(double(v))), 'call %d, %s', c, cls{1});
  end
  assert(isequal(calls{c}(single(as_row)), calls{c}(double(single(as_row)))));
end

% ---- Refusals -------------------------------------------------------------------

unstable = [sos; 1 0 0 1 -2.5 1.2];
refusals = {
  @() dunvel_sosfiltfilt(unstable, x), 'dunvel:filter:unstable', ...
      'dunvel_sosfiltfilt: section 4 (row 4 of sos) has a pole on or outside the unit circle: it is not stable'
  @() dunvel_zerophase(1, [1 -1.5], x), 'dunvel:filter:unstable', ...
      'dunvel_zerophase: the denominator a has a root on or outside the unit circle: the filter is not stable'
  @() dunvel_lfilter(1, [1 -1.5], x), 'dunvel:filter:unstable', ...
      'dunvel_lfilter: the denominator a has a root on or outside the unit circle: the filter is not stable'
  @() dunvel_sosblock(unstable, x), 'dunvel:filter:unstable', ...
      'dunvel_sosblock: section 4 (row 4 of sos) has a pole on or outside the unit circle: it is not stable'
  @() dunvel_sosfiltfilt(sos, x(1:21)), 'dunvel:filter:badArgument', ...
      'dunvel_sosfiltfilt: the record of 21 samples must be longer than the padding of 21'
  @() dunvel_zerophase(b, a, x(1:10), 'PadLen', 10), 'dunvel:filter:badArgument', ...
      'dunvel_zerophase: the record of 10 samples must be longer than the padding of 10'
  @() dunvel_sosfilt(sos, [], 'zerophase'), 'dunvel:filter:badArgument', ...
      'dunvel_sosfilt: the record of 0 samples must be longer than the padding of 21'
  @() dunvel_sosfiltfilt(sos, x, 'PadType', 'zero'), 'dunvel:filter:badArgument', ...
      'dunvel_sosfiltfilt: ''PadType'' must be ''odd'', ''even'', ''constant'' or ''none'''
  @() dunvel_zerophase(b, a, x, 'PadLen', -1), 'dunvel:filter:badArgument', ...
      'dunvel_zerophase: ''PadLen'' must be [] (the default) or a whole number from 0'
  @() dunvel_zerophase(b, a, x, 'Gain', 2), 'dunvel:filter:badArgument', ...
      'dunvel_zerophase: unknown option ''Gain''; the options are PadType, PadLen, AllowUnstable'
  @() dunvel_sosblock(sos, x, zeros(2)), 'dunvel:filter:badArgument', ...
      'dunvel_sosblock: zi must be [] or a 3-by-2 matrix, one row per section'
  @() dunvel_lfilter(b, a, x, zeros(3, 1)), 'dunvel:filter:badArgument', ...
      'dunvel_lfilter: zi must be [] or a vector of 6 values, max(numel(b), numel(a)) - 1'
  @() dunvel_lfilter(b, [0 1], x), 'dunvel:filter:badArgument', ...
      'dunvel_lfilter: a[0] must not be 0'
  @() dunvel_sosblock(sos, ones(3)), 'dunvel:filter:badArgument', ...
      'dunvel_sosblock: x must be a real vector'
  @() dunvel_sosfiltfilt(sos(:, 1:5), x), 'dunvel:filter:badArgument', ...
      'dunvel_sosfiltfilt: sos must be a K-by-6 matrix of finite real numbers, one row [b0 b1 b2 a0 a1 a2] per section'
  @() dunvel_zerophase([], a, x), 'dunvel:filter:badArgument', ...
      'dunvel_zerophase: b must be a non-empty vector of finite real numbers'
};
for c = 1:rows(refusals)
  failed = false;
  try
    refusals{c, 1}();
  catch err
    failed = true;
    assert(strcmp(err.identifier, refusals{c, 2}), 'case %d: %s', c, err.identifier);
    assert(strcmp(err.message, refusals{c, 3}), 'case %d: %s', c, err.message);
  end
  assert(failed, 'case %d was accepted', c);
end
% Let through when asked: the unstable section grows without bound.
grown = dunvel_sosblock(unstable, [1; zeros(99, 1)], [], 'AllowUnstable', true);
assert(abs(grown(end)) > 1e3);
