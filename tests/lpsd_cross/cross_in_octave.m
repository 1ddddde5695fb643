% Several channels, cross-spectra, coherence and transfer functions in
% Octave: one channel without overlap or detrending is dunvel_lpsd_core's
% spectrum bit for bit; the columns of a matrix are the channels alone; the
% two-channel functions agree with the matrix and with each other; a
% transfer function measured through Octave's filter lies within its stated
% uncertainty; the intervals hold the estimate; every refusal names its option.

% --- One channel, no overlap, no detrending: the core's bits --------------------
randn('state', 3);
x = randn(2^15, 1);
[Pxx, f, info] = dunvel_lpsd(x, 10, 'Overlap', 0, 'Detrend', 'none', 'Jdes', 200);
dunvel_quiet(true);
[P, Pxx_core, enbw] = dunvel_lpsd_core(x, 10, f, info.r, info.m, info.L, info.window);
dunvel_quiet(false);
assert(isequal(Pxx, Pxx_core) && isequal(info.P, P) && isequal(info.enbw, enbw));
assert(isequal(info.K, floor(numel(x) ./ info.L)) && isequal(info.dof, 2 * info.K));
assert(isequal(info.shift, info.L) && info.overlap == 0);

% --- Channels of a matrix ---------------------------------------------------
N = 2^15;
x = randn(N, 3);
x(:, 2) = 0.7 * x(:, 1) + 0.3 * x(:, 2);
x(:, 3) = filter([0.2 0.2], [1 -0.5], x(:, 1)) + 0.1 * x(:, 3);
[Pxx, f, info] = dunvel_lpsd(x, 10, 'Jdes', 100, 'Detrend', 'segment-mean');
assert(isequal(size(Pxx), [numel(f) 3]) && isequal(size(info.Pxy), [numel(f) 3 3]));
for c = 1:3
  assert(isequal(Pxx(:, c), dunvel_lpsd(x(:, c), 10, 'Jdes', 100, 'Detrend', 'segment-mean')));
  assert(isequal(info.Pxy(:, c, c), Pxx(:, c)) && all(info.coherence(:, c, c) == 1));
end
[Pxy, f2, two] = dunvel_lpsd_csd(x(:, 1), x(:, 3), 10, 'Jdes', 100, 'Detrend', 'segment-mean');
assert(isequal(f2, f) && isequal(Pxy, info.Pxy(:, 1, 3)) && isequal(conj(Pxy), info.Pxy(:, 3, 1)));
assert(isequal(two.Pxx, Pxx(:, 1)) && isequal(two.Pyy, Pxx(:, 3)));
Cxy = dunvel_lpsd_coherence(x(:, 1), x(:, 3), 10, 'Jdes', 100, 'Detrend', 'segment-mean');
assert(isequal(Cxy, info.coherence(:, 1, 3)));
assert(max(abs(Cxy ./ (abs(Pxy) .^ 2 ./ (two.Pxx .* two.Pyy)) - 1)) < 1e-13);
% The default overlap is the window's own, and it is what K counts.
assert(info.overlap == info.window.rov / 100);
assert(isequal(info.K, floor((N - info.L) ./ info.shift) + 1));
assert(all(info.dof < 2 * info.K) && all(info.dof > 2 * floor(N ./ info.L)));

% --- Intervals -------------------------------------------------------------------
assert(all(info.lower(:) < Pxx(:)) && all(Pxx(:) < info.upper(:)));
[~, ~, wide] = dunvel_lpsd(x(:, 1), 10, 'Jdes', 100, 'Confidence', 0.95);
assert(all(wide.lower < info.lower(:, 1)));
assert(all(wide.upper > info.upper(:, 1)) && wide.confidence == 0.95 && info.confidence == 0.68);
% Two degrees of freedom per segment without overlap: the chi-squared
% interval of Octave's own gamma functions.
[Pn, ~, plain] = dunvel_lpsd(x(:, 1), 10, 'Jdes', 100, 'Overlap', 0, 'Confidence', 0.9);
nu = plain.dof;
assert(max(abs(gammainc(nu .* Pn ./ plain.lower / 2, nu / 2) - 0.95)) < 1e-10);
assert(max(abs(gammainc(nu .* Pn ./ plain.upper / 2, nu / 2) - 0.05)) < 1e-10);

% --- A transfer function through a known filter ---------------------------------
b = [0.02 0.04 0.02];
a = [1 -2 * 0.9 * cos(0.1 * pi) 0.81];
fs = 100;
N = 2^17;
u = randn(N, 1);
y = filter(b, a, u) + 0.3 * randn(N, 1);
[H, f, tf] = dunvel_lpsd_transfer(u, y, fs, 'Jdes', 400, 'Kdes', 30, 'Confidence', 0.99);
z = exp(-2i * pi * f / fs);
truth = (b(1) + b(2) * z + b(3) * z .^ 2) ./ (a(1) + a(2) * z + a(3) * z .^ 2);
assert(isequal(tf.mag, abs(H)) && max(abs(tf.phase - angle(H))) < 1e-15);
within_mag = mean(tf.mag_lower <= abs(truth) & abs(truth) <= tf.mag_upper);
phase_error = abs(mod(tf.phase - angle(truth) + pi, 2 * pi) - pi);
within_phase = mean(phase_error <= (tf.phase_upper - tf.phase) );
assert(within_mag >= 0.95, 'magnitude within its 99 %% interval at %.1f %%', 100 * within_mag);
assert(within_phase >= 0.95, 'phase within its 99 %% interval at %.1f %%', 100 * within_phase);
assert(max(abs(H ./ (tf.Pxy ./ tf.Pxx) - 1)) < 1e-13);
% The bounds are the confidence circle's: never below 0, the phase within
% asin(radius/|H|) of the estimate, the circle from F(2, dof - 2) (finv of
% Octave's statistics, written out: its 0.99 quantile is (m/2) (0.01^(-2/m) - 1)).
m = tf.dof - 2;
q = (m / 2) .* (0.01 .^ (-2 ./ m) - 1);
Pnn = max(tf.Pyy - abs(tf.Pxy) .^ 2 ./ tf.Pxx, 0);
assert(max(abs(tf.radius ./ sqrt(2 * q ./ m .* Pnn ./ tf.Pxx) - 1)) < 1e-12);
assert(all(tf.mag_lower >= 0) && isequal(tf.mag_upper, tf.mag + tf.radius));
apart = tf.radius < tf.mag;
assert(any(apart));
assert(max(abs(tf.phase_upper(apart) - tf.phase(apart) ...
               - asin(tf.radius(apart) ./ tf.mag(apart)))) < 1e-14);
assert(all(abs(tf.phase_upper(~apart) - tf.phase(~apart) - pi) < 1e-15));

% --- Per-segment detrending takes out each segment's own line ------------------------
% With the rectangular window an offset and a ramp leak into every bin; the
% per-segment modes remove them exactly, with or without overlap.
randn('state', 5);
N = 2^14;
noise = randn(N, 1);
line = 100 + 0.05 * (0:N-1)';
opts = {'Window', 'Rectangular', 'Jdes', 60};
for overlap = {0, 0.5}
  [P_clean] = dunvel_lpsd(noise, 10, opts{:}, 'Overlap', overlap{1}, 'Detrend', 'segment-linear');
  [P_line] = dunvel_lpsd(noise + line, 10, opts{:}, 'Overlap', overlap{1}, 'Detrend', 'segment-linear');
  [P_kept] = dunvel_lpsd(noise + line, 10, opts{:}, 'Overlap', overlap{1}, 'Detrend', 'none');
  assert(max(abs(P_line ./ P_clean - 1)) < 1e-8);
  assert(min(P_kept ./ P_clean) > 10);
  [P_clean] = dunvel_lpsd(noise, 10, opts{:}, 'Overlap', overlap{1}, 'Detrend', 'segment-mean');
  [P_offset] = dunvel_lpsd(noise + 100, 10, opts{:}, 'Overlap', overlap{1}, 'Detrend', 'segment-mean');
  assert(max(abs(P_offset ./ P_clean - 1)) < 1e-8);
end

% --- Refusals name their option -------------------------------------------------------
u = randn(1000, 1);
refusals = {
  @dunvel_lpsd_csd, {u, u(1:999), 10}, 'dunvel_lpsd_csd: x and y must have the same number of samples (x has 1000, y has 999)'
  @dunvel_lpsd_coherence, {u, [u u], 10}, 'dunvel_lpsd_coherence: y must be a real vector of at least one sample'
  @dunvel_lpsd_transfer, {u, u}, 'dunvel_lpsd_transfer: usage: [H, f, info] = dunvel_lpsd_transfer(x, y, fs, ''Name'', value, ...)'
  @dunvel_lpsd_transfer, {u, u, 10, 'Overlap', 1}, 'dunvel_lpsd_transfer: ''Overlap'' must be a number from 0 to below 1, or [] for the window''s recommended overlap'
  @dunvel_lpsd_csd, {u, u, 10, 'Detrend', 'quadratic'}, 'dunvel_lpsd_csd: ''Detrend'' must be ''none'', ''mean'', ''linear'', ''segment-mean'' or ''segment-linear'''
  @dunvel_lpsd_coherence, {u, u, 10, 'Confidence', 1.5}, 'dunvel_lpsd_coherence: ''Confidence'' must be a number above 0 and below 1, e.g. 0.68 or 0.95'
  @dunvel_lpsd_csd, {u, [u; NaN], 10}, 'dunvel_lpsd_csd: x and y must have the same number of samples (x has 1000, y has 1001)'
  @dunvel_lpsd_csd, {u, u + 1i, 10}, 'dunvel_lpsd_csd: y must be a real vector of at least one sample'
  @dunvel_lpsd_transfer, {u, [u(1:999); Inf], 10}, 'dunvel_lpsd_transfer: y must hold finite numbers only'
  @dunvel_lpsd_transfer, {[NaN; u(2:end)], u, 10}, 'dunvel_lpsd_transfer: x must hold finite numbers only'
};
for c = 1:rows(refusals)
  try
    refusals{c, 1}(refusals{c, 2}{:});
    error('test:noRefusal', 'row %d accepted', c);
  catch err
    assert(strcmp(err.identifier, 'dunvel:lpsd:badArgument'), 'row %d: %s', c, err.message);
    assert(strcmp(err.message, refusals{c, 3}), 'row %d: got "%s"', c, err.message);
  end
end

% --- Help texts carry the formulas and their sources ------------------------------
assert(~isempty(strfind(evalc('help dunvel_lpsd'), 'Welch')));
assert(~isempty(strfind(evalc('help dunvel_lpsd_transfer'), 'Bendat')));
assert(~isempty(strfind(evalc('help dunvel_lpsd_csd'), 'conj(X_k)')));
assert(~isempty(strfind(evalc('help dunvel_lpsd_cross'), 'chi2inv')));
