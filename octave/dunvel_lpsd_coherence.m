function [Cxy, f, info] = dunvel_lpsd_coherence(varargin)
%DUNVEL_LPSD_COHERENCE  Magnitude-squared coherence on a logarithmic axis.
%   [CXY, F] = DUNVEL_LPSD_COHERENCE(X, Y, FS) estimates the
%   magnitude-squared coherence of the series X and Y (the same number of
%   samples, sampled at FS) at the frequencies F of a logarithmic plan:
%     CXY = |Pxy|.^2 ./ (Pxx .* Pyy),
%   with the densities of DUNVEL_LPSD_CSD, as SciPy's coherence and MATLAB's
%   mscohere form it. CXY lies from 0 to 1; averaged over K segments, the
%   coherence of unrelated series is about 1/K, not 0.
%
%   [CXY, F, INFO] = DUNVEL_LPSD_COHERENCE(...) also returns what
%   DUNVEL_LPSD_CSD returns in its INFO, and Pxy.
%
%   Options as for DUNVEL_LPSD ('Overlap', 'Detrend', 'Confidence', ...).
%
%   DUNVEL_LPSD_COHERENCE(FILE, FS, ...) takes X and Y from two channels of the
%   file named FILE, read in blocks ('Pair', [X Y], channel numbers from 1,
%   default [1 2]), with the options of DUNVEL_LPSD for a file ('Format',
%   'Header', 'Channels', 'Interleaved', 'Axis', 'Count', 'BlockSize') and
%   its progress line: the results are those of the same samples in memory.
%
%   Example:
%     fs = 100;  x = randn(2^18, 1);  y = filter(0.1, [1 -0.9], x) + 0.1*randn(2^18, 1);
%     [Cxy, f] = dunvel_lpsd_coherence(x, y, fs);
%     semilogx(f, Cxy);  xlabel('frequency (Hz)');
%
%   See also DUNVEL_LPSD_CSD, DUNVEL_LPSD_TRANSFER, DUNVEL_LPSD,
%   DUNVEL_PLOT_COHERENCE.
caller = 'dunvel_lpsd_coherence';
[R, info] = lpsd_pair_call(caller, '[Cxy, f, info]', varargin);
Cxy = R.coherence;
f = R.f;
end
