function [Pxy, f, info] = dunvel_lpsd_csd(varargin)
%DUNVEL_LPSD_CSD  Cross-spectral density on a logarithmic frequency axis.
%   [PXY, F] = DUNVEL_LPSD_CSD(X, Y, FS) estimates the one-sided complex
%   cross-spectral density of the series X and Y (the same number of
%   samples, sampled at FS) at the frequencies F of a logarithmic plan (see
%   DUNVEL_LPSD_PLAN):
%     PXY = 2 mean_k(conj(X_k) .* Y_k) / (FS sum(w.^2)),
%   X_k and Y_k the DFT bins of segment k windowed by w, as SciPy's csd and
%   MATLAB's cpsd form it (so DUNVEL_LPSD_CSD(X, X, FS) is the density of
%   X). Units: units of X times units of Y per unit of FS.
%
%   [PXY, F, INFO] = DUNVEL_LPSD_CSD(...) also returns, per frequency:
%     Pxx, Pyy        the two auto-densities
%     Pxx_lower, Pxx_upper, Pyy_lower, Pyy_upper
%                     their 'Confidence' intervals
%     coherence       |PXY|.^2 ./ (Pxx .* Pyy)
%     enbw, r, L, m   noise bandwidth, resolution, segment length, bin number
%     K, shift, dof   segments averaged, samples between segment starts,
%                     equivalent degrees of freedom of a density
%   and overlap, confidence, fmin, fmax, halfwidth, window, detrend.
%
%   Options (names in any case) are those of DUNVEL_LPSD: 'Window', 'PSLL',
%   'Jdes', 'Kdes', 'Kmin', 'fmin', 'fmax', 'Overlap', 'Detrend',
%   'Confidence' and 'Verbose'; DUNVEL_LPSD's help gives every formula and
%   its source.
%
%   DUNVEL_LPSD_CSD(FILE, FS, ...) takes X and Y from two channels of the
%   file named FILE, read in blocks ('Pair', [X Y], channel numbers from 1,
%   default [1 2]), with the options of DUNVEL_LPSD for a file ('Format',
%   'Header', 'Channels', 'Interleaved', 'Axis', 'Count', 'BlockSize') and
%   its progress line: the results are those of the same samples in memory.
%
%   Example:
%     fs = 100;  x = randn(2^18, 1);  y = filter(0.1, [1 -0.9], x);
%     [Pxy, f] = dunvel_lpsd_csd(x, y, fs);
%     loglog(f, abs(Pxy));  xlabel('frequency (Hz)');
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_COHERENCE, DUNVEL_LPSD_TRANSFER.
caller = 'dunvel_lpsd_csd';
[R, info] = lpsd_pair_call(caller, '[Pxy, f, info]', varargin);
Pxy = R.Pxy;
f = R.f;
end
