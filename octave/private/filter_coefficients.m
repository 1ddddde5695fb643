function v = filter_coefficients(caller, v, what)
% FILTER_COEFFICIENTS  Coefficients of a filter function as doubles.
%   V = filter_coefficients(CALLER, V, WHAT) checks that V (named WHAT in
%   the message) is a non-empty real vector of finite numbers and returns
%   it as a double row.
if ~(isnumeric(v) && isreal(v) && ~issparse(v) && isvector(v) && ~isempty(v) && all(isfinite(v(:))))
  raise_error('dunvel:filter:badArgument', caller, '%s must be a non-empty vector of finite real numbers', what);
end
v = double(v(:).');
end
