function zi = filter_state(caller, zi, rows, columns)
% FILTER_STATE  The initial state of a block filter function as doubles.
%   ZI = filter_state(CALLER, ZI, ROWS, COLUMNS) checks that ZI is [] (from
%   rest) or holds finite real numbers: ROWS of them for a transfer
%   function (COLUMNS 1: a vector of either orientation, returned as a
%   column), a ROWS-by-2 matrix for sections (COLUMNS 2).
if isempty(zi) && isnumeric(zi)
  zi = [];
  return;
end
if ~(isnumeric(zi) && isreal(zi) && ~issparse(zi) && all(isfinite(zi(:))))
  raise_error('dunvel:filter:badArgument', caller, 'zi must be [] or real finite numbers');
end
if columns == 1
  if ~(isvector(zi) && numel(zi) == rows)
    raise_error('dunvel:filter:badArgument', caller, ...
                'zi must be [] or a vector of %d values, max(numel(b), numel(a)) - 1', rows);
  end
  zi = double(zi(:));
elseif ~isequal(size(zi), [rows 2])
  raise_error('dunvel:filter:badArgument', caller, ...
              'zi must be [] or a %d-by-2 matrix, one row per section', rows);
else
  zi = double(zi);
end
end
