function x = filter_samples(caller, x)
% FILTER_SAMPLES  The samples of a filter function as doubles.
%   X = filter_samples(CALLER, X) checks that X is a real numeric vector
%   (or empty) and converts single and integer samples to double once, so
%   that the command sees doubles only; the shape of X is kept, so that a
%   row comes out as a row.
if ~(isnumeric(x) && isreal(x) && ~issparse(x) && (isvector(x) || isempty(x)) && ndims(x) == 2)
  raise_error('dunvel:filter:badArgument', caller, 'x must be a real vector');
end
x = double(x);
if isempty(x)
  x = zeros(size(x));
end
end
