% dunvel_lpsd end to end: a sinusoid's amplitude read off the power spectrum
% with a flat-top window, and the density of white noise, at two sampling
% frequencies; removal of the mean and of a trend; the outputs against each
% other and against the plan.

% --- Amplitude and density, per sampling frequency -------------------------
% Rows: fs, white-noise density (units^2/Hz), sinusoid amplitude, sinusoid
% frequency as a fraction of fs (moved to halfway between two plan
% frequencies below).
cases = [10   1e-6  0.5   0.1234
         0.1  4e-2  2.0   0.0371];
N = 2^17;
for c = 1:rows(cases)
  fs = cases(c, 1); density = cases(c, 2); amplitude = cases(c, 3);
  plan = dunvel_lpsd_plan(N, fs, 'Window', 'Flattop', 'PSLL', 150);
  j = find(plan.f > cases(c, 4) * fs, 1);
  f0 = (plan.f(j - 1) + plan.f(j)) / 2;
  randn('state', 11 + c);
  t = (0:N-1)' / fs;
  x = sqrt(density * fs / 2) * randn(N, 1) + amplitude * sin(2 * pi * f0 * t + 0.3);
  [Pxx, f, info] = dunvel_lpsd(x, fs, 'Window', 'Flattop', 'PSLL', 150);

  assert(isequal(f, plan.f) && isequal(info.L, plan.L) && isequal(info.m, plan.m));
  assert(strcmp(info.window.name, 'HFT169D'));
  assert(max(abs(Pxx ./ (info.P ./ info.enbw) - 1)) < 1e-12);
  % Segments start every round((1 - overlap) L) samples, the window's overlap.
  assert(info.overlap == info.window.rov / 100);
  assert(isequal(info.shift, max(1, floor((1 - info.overlap) * info.L + 0.5))));
  assert(isequal(info.K, floor((N - info.L) ./ info.shift) + 1));
  assert(max(abs(info.enbw ./ (info.window.nenbw * fs ./ info.L) - 1)) < 1e-3);

  near = abs(f - f0) < 3 * info.r;
  error_db = 20 * log10(sqrt(2 * max(info.P(near))) / amplitude);
  assert(abs(error_db) < 0.01, 'fs = %g: amplitude off by %.4f dB', fs, error_db);

  clear_of_line = abs(f - f0) > (info.halfwidth + 2) * info.r;
  band = f > 0.1 * fs & f < 0.4 * fs & clear_of_line;
  ratio = mean(Pxx(band)) / density;
  assert(abs(ratio - 1) < 0.04, 'fs = %g: density off by %.2f %%', fs, 100 * (ratio - 1));
end

% --- What the mean and the trend do to the lowest frequencies ----------------
% Rows: added component, detrend mode, whether the lowest frequencies show it.
% A Hanning window's low side lobes let an offset or a ramp show clearly.
fs = 10;
N = 2^14;
randn('state', 5);
noise = sqrt(fs / 2) * randn(N, 1);          % density 1 per Hz
ramp = linspace(-50, 50, N)';
offset = 100 * ones(N, 1);
detrend_cases = {
  offset, 'none',   true
  offset, 'mean',   false
  10 * ramp, 'mean', true
  ramp,   'linear', false
  offset + ramp, 'linear', false
};
for c = 1:rows(detrend_cases)
  [Pxx, f, info] = dunvel_lpsd(noise + detrend_cases{c, 1}, fs, 'Window', 'Hanning', ...
                               'Detrend', detrend_cases{c, 2});
  lowest = max(Pxx(1:3));
  assert(strcmp(info.detrend, detrend_cases{c, 2}));
  if detrend_cases{c, 3}
    assert(lowest > 100, 'case %d: expected the component to show (%g)', c, lowest);
  else
    assert(lowest < 10, 'case %d: expected the component removed (%g)', c, lowest);
  end
end

% --- Shape of x and class of x do not matter ---------------------------------
x = randn(1, 5000);
[P1, f1] = dunvel_lpsd(x, 2, 'Jdes', 50);
[P2, f2] = dunvel_lpsd(x', 2, 'Jdes', 50);
[P3, f3] = dunvel_lpsd(single(x), 2, 'Jdes', 50, 'Detrend', 'none');
[P4, f4] = dunvel_lpsd(double(single(x)), 2, 'Jdes', 50, 'Detrend', 'none');
assert(isequal(P1, P2) && isequal(f1, f2) && iscolumn(P1) && iscolumn(f1));
assert(isequal(P3, P4) && isequal(f3, f4));
