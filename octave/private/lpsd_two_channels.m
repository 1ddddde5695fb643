function [R, plan, info] = lpsd_two_channels(caller, x, y, fs, args)
% LPSD_TWO_CHANNELS  The common path of the two-channel functions: checks x
% and y, reads the options, runs the pair (x, y) and describes it.
%   INFO holds Pxx and Pyy, their intervals (Pxx_lower, Pxx_upper, Pyy_lower,
%   Pyy_upper), Pxy, the coherence and what LPSD_CROSS_INFO gives.
opt = lpsd_options(caller, args, lpsd_cross_defaults());
vector = @(v) (isnumeric(v) || islogical(v)) && isreal(v) && isvector(v) && ~isempty(v);
if ~vector(x)
  lpsd_fail(caller, 'x must be a real vector of at least one sample');
end
if ~vector(y)
  lpsd_fail(caller, 'y must be a real vector of at least one sample');
end
if numel(x) ~= numel(y)
  lpsd_fail(caller, 'x and y must have the same number of samples (x has %d, y has %d)', ...
            numel(x), numel(y));
end
if ~all(isfinite(x(:)))
  lpsd_fail(caller, 'x must hold finite numbers only');
end
if ~all(isfinite(y(:)))
  lpsd_fail(caller, 'y must hold finite numbers only');
end
[R, plan, detrend_mode] = lpsd_cross_estimate(caller, [x(:), y(:)], fs, opt, [1 2]);
info = lpsd_cross_info(R, plan, detrend_mode);
info.Pxx = R.Pxx(:, 1);
info.Pyy = R.Pxx(:, 2);
info.Pxx_lower = R.lower(:, 1);
info.Pxx_upper = R.upper(:, 1);
info.Pyy_lower = R.lower(:, 2);
info.Pyy_upper = R.upper(:, 2);
info.Pxy = R.Pxy;
info.coherence = R.coherence;
end
