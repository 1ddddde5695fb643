function plan = lpsd_make_plan(caller, N, fs, opt, verbose)
% LPSD_MAKE_PLAN  Checks the plan options and makes the LPSD frequency plan.
%   PLAN = lpsd_make_plan(CALLER, N, FS, OPT, VERBOSE) with OPT holding
%   Window, PSLL, Jdes, Kdes, Kmin, fmin and fmax ([] for the defaults).
%   The steps are those of dunvel_lpsd_plan's help, in the same order as in
%   lpsdplan/lpsd_plan.cpp, so that both give the same doubles.

% Covers the first zero of every catalogue window's transform (the widest
% relative to its 3 dB bandwidth, Nuttall4c, has its zero at 2.14 * w3db).
catalogue_lobe_factor = 2.2;
% The plan scales with fs; within this range none of its products (fs*Kdes,
% h*fs, fs/L) overflows or underflows. lpsdplan/lpsd_plan.cpp uses the same.
fs_range = [1e-100, 1e100];
% More frequencies than this would take days of the core's time on any
% series; no plan has more than about N/2 frequencies anyway.
jdes_max = 1e7;

if ~(is_real_number(N) && N == fix(N) && N >= 1)
  lpsd_fail(caller, 'the number of samples must be a whole number of at least 1');
end
if ~(is_real_number(fs) && fs > 0)
  lpsd_fail(caller, 'fs must be a finite real number above 0');
end
if fs < fs_range(1) || fs > fs_range(2)
  lpsd_fail(caller, 'fs = %g is outside the range %g to %g that the plan can handle', ...
            fs, fs_range(1), fs_range(2));
end
% Sparse or integer numbers become plain doubles here, once.
N = full(double(N));
fs = full(double(fs));
jdes = opt.Jdes;
kdes = opt.Kdes;
kmin = opt.Kmin;
if ~(is_real_number(jdes) && jdes == fix(jdes) && jdes >= 2)
  lpsd_fail(caller, '''Jdes'' must be a whole number of at least 2');
end
if jdes > jdes_max
  lpsd_fail(caller, '''Jdes'' = %.0f is above the largest number of frequencies, %d', jdes, jdes_max);
end
if ~(is_real_number(kdes) && kdes >= 1)
  lpsd_fail(caller, '''Kdes'' must be a finite real number of at least 1');
end
if ~(is_real_number(kmin) && kmin == fix(kmin) && kmin >= 1)
  lpsd_fail(caller, '''Kmin'' must be a whole number of at least 1');
end
jdes = full(double(jdes));
kdes = full(double(kdes));
kmin = full(double(kmin));
longest = floor(N / kmin);
if longest < 1
  lpsd_fail(caller, '%d samples are too few for Kmin = %d segments', N, kmin);
end
fmin = band_edge(caller, 'fmin', opt.fmin, fs);
fmax = band_edge(caller, 'fmax', opt.fmax, fs);

was_quiet = dunvel_quiet(~verbose);
restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
window = window_for(caller, opt.Window, opt.PSLL);
if strcmp(window.name, 'Kaiser')
  % A Kaiser window's transform has its first zero at sqrt(1 + alpha^2) bins.
  halfwidth = sqrt(1 + window.alpha * window.alpha);
else
  halfwidth = catalogue_lobe_factor * window.w3db;
end

r_avg = fs * kdes / N;
r_min = fs * kmin / N;
nyquist = fs / 2;
if isempty(fmin)
  fmin = halfwidth * fs / longest;
elseif fmin < halfwidth * fs / longest
  warning('dunvel:lpsd:lowFmin', ...
          '%s: below f = %g the window''s main lobe reaches zero frequency (fewer than Kmin segments would be needed)', ...
          caller, halfwidth * fs / longest);
end
if isempty(fmax)
  % The resolution grows with f, so none below fs/2 is coarser than r_top;
  % a main lobe of h*r_top below fs/2 then ends below fs/2. Where the main
  % lobe rule (r <= f/h) holds the resolution down, fs/4 is clear.
  q_top = exp(log(nyquist / fmin) / (jdes - 1)) - 1;
  top_length = min(averaging_length(nyquist, fs, q_top, r_avg, r_min), longest);
  r_top = min(fs / top_length, fs / (4 * halfwidth));
  fmax = nyquist - halfwidth * r_top;
end
if ~(fmin < fmax)
  if isempty(opt.fmin) && isempty(opt.fmax)
    lpsd_fail(caller, '%d samples are too few for this window and Kmin = %d: no frequency is left', N, kmin);
  end
  lpsd_fail(caller, 'fmin = %g must lie below fmax = %g', fmin, fmax);
end

q = exp(log(fmax / fmin) / (jdes - 1)) - 1;
% Every step advances f by fs/L >= fs/longest, and f stays below fs/2: no
% plan holds more than longest/2 + 1 frequencies, whatever Jdes asks.
capacity = min(2 * jdes, floor(longest / 2) + 2);
f = zeros(capacity, 1);
L = zeros(capacity, 1);
n = 0;
fj = fmin;
while fj <= fmax
  Lj = segment_length(fj, fs, q, r_avg, r_min, halfwidth, longest);
  n = n + 1;
  if n > capacity
    capacity = 2 * capacity;
    f(capacity) = 0;
    L(capacity) = 0;
  end
  f(n) = fj;
  L(n) = Lj;
  fj = fj + fs / Lj;
end
f = f(1:n);
L = L(1:n);
r = fs ./ L;

plan.f = f;
plan.r = r;
plan.m = f ./ r;
plan.L = L;
plan.K = floor(N ./ L);
plan.fmin = fmin;
plan.fmax = fmax;
plan.halfwidth = halfwidth;
plan.window = window;
end

function L = averaging_length(f, fs, q, r_avg, r_min)
% The segment length that the resolution rules give at frequency f:
% logarithmic, traded for averages below r_avg, never finer than r_min.
r1 = f * q;
if r1 < r_avg
  r2 = sqrt(r1 * r_avg);
else
  r2 = r1;
end
r2 = max(r2, r_min);
L = round(fs / r2);
end

function L = segment_length(f, fs, q, r_avg, r_min, halfwidth, longest)
% One step of the plan: the segment length at frequency f.
L = averaging_length(f, fs, q, r_avg, r_min);
% m = f*L/fs >= h keeps the main lobe clear of zero frequency; the Kmin
% segments come first when both cannot be had.
L = max(L, ceil(halfwidth * fs / f));
L = min(L, longest);
end

function value = band_edge(caller, name, value, fs)
% A band edge: [] for the default, else above 0 and at most fs/2.
if isempty(value) && isnumeric(value)
  value = [];
  return;
end
if ~(is_real_number(value) && value > 0 && value <= fs / 2)
  lpsd_fail(caller, '''%s'' must lie above 0 and at most at fs/2 = %g ([] for the default)', name, fs / 2);
end
value = full(double(value));
end

function window = window_for(caller, name, psll)
% The window structure of dunvel_taperkit for the option values. Kaiser and
% Flattop are matched in any case here; every other name (in any case, or
% under the names SciPy and MATLAB use) is looked up by dunvel_taperkit.
if ~(ischar(name) && isrow(name))
  lpsd_fail(caller, '''Window'' must be a window name: Kaiser, Flattop or a name of dunvel_taperkit()');
end
whole = is_real_number(psll) && psll == fix(psll);
if strcmpi(name, 'Kaiser')
  if ~(whole && psll >= 25 && psll <= 250)
    lpsd_fail(caller, '''PSLL'' of a Kaiser window must be a whole number of dB from 25 to 250');
  end
  window = dunvel_taperkit('Kaiser', 64, full(double(psll)));
elseif strcmpi(name, 'Flattop')
  % The highest flat-top of the catalogue (HFT248D) has 248.4 dB.
  if ~(whole && psll >= 0 && psll <= 248)
    lpsd_fail(caller, '''PSLL'' of a flat-top window must be a whole number of dB from 0 to 248');
  end
  window = dunvel_taperkit('Flattop', 64, full(double(psll)));
else
  try
    window = dunvel_taperkit(name, 64);
  catch err
    if isempty(strfind(err.message, '### unknown window type'))
      rethrow(err);
    end
    lpsd_fail(caller, 'unknown window ''%s''; use Kaiser, Flattop or a name of dunvel_taperkit()', name);
  end
end
end

function ok = is_real_number(v)
ok = isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v);
end
