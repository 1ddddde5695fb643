function bounds = plot_bounds(caller, info, fields, Y, source)
% PLOT_BOUNDS  The interval fields of INFO that a plot draws as bands.
%   BOUNDS = plot_bounds(CALLER, INFO, FIELDS, Y, SOURCE) returns a cell of
%   the fields FIELDS of the structure INFO, each in the shape of the
%   plotted values Y (a vector bound of one channel as a column). SOURCE
%   names the function whose third output INFO should be, for the messages.
if ~(isstruct(info) && isscalar(info))
  plot_fail(caller, 'info must be the structure of intervals that %s returns third', source);
end
missing = fields(~isfield(info, fields));
if ~isempty(missing)
  plot_fail(caller, 'info has no field %s: pass the third output of %s', ...
            strjoin(strcat('''', missing(:)', ''''), ', '), source);
end
bounds = cell(size(fields));
for k = 1:numel(fields)
  value = info.(fields{k});
  if ~(isnumeric(value) && isreal(value))
    plot_fail(caller, 'info.%s must be real numbers', fields{k});
  end
  if isvector(value) && size(Y, 2) == 1 && numel(value) == size(Y, 1)
    value = value(:);
  end
  if ~isequal(size(value), size(Y))
    plot_fail(caller, 'info.%s must be %d-by-%d, one value per frequency and channel, not %s', ...
              fields{k}, size(Y, 1), size(Y, 2), strjoin(arrayfun(@num2str, size(value), ...
                                                                   'UniformOutput', false), '-by-'));
  end
  bounds{k} = double(value);
end
end
