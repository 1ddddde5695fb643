function name = plot_interval_name(info)
% PLOT_INTERVAL_NAME  The legend's name of the bands: '68 % interval' at
%   the confidence level of INFO, or 'interval' when INFO does not say it.
name = 'interval';
if isstruct(info) && isfield(info, 'confidence') && isnumeric(info.confidence) ...
   && isscalar(info.confidence)
  name = sprintf('%g %% interval', 100 * info.confidence);
end
end
