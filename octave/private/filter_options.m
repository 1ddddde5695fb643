function [fs, opt] = filter_options(caller, args, positional, last_name)
% FILTER_OPTIONS  The optional sampling frequency and the options of the
%   filter functions. ARGS are the arguments after the POSITIONAL ones (the
%   last of which is named LAST_NAME, for the messages): first, unless it is
%   a text, the sampling frequency FS (default 1), then name/value pairs,
%   names in any case: 'Name' (a text of at most 51 characters, default
%   'filter') and 'AllowUnstable' (true or false, default false).
fs = 1;
if ~isempty(args) && ~ischar(args{1})
  fs = args{1};
  args = args(2:end);
  positional = positional + 1;
  last_name = 'fs';
end
if ~(isnumeric(fs) && isreal(fs) && isscalar(fs) && isfinite(fs) && fs >= 0 && fs < 2^31)
  raise_error('dunvel:filter:badArgument', caller, 'fs must be a finite real number from 0 to below 2^31');
end
fs = double(fs);
opt = read_options(caller, args, struct('Name', 'filter', 'AllowUnstable', false), ...
                   'dunvel:filter:badArgument', positional, last_name);
if ~(ischar(opt.Name) && (isrow(opt.Name) || isempty(opt.Name)) && numel(opt.Name) <= 51)
  raise_error('dunvel:filter:badArgument', caller, '''Name'' must be a text of at most 51 characters');
end
value = opt.AllowUnstable;
if ~((islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) && ~isnan(value))
  raise_error('dunvel:filter:badArgument', caller, '''AllowUnstable'' must be true or false');
end
opt.AllowUnstable = logical(value);
opt.Name = char(opt.Name);
end
