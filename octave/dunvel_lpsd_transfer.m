function [H, f, info] = dunvel_lpsd_transfer(varargin)
%DUNVEL_LPSD_TRANSFER  Transfer function and its uncertainty on a log axis.
%   [H, F] = DUNVEL_LPSD_TRANSFER(X, Y, FS) estimates the transfer function
%   from the input X to the output Y (the same number of samples, sampled at
%   FS) at the frequencies F of a logarithmic plan:
%     H = Pxy ./ Pxx,
%   with the cross-spectral density Pxy = 2 mean(conj(X_k) .* Y_k)/(FS sum(w.^2))
%   of DUNVEL_LPSD_CSD (MATLAB's tfestimate with its default estimator). H
%   is complex: abs(H) the gain, angle(H) the phase in radians.
%
%   [H, F, INFO] = DUNVEL_LPSD_TRANSFER(...) also returns, per frequency:
%     mag, phase          abs(H) and angle(H) (radians)
%     mag_sigma, phase_sigma
%                         their standard uncertainties:
%                           mag_sigma = mag .* sqrt((1 - g2) ./ (g2 .* dof)),
%                           phase_sigma = sqrt((1 - g2) ./ (g2 .* dof)) radians,
%                         g2 the coherence, dof/2 independent averages
%                         (J. S. Bendat and A. G. Piersol, Random Data,
%                         chapter 9: the random errors of frequency-response
%                         estimates)
%     radius              the radius of the confidence region of H at the
%                         'Confidence' level c: the circle about H that holds
%                         the true response with probability c,
%                           radius = sqrt(((1 - c)^(-2/(dof - 2)) - 1) .* Pnn ./ Pxx),
%                         Pnn = max(Pyy - abs(Pxy).^2 ./ Pxx, 0) (the F
%                         distribution with 2 and dof - 2 degrees of freedom;
%                         Bendat and Piersol, chapter 9)
%     mag_lower, mag_upper, phase_lower, phase_upper
%                         the bounds of that circle: mag_lower =
%                         max(mag - radius, 0), mag_upper = mag + radius;
%                         phase -/+ asin(radius ./ mag), or phase -/+ pi (any
%                         phase) where the circle holds 0. Together they hold
%                         the response at least at the level, each alone more
%                         often; NaN where dof <= 2 (a single segment)
%     coherence, Pxy, and what DUNVEL_LPSD_CSD returns in its INFO.
%   The uncertainties describe the random error of the averages; the
%   window's resolution smooths a response that changes within a few
%   bins (sharp resonances), which they do not include.
%
%   Options as for DUNVEL_LPSD ('Overlap', 'Detrend', 'Confidence', ...).
%
%   DUNVEL_LPSD_TRANSFER(FILE, FS, ...) takes X and Y from two channels of the
%   file named FILE, read in blocks ('Pair', [X Y], channel numbers from 1,
%   default [1 2]), with the options of DUNVEL_LPSD for a file ('Format',
%   'Header', 'Channels', 'Interleaved', 'Axis', 'Count', 'BlockSize') and
%   its progress line: the results are those of the same samples in memory.
%
%   Example:
%     fs = 100;  x = randn(2^18, 1);
%     y = filter([0.02 0.04 0.02], [1 -1.71 0.81], x) + 0.01*randn(2^18, 1);
%     [H, f, info] = dunvel_lpsd_transfer(x, y, fs, 'Confidence', 0.95);
%     loglog(f, info.mag, f, info.mag_lower, ':', f, info.mag_upper, ':');
%
%   See also DUNVEL_LPSD_CSD, DUNVEL_LPSD_COHERENCE, DUNVEL_LPSD.
caller = 'dunvel_lpsd_transfer';
[R, info] = lpsd_pair_call(caller, '[H, f, info]', varargin);
H = R.H;
f = R.f;
info.mag = R.mag;
info.phase = R.phase;
info.mag_sigma = R.mag_sigma;
info.phase_sigma = R.phase_sigma;
info.radius = R.radius;
info.mag_lower = R.mag_lower;
info.mag_upper = R.mag_upper;
info.phase_lower = R.phase_lower;
info.phase_upper = R.phase_upper;
end
