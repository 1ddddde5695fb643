%DUNVEL_LPSD_CORE  Spectrum on a frequency plan: one DFT bin per frequency.
%   [P, PXX, ENBW] = DUNVEL_LPSD_CORE(X, FS, F, R, M, L, WIN) computes, for
%   every frequency j of a plan, one DFT bin at the bin number M(j) over
%   consecutive segments of round(L(j)) samples of X (no overlap, no gap,
%   starting at sample 1, the remainder left out; no mean or trend removed),
%   averages its squared magnitude over the floor(N/round(L(j))) segments and
%   returns it scaled three ways. Most users want DUNVEL_LPSD, which makes
%   the plan and runs the engine (through DUNVEL_LPSD_ANALYSIS).
%
%   Arguments:
%     X    the time series, real doubles (any shape, in storage order)
%     FS   the sampling frequency, above 0; cut to a whole number (12.5
%          acts as 12)
%     F    the plan's frequencies; only their number is used
%     R    the plan's resolutions; not read
%     M    bin number per frequency (need not be whole): frequency M*FS/L
%     L    segment length per frequency (rounded to the nearest whole number
%          for the segments; the bin's phase step uses L as given); every
%          rounded length must lie from 1 to numel(X)
%     WIN  a window structure from DUNVEL_TAPERKIT; only its name and its
%          psll (cut to whole dB) are read: the window is built again at
%          every segment length. A name may be written in any case and under
%          the other names DUNVEL_TAPERKIT lists ('hann', 'boxcar', ...).
%
%   Results, columns of numel(F) values:
%     P     power spectrum, squared units of X: a sinusoid of amplitude A on
%           a bin shows P = A^2/2 (so sqrt(2*P) is the amplitude in peak
%           units, sqrt(P) in rms units)
%     PXX   power spectral density, squared units of X per unit of FS
%     ENBW  equivalent noise bandwidth of each estimate, units of FS
%           (PXX = P ./ ENBW)
%
%   Every call prints progress lines ("*** nx = ..."); turn them off for the
%   session with DUNVEL_QUIET(true).
%
%   Ctrl-C: in Octave a long call stops within about 20 ms of the key: the
%   worker threads stop, everything the call holds is released, and it ends
%   with the error "### interrupted by the user." and no result. MATLAB
%   gives a plug-in no documented way to see a pending Ctrl-C, so there a
%   call runs to its end before MATLAB stops.
%
%   Example:
%     fs = 100;  x = sin(2*pi*12.5*(0:9999)'/fs);
%     L = [400; 800];  m = [50; 100];   % 12.5 Hz at two segment lengths
%     w = dunvel_taperkit('HFT95', 64);
%     [P, Pxx, enbw] = dunvel_lpsd_core(x, fs, m*fs./L, fs./L, m, L, w);
%     amplitude = sqrt(2*P)             % close to 1
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_PLAN, DUNVEL_TAPERKIT, DUNVEL_QUIET.
