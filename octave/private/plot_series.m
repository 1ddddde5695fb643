function [f, Y] = plot_series(caller, f, Y, name, complex_allowed)
% PLOT_SERIES  The frequencies and the values of a plot, checked.
%   [F, Y] = plot_series(CALLER, F, Y, NAME, COMPLEX_ALLOWED) returns F as
%   a column and Y as a matrix of one row per frequency and one column per
%   channel; a vector Y is one channel in any orientation. NAME is Y's name
%   in the messages; COMPLEX_ALLOWED says whether Y may be complex.
if ~(isnumeric(f) && isreal(f) && isvector(f) && ~isempty(f))
  plot_fail(caller, 'f must be a real vector of frequencies');
end
f = double(f(:));
if ~(isnumeric(Y) && ndims(Y) == 2 && ~isempty(Y))
  plot_fail(caller, '%s must be a numeric vector, or a matrix with one channel per column', name);
end
if ~complex_allowed && ~isreal(Y)
  plot_fail(caller, '%s must be real', name);
end
if isvector(Y) && numel(Y) ~= numel(f)
  plot_fail(caller, '%s has %d values and f %d frequencies: they must be as many', name, ...
            numel(Y), numel(f));
end
if isvector(Y)
  Y = Y(:);
end
if size(Y, 1) ~= numel(f)
  plot_fail(caller, '%s must have one row per frequency of f (%d rows), not %d', name, ...
            numel(f), size(Y, 1));
end
Y = double(Y);
end
