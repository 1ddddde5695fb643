function h = dunvel_plot_coherence(f, C, info, varargin)
%DUNVEL_PLOT_COHERENCE  Coherence on a logarithmic frequency axis.
%   H = DUNVEL_PLOT_COHERENCE(F, C, INFO) draws the magnitude-squared
%   coherence C against the frequencies F, the outputs of
%   DUNVEL_LPSD_COHERENCE: a logarithmic frequency axis and a linear one
%   from 0 to 1, labelled 'frequency (Hz)' and 'coherence'. A matrix C
%   (one column per pair of channels, nf rows) gives one line per column.
%   From the degrees of freedom INFO.dof and the level INFO.confidence the
%   plot also draws, dashed in grey, the coherence that series without any
%   relation stay below with that probability: with n = dof/2 averages the
%   coherence of unrelated series is distributed as Beta(1, n - 1), so the
%   level is 1 - (1 - confidence)^(1/(n - 1)) (1 where n <= 1). Coherence
%   below it says nothing; coherence above it is a relation. As PLOT does,
%   the call replaces what the axes hold unless HOLD is on.
%
%   H is a structure of the graphics handles made:
%     axes    the axes drawn in
%     lines   the lines, one per column of C
%     levels  the level of unrelated series (one line, or one per column
%             where INFO.dof has a column per channel); empty without it
%     legend  the legend
%
%   DUNVEL_PLOT_COHERENCE(F, C, INFO, 'Name', Value, ...) sets options
%   (names in any case):
%     'Parent'         the axes to draw in; default: the current axes, as
%                      PLOT takes them
%     'FrequencyUnit'  the unit of F, default 'Hz'
%     'Labels'         a cell of texts naming the columns of C in the
%                      legend, default 'channel 1', 'channel 2', ...
%     'Threshold'      true (default) draws the level of unrelated series,
%                      false leaves it out; INFO may be [] to draw the
%                      coherence alone
%
%   Example:
%     fs = 100;  x = randn(2^17, 1);
%     y = filter(0.1, [1 -0.9], x) + 0.5 * randn(2^17, 1);
%     [Cxy, f, info] = dunvel_lpsd_coherence(x, y, fs, 'Confidence', 0.95);
%     h = dunvel_plot_coherence(f, Cxy, info, 'Labels', {'x and y'});
%
%   See also DUNVEL_LPSD_COHERENCE, DUNVEL_PLOT_ASD, DUNVEL_PLOT_BODE.

caller = 'dunvel_plot_coherence';
if nargin < 3
  plot_fail(caller, 'usage: h = dunvel_plot_coherence(f, C, info, ''Name'', value, ...)');
end
opt = plot_options(caller, varargin, struct('Parent', [], 'FrequencyUnit', 'Hz', ...
                                            'Labels', {{}}, 'Threshold', true));
[f, C] = plot_series(caller, f, C, 'C', false);
columns_C = size(C, 2);
with_level = plot_flag(caller, opt.Threshold, 'Threshold') && ~(isnumeric(info) && isempty(info));
if with_level
  if ~(isstruct(info) && isscalar(info))
    plot_fail(caller, 'info must be the structure that dunvel_lpsd_coherence returns third, or []');
  end
  if ~isfield(info, 'confidence')
    plot_fail(caller, ['info has no field ''confidence'': pass the third output of ', ...
                       'dunvel_lpsd_coherence, or ''Threshold'', false']);
  end
  if ~(isnumeric(info.confidence) && isreal(info.confidence) && isscalar(info.confidence) ...
       && info.confidence > 0 && info.confidence < 1)
    plot_fail(caller, 'info.confidence must be a level between 0 and 1');
  end
  % One level for all columns, or one per column where the degrees of
  % freedom have one per channel.
  shape = C(:, 1);
  if isfield(info, 'dof') && isnumeric(info.dof) && size(info.dof, 2) > 1
    shape = C;
  end
  dof = plot_bounds(caller, info, {'dof'}, shape, 'dunvel_lpsd_coherence');
  % The coherence of unrelated series from n averages is Beta(1, n - 1):
  % P(coherence <= c) = 1 - (1 - c)^(n - 1).
  n = dof{1} / 2;
  level = 1 - (1 - info.confidence) .^ (1 ./ (n - 1));
  level(n <= 1) = 1;
  level(isnan(n)) = NaN;
end
frequency_unit = plot_text(caller, opt.FrequencyUnit, 'FrequencyUnit');
labels = plot_labels(caller, opt.Labels, columns_C);
parent = plot_parent(caller, opt.Parent, 1);

axes_handle = plot_axes(parent);
levels = [];
if with_level
  levels = zeros(1, size(level, 2));
  for k = 1:size(level, 2)
    levels(k) = line('parent', axes_handle, 'xdata', f, 'ydata', level(:, k), ...
                     'color', [0.45 0.45 0.45], 'linestyle', '--', 'linewidth', 1);
  end
end
lines = zeros(1, columns_C);
for k = 1:columns_C
  lines(k) = line('parent', axes_handle, 'xdata', f, 'ydata', C(:, k), ...
                  'color', plot_colour(axes_handle, k), 'linewidth', 1);
end
set(axes_handle, 'xscale', 'log', 'yscale', 'linear', 'ylim', [0 1], 'box', 'on', ...
    'xgrid', 'on', 'ygrid', 'on');
xlabel(axes_handle, sprintf('frequency (%s)', frequency_unit));
ylabel(axes_handle, 'coherence');
if with_level
  legend_handle = legend(axes_handle, [lines, levels(1)], ...
                         [labels, {sprintf('%g %% level of unrelated series', 100 * info.confidence)}]);
else
  legend_handle = legend(axes_handle, lines, labels);
end
h = struct('axes', axes_handle, 'lines', lines, 'levels', levels, 'legend', legend_handle);
end
