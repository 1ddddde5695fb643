function [verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt)
% LPSD_AVERAGE_OPTIONS  Checks the averaging options of a spectrum.
%   [VERBOSE, DETREND, OVERLAP, LEVEL] = lpsd_average_options(CALLER, OPT)
%   checks Verbose, Detrend, Overlap and Confidence of OPT and returns them
%   as a logical, a lower-case mode, a number or [] (the window's
%   recommended overlap), and a number.
verbose = opt.Verbose;
if ~((islogical(verbose) || isnumeric(verbose)) && isscalar(verbose) && isreal(verbose) ...
     && ~isnan(verbose))
  lpsd_fail(caller, '''Verbose'' must be true or false');
end
verbose = full(logical(verbose));
modes = {'none', 'mean', 'linear', 'segment-mean', 'segment-linear'};
if ~(ischar(opt.Detrend) && isrow(opt.Detrend) && any(strcmpi(opt.Detrend, modes)))
  lpsd_fail(caller, '''Detrend'' must be ''none'', ''mean'', ''linear'', ''segment-mean'' or ''segment-linear''');
end
detrend_mode = lower(opt.Detrend);
overlap = opt.Overlap;
if isempty(overlap) && isnumeric(overlap)
  overlap = [];
elseif ~(isnumeric(overlap) && isreal(overlap) && isscalar(overlap) && overlap >= 0 && overlap < 1)
  lpsd_fail(caller, '''Overlap'' must be a number from 0 to below 1, or [] for the window''s recommended overlap');
else
  overlap = full(double(overlap));
end
level = opt.Confidence;
if ~(isnumeric(level) && isreal(level) && isscalar(level) && level > 0 && level < 1)
  lpsd_fail(caller, '''Confidence'' must be a number above 0 and below 1, e.g. 0.68 or 0.95');
end
level = full(double(level));
end
