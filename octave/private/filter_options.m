function opt = filter_options(caller, args, offset, after)
% FILTER_OPTIONS  The options of the filter functions, names in any case:
%   'Name' (a text of at most 51 characters, default 'filter') and
%   'AllowUnstable' (true or false, default false). They follow OFFSET
%   arguments, the last named AFTER.
opt = read_options(caller, args, struct('Name', 'filter', 'AllowUnstable', false), ...
                   'dunvel:filter:badArgument', offset, after);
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
