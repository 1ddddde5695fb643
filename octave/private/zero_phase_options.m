function opt = zero_phase_options(caller, args, positional, last_name, defaults)
% ZERO_PHASE_OPTIONS  The name/value options of the filter functions over
%   dunvel_filter. ARGS follow POSITIONAL arguments, the last named
%   LAST_NAME (for the messages); DEFAULTS holds the known options and
%   their defaults, among 'PadType' ('odd', 'even', 'constant' or 'none',
%   any case), 'PadLen' ([] for the filter's default, or a whole number
%   from 0), 'Gain' (a finite real number) and 'AllowUnstable' (true or
%   false). Each value given is checked and returned in the command's terms:
%   PadType in lower case, PadLen -1 for the default.
opt = read_options(caller, args, defaults, 'dunvel:filter:badArgument', positional, last_name);
if isfield(opt, 'PadType')
  value = opt.PadType;
  if ~(ischar(value) && isrow(value) && any(strcmpi(value, {'odd', 'even', 'constant', 'none'})))
    raise_error('dunvel:filter:badArgument', caller, ...
                '''PadType'' must be ''odd'', ''even'', ''constant'' or ''none''');
  end
  opt.PadType = lower(value);
end
if isfield(opt, 'PadLen')
  value = opt.PadLen;
  if isempty(value) && isnumeric(value)
    opt.PadLen = -1;
  elseif isnumeric(value) && isreal(value) && isscalar(value) && value >= 0 && value < 2^53 ...
         && value == fix(value)
    opt.PadLen = double(value);
  else
    raise_error('dunvel:filter:badArgument', caller, ...
                '''PadLen'' must be [] (the default) or a whole number from 0');
  end
end
if isfield(opt, 'Gain')
  value = opt.Gain;
  if ~(isnumeric(value) && isreal(value) && isscalar(value) && isfinite(value))
    raise_error('dunvel:filter:badArgument', caller, '''Gain'' must be a finite real number');
  end
  opt.Gain = double(value);
end
if isfield(opt, 'AllowUnstable')
  value = opt.AllowUnstable;
  if ~((islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) && ~isnan(value))
    raise_error('dunvel:filter:badArgument', caller, '''AllowUnstable'' must be true or false');
  end
  opt.AllowUnstable = logical(value);
end
end
