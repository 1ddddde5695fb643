function plan = dunvel_lpsd_plan(N, fs, varargin)
%DUNVEL_LPSD_PLAN  Frequency plan of a spectrum on a logarithmic axis.
%   PLAN = DUNVEL_LPSD_PLAN(N, FS) makes the frequency plan that DUNVEL_LPSD
%   uses for a series of N samples at the sampling frequency FS (from 1e-100
%   to 1e100, in any unit): one
%   frequency per step, each analysed as one DFT bin of segments of its own
%   length, the segments following each other without overlap.
%
%   PLAN = DUNVEL_LPSD_PLAN(N, FS, 'Name', Value, ...) takes the options of
%   DUNVEL_LPSD that shape the plan:
%     'Window'  'Kaiser' (default), 'Flattop' or a name of DUNVEL_TAPERKIT()
%     'PSLL'    peak side-lobe level in whole dB for 'Kaiser' (25 to 250)
%               and 'Flattop' (0 to 248); default 150
%     'Jdes'    desired number of frequencies, default 1000, at most 1e7
%     'Kdes'    desired number of averages, default 100
%     'Kmin'    least number of averages at any frequency, default 2
%     'fmin', 'fmax'  the band, in the units of FS; [] for the defaults below
%
%   PLAN is a structure with the column vectors
%     f   frequencies, strictly increasing, from fmin to at most fmax
%     r   resolutions FS/L          m   bin numbers f/r
%     L   segment lengths           K   numbers of segments floor(N/L)
%   and the scalars fmin, fmax (the band used), halfwidth (h below) and
%   window (the window structure of DUNVEL_TAPERKIT).
%
%   The plan. With h the window's half main-lobe width in bins (the first
%   zero of its transform: sqrt(1 + alpha^2) for a Kaiser window of
%   parameter alpha, 2.2 times the 3 dB bandwidth for a catalogue window)
%   and Lmax = floor(N/Kmin), the longest segment with Kmin averages:
%     g = ln(fmax/fmin), r_avg = FS*Kdes/N, r_min = FS*Kmin/N;
%     start at f = fmin; at every step
%       r1 = f*(exp(g/(Jdes-1)) - 1)        (the logarithmic resolution)
%       r2 = sqrt(r1*r_avg) where r1 < r_avg, else r1
%                                           (resolution traded for averages)
%       r2 = max(r2, r_min)                 (at least Kmin segments)
%       L  = round(FS/r2), at least ceil(h*FS/f) so that m >= h (the main
%            lobe stays clear of zero frequency), at most Lmax
%       r  = FS/L,  m = f/r,  K = floor(N/L),  next f = f + r
%     and stop when f exceeds fmax.
%   Where the averages allow it (r1 >= r_avg), the plan holds close to Jdes
%   frequencies; where r1 < r_avg it holds fewer, each with more averages.
%
%   The default band keeps the window's main lobe clear of both ends:
%     fmin = h*FS/Lmax: at the longest segment the bin number is h, so the
%            main lobe ends at zero frequency and not below it;
%     fmax = FS/2 - h*r_top, r_top = min(FS/Ltop, FS/(4*h)), Ltop the
%            segment length that the resolution rules (r1, r2, r_min and
%            Lmax, before the main-lobe rule) give at FS/2. The resolution
%            grows with f, so the main lobe of the highest frequency ends at
%            or below FS/2; where the main-lobe rule holds the resolution
%            down to f/h, FS/4 is the highest frequency that stays clear.
%   A lower fmin is accepted with the warning 'dunvel:lpsd:lowFmin': the
%   Kmin averages then come first and m falls below h.
%
%   Example:
%     plan = dunvel_lpsd_plan(2^20, 10, 'Jdes', 500);
%     loglog(plan.f, plan.K)
%
%   The C++ function dunvel::lpsd_plan (lpsdplan/lpsd_plan.h) makes the
%   same plan.
%
%   See also DUNVEL_LPSD, DUNVEL_TAPERKIT, DUNVEL_LPSD_CORE.

if nargin < 2
  print_usage_text();
end
caller = 'dunvel_lpsd_plan';
opt = lpsd_options(caller, varargin, lpsd_plan_defaults());
if ~(isnumeric(N) && isreal(N) && isscalar(N) && isfinite(N) && N == fix(N) && N >= 1)
  lpsd_fail(caller, 'the number of samples must be a whole number of at least 1');
end
[R, window] = lpsd_analysis(false, 'plan', caller, full(double(N)), lpsd_number(fs), ...
                            lpsd_request(opt));
plan = struct('f', R.f, 'r', R.r, 'm', R.m, 'L', R.L, 'K', R.K, 'fmin', R.fmin, ...
              'fmax', R.fmax, 'halfwidth', R.halfwidth, 'window', window);
end

function print_usage_text()
error('dunvel:lpsd:badArgument', ...
      'dunvel_lpsd_plan: usage: plan = dunvel_lpsd_plan(N, fs, ''Name'', value, ...)');
end
