function opt = plot_options(caller, args, opt)
% PLOT_OPTIONS  Reads the name/value pairs of a plot into a structure.
%   OPT = plot_options(CALLER, ARGS, DEFAULTS) takes the cell ARGS of
%   name/value pairs that follow the plot's three arguments (f, the values
%   and info); the field names of DEFAULTS are the known options, matched
%   without regard to case. Values are checked by the caller.
names = fieldnames(opt);
known = strjoin(strcat('''', names', ''''), ', ');
if mod(numel(args), 2) ~= 0
  plot_fail(caller, 'options come in name/value pairs (%d arguments after info)', numel(args));
end
for k = 1:2:numel(args)
  name = args{k};
  if ~(ischar(name) && (isempty(name) || isrow(name)))
    plot_fail(caller, 'argument %d must be an option name, one of %s', k + 3, known);
  end
  match = find(strcmpi(name, names));
  if isempty(match)
    plot_fail(caller, 'unknown option ''%s''; the options are %s', name, known);
  end
  opt.(names{match}) = args{k + 1};
end
end
