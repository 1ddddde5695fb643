function [Pxx, f, info] = dunvel_lpsd(x, fs, varargin)
%DUNVEL_LPSD  Power spectral density on a logarithmic frequency axis (LPSD).
%   [PXX, F] = DUNVEL_LPSD(X, FS) estimates the one-sided power spectral
%   density PXX of the series X, sampled at FS, at the frequencies F of a
%   logarithmic frequency plan (see DUNVEL_LPSD_PLAN). Every frequency is
%   one DFT bin of segments of its own length, averaged over the segments,
%   which follow each other without overlap. PXX is in squared units of X
%   per unit of FS (V^2/Hz for X in volts and FS in hertz); SQRT(PXX) is the
%   amplitude spectral density.
%
%   [PXX, F, INFO] = DUNVEL_LPSD(...) also returns a structure of column
%   vectors, one value per frequency:
%     P     power spectrum, squared units of X: a sinusoid of amplitude A
%           on a frequency of the plan shows P = A^2/2
%     enbw  equivalent noise bandwidth, units of FS (PXX = P ./ enbw)
%     r     resolution FS/L, units of FS
%     L     segment length, samples
%     m     bin number f/r
%     K     number of segments averaged, floor(N/L)
%   and the scalars fmin, fmax, halfwidth, window (the window structure of
%   DUNVEL_TAPERKIT) and detrend.
%
%   DUNVEL_LPSD(X, FS, 'Name', Value, ...) sets options (names in any case):
%     'Window'   'Kaiser' (default), 'Flattop' (the flat-top window of the
%                catalogue that meets PSLL) or a name of DUNVEL_TAPERKIT();
%                names in any case. Read amplitudes off INFO.P with a
%                flat-top window.
%     'PSLL'     peak side-lobe level, whole dB: 25 to 250 for 'Kaiser',
%                0 to 248 for 'Flattop'; ignored otherwise. Default 150.
%     'Jdes'     desired number of frequencies, default 1000, at most 1e7
%     'Kdes'     desired number of averages, default 100
%     'Kmin'     least number of averages, default 2
%     'fmin'     lowest frequency, default: the window's main lobe just clear
%                of zero frequency at the longest segment (N/Kmin samples)
%     'fmax'     highest frequency, at most FS/2, default: the main lobe of
%                the shortest segment just below FS/2
%     'Detrend'  'mean' (default) removes the mean of X first, 'linear' its
%                least-squares straight line, 'none' nothing. The spectrum of
%                each segment sees no mean or trend removed, so a constant
%                offset would otherwise leak into the lowest frequencies.
%     'Verbose'  true prints the progress lines of the commands; default false
%   The plan and its defaults are described in DUNVEL_LPSD_PLAN.
%
%   Example:
%     fs = 10;  x = randn(2^20, 1) + sin(2*pi*1.2345*(0:2^20-1)'/fs);
%     [Pxx, f, info] = dunvel_lpsd(x, fs, 'Window', 'Flattop');
%     loglog(f, sqrt(Pxx)); xlabel('frequency (Hz)'); ylabel('V/Hz^{1/2}')
%     amplitude = sqrt(2 * max(info.P))
%
%   Ctrl-C stops a long call in Octave (see DUNVEL_LPSD_CORE); in MATLAB the
%   call runs to its end first.
%
%   See also DUNVEL_LPSD_PLAN, DUNVEL_TAPERKIT, DUNVEL_LPSD_CORE.

caller = 'dunvel_lpsd';
if nargin < 2
  error('dunvel:lpsd:badArgument', ...
        '%s: usage: [Pxx, f, info] = dunvel_lpsd(x, fs, ''Name'', value, ...)', caller);
end
defaults = lpsd_plan_defaults();
defaults.Detrend = 'mean';
defaults.Verbose = false;
opt = lpsd_options(caller, varargin, defaults);

if ~((isnumeric(x) || islogical(x)) && isreal(x) && isvector(x) && numel(x) >= 1)
  lpsd_fail(caller, 'x must be a real vector of at least one sample');
end
if ~all(isfinite(x(:)))
  lpsd_fail(caller, 'x must hold finite numbers only');
end
if numel(x) > 2147483647
  lpsd_fail(caller, 'x has more than 2147483647 samples');
end
verbose = opt.Verbose;
if ~((islogical(verbose) || isnumeric(verbose)) && isscalar(verbose) && isreal(verbose) ...
     && ~isnan(verbose))
  lpsd_fail(caller, '''Verbose'' must be true or false');
end
verbose = full(logical(verbose));
modes = {'none', 'mean', 'linear'};
if ~(ischar(opt.Detrend) && isrow(opt.Detrend) && any(strcmpi(opt.Detrend, modes)))
  lpsd_fail(caller, '''Detrend'' must be ''none'', ''mean'' or ''linear''');
end
detrend_mode = lower(opt.Detrend);

N = numel(x);
plan = lpsd_make_plan(caller, N, fs, opt, verbose);

% A sparse or integer series becomes a plain double column, once.
x = full(double(x(:)));
switch detrend_mode
  case 'mean'
    x = x - mean(x);
  case 'linear'
    % Centred time: the line's two parts are orthogonal.
    t = (0:N-1)' - (N - 1) / 2;
    x = x - mean(x);
    if N > 1
      x = x - t * ((t' * x) / (t' * t));
    end
end

window = plan.window;
fs = full(double(fs));
was_quiet = dunvel_quiet(~verbose);
restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
[P, Pxx, enbw] = dunvel_lpsd_core(x, fs, plan.f, plan.r, plan.m, plan.L, window);

f = plan.f;
info.P = P;
info.enbw = enbw;
info.r = plan.r;
info.L = plan.L;
info.m = plan.m;
info.K = plan.K;
info.fmin = plan.fmin;
info.fmax = plan.fmax;
info.halfwidth = plan.halfwidth;
info.window = window;
info.detrend = detrend_mode;
end
