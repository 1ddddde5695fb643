function varargout = plot_log_floor(line_values, varargin)
% PLOT_LOG_FLOOR  Bounds that a log axis can draw: [LOWER, UPPER] =
%   plot_log_floor(LINE_VALUES, LOWER, UPPER) moves every bound that is 0
%   or below (a lower magnitude of exactly 0, where the region holds the
%   origin) to a tenth of the smallest positive value of the lines and the
%   bounds, the foot of the axes, so that the band reaches down there
%   instead of vanishing. NaN stays NaN: it is a gap.
values = [line_values(:); cell2mat(cellfun(@(v) v(:), varargin(:), 'UniformOutput', false))];
positive = values(isfinite(values) & values > 0);
if isempty(positive)
  foot = 1;
else
  foot = min(positive) / 10;
end
varargout = varargin;
for k = 1:numel(varargout)
  varargout{k}(varargout{k} <= 0) = foot;
end
end
