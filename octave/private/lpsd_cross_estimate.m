function [R, plan, detrend_mode] = lpsd_cross_estimate(caller, X, fs, opt, pairs)
% LPSD_CROSS_ESTIMATE  Checks the channels and the averaging options, makes
% the plan and runs dunvel_lpsd_cross once.
%   [R, PLAN, DETREND] = lpsd_cross_estimate(CALLER, X, FS, OPT, PAIRS) with
%   X an N-by-C array (one channel per column), OPT the plan options and
%   Overlap, Detrend, Confidence and Verbose, PAIRS a P-by-2 list of channel
%   numbers (zeros(0, 2) for none). R is the command's structure.
if ~((isnumeric(X) || islogical(X)) && isreal(X) && ndims(X) == 2 && ~isempty(X))
  lpsd_fail(caller, 'x must be a real vector, or a matrix with one channel per column');
end
if ~all(isfinite(X(:)))
  lpsd_fail(caller, 'x must hold finite numbers only');
end
[verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt);

N = rows(X);
plan = lpsd_make_plan(caller, N, fs, opt, verbose);

% A sparse or integer series becomes plain doubles, once; the whole-series
% modes act here, the per-segment ones in the engine.
X = full(double(X));
segment_mode = 'none';
switch detrend_mode
  case 'mean'
    X = X - mean(X, 1);
  case 'linear'
    % Centred time: the line's two parts are orthogonal. The sums run from
    % the first sample on (sum, not a BLAS product, whose order depends on
    % the machine), so that every surface of the toolkit gets the same bits.
    X = X - mean(X, 1);
    if N > 1
      t = (0:N-1)' - (N - 1) / 2;
      X = X - t .* (sum(t .* X, 1) ./ sum(t .* t));
    end
  case 'segment-mean'
    segment_mode = 'mean';
  case 'segment-linear'
    segment_mode = 'linear';
end

was_quiet = dunvel_quiet(~verbose);
restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
R = dunvel_lpsd_cross(X, full(double(fs)), plan.m, plan.L, plan.window, overlap, ...
                      segment_mode, pairs, level);
end
