function opt = read_options(caller, args, opt, error_id, offset, after)
% READ_OPTIONS  Reads name/value pairs into a structure of defaults.
%   OPT = read_options(CALLER, ARGS, DEFAULTS, ERROR_ID, OFFSET, AFTER)
%   takes the cell ARGS of name/value pairs, which follow OFFSET arguments
%   of the caller, the last of them named AFTER (both for the messages);
%   the field names of DEFAULTS are the known options, matched without
%   regard to case. A malformed list or an unknown name raises ERROR_ID.
%   Values are checked by the caller.
names = fieldnames(opt);
if mod(numel(args), 2) ~= 0
  raise_error(error_id, caller, 'options come in name/value pairs (%d arguments after %s)', numel(args), after);
end
for k = 1:2:numel(args)
  name = args{k};
  if ~(ischar(name) && (isempty(name) || isrow(name)))
    raise_error(error_id, caller, 'argument %d must be an option name, one of %s', k + offset, strjoin(names', ', '));
  end
  match = find(strcmpi(name, names));
  if isempty(match)
    raise_error(error_id, caller, 'unknown option ''%s''; the options are %s', name, strjoin(names', ', '));
  end
  opt.(names{match}) = args{k + 1};
end
end
