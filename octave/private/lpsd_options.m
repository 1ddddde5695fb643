function opt = lpsd_options(caller, args, opt)
% LPSD_OPTIONS  Reads name/value pairs into a structure of defaults.
%   OPT = lpsd_options(CALLER, ARGS, DEFAULTS) takes the cell ARGS of
%   name/value pairs; the field names of DEFAULTS are the known options,
%   matched without regard to case. Values are checked by the caller.
names = fieldnames(opt);
if mod(numel(args), 2) ~= 0
  lpsd_fail(caller, 'options come in name/value pairs (%d arguments after fs)', numel(args));
end
for k = 1:2:numel(args)
  name = args{k};
  if ~(ischar(name) && (isempty(name) || isrow(name)))
    lpsd_fail(caller, 'argument %d must be an option name, one of %s', k + 2, strjoin(names', ', '));
  end
  match = find(strcmpi(name, names));
  if isempty(match)
    lpsd_fail(caller, 'unknown option ''%s''; the options are %s', name, strjoin(names', ', '));
  end
  opt.(names{match}) = args{k + 1};
end
end
