function [R, info] = lpsd_two_channels(caller, x, y, fs, args)
% LPSD_TWO_CHANNELS  The common path of the two-channel functions: checks x
% and y, reads the options, runs the pair (x, y) and describes it.
%   R is the structure of dunvel_lpsd_analysis('pair', ...); INFO holds Pxx
%   and Pyy, their intervals (Pxx_lower, Pxx_upper, Pyy_lower, Pyy_upper),
%   Pxy, the coherence and what LPSD_CROSS_INFO gives.
%   With a file name X (and Y []), the pair is two channels of the file
%   ('Pair', default [1 2]), read in blocks ('file pair').
from_file = ischar(x);
defaults = lpsd_cross_defaults();
if from_file
  defaults = lpsd_file_defaults(defaults);
  defaults.Pair = [1 2];
end
opt = lpsd_options(caller, args, defaults);
if from_file
  source = lpsd_file_options(caller, x, opt);
  pair = opt.Pair;
  if ~(isnumeric(pair) && isreal(pair) && numel(pair) == 2 && all(isfinite(pair(:))) ...
       && all(pair(:) >= 1) && all(pair(:) <= 1024) && all(pair(:) == fix(pair(:))))
    lpsd_fail(caller, '''Pair'' must be two channel numbers of the file, [x y], from 1 to 1024');
  end
  [verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt);
  request = lpsd_request(opt, overlap, detrend_mode, level);
  [R, window] = lpsd_analysis(verbose, 'file pair', caller, source.file, source.layout, ...
                              full(double(pair(:)')), source.block, lpsd_number(fs), request);
else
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
  [verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt);
  request = lpsd_request(opt, overlap, detrend_mode, level);
  % A sparse, integer or logical series becomes plain doubles, once.
  [R, window] = lpsd_analysis(verbose, 'pair', caller, full(double(x(:))), full(double(y(:))), ...
                              lpsd_number(fs), request);
end
info = lpsd_cross_info(R, window);
info.Pxx = R.Pxx;
info.Pyy = R.Pyy;
info.Pxx_lower = R.Pxx_lower;
info.Pxx_upper = R.Pxx_upper;
info.Pyy_lower = R.Pyy_lower;
info.Pyy_upper = R.Pyy_upper;
info.Pxy = R.Pxy;
info.coherence = R.coherence;
end
