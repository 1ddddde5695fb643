function h = dunvel_plot_asd(f, Pxx, info, varargin)
%DUNVEL_PLOT_ASD  Amplitude spectral density with its confidence band.
%   H = DUNVEL_PLOT_ASD(F, PXX, INFO) draws the amplitude spectral density
%   SQRT(PXX) against the frequencies F on log-log axes, with the band of
%   its confidence interval, SQRT(INFO.lower) to SQRT(INFO.upper), shaded
%   translucently in the line's colour: the three outputs of DUNVEL_LPSD.
%   A matrix PXX (nf-by-C, one channel per column, as DUNVEL_LPSD returns
%   it for C channels) gives one line and one band per channel, in the
%   colours of the axes' colour order. The axes are labelled with their
%   units, 'frequency (Hz)' and 'amplitude spectral density (V/sqrt(Hz))',
%   and a legend names every channel and the interval at its level
%   ('68 % interval', from INFO.confidence). A bound that is NaN leaves a
%   gap in the band; a bound of 0 is drawn at the foot of the axes. As
%   PLOT does, the call replaces what the axes hold unless HOLD is on.
%
%   H is a structure of the graphics handles made:
%     axes    the axes drawn in
%     lines   the C lines, one per channel
%     bands   the C bands (patches), one per channel; empty without bands
%     legend  the legend
%
%   DUNVEL_PLOT_ASD(F, PXX, INFO, 'Name', Value, ...) sets options (names
%   in any case):
%     'Parent'         the axes to draw in; default: the current axes, as
%                      PLOT takes them
%     'Unit'           the unit of the series, default 'V'
%     'FrequencyUnit'  the unit of F, default 'Hz'
%     'Labels'         a cell of C texts naming the channels in the legend,
%                      default 'channel 1', 'channel 2', ...
%     'Band'           true (default) draws the bands, false only the lines;
%                      INFO may then be []
%   Units and labels are texts of the axes' TeX interpreter ('m/s^2').
%
%   Example:
%     fs = 10;  x = randn(2^16, 2);
%     x(:, 2) = x(:, 2) + 0.02 * cumsum(randn(2^16, 1));
%     [Pxx, f, info] = dunvel_lpsd(x, fs, 'Jdes', 300);
%     h = dunvel_plot_asd(f, Pxx, info, 'Labels', {'sensor', 'drifting sensor'});
%     title(h.axes, 'two channels with their 68 % intervals');
%     set(h.lines, 'linewidth', 1.5);
%
%   See also DUNVEL_LPSD, DUNVEL_PLOT_COHERENCE, DUNVEL_PLOT_BODE.

caller = 'dunvel_plot_asd';
if nargin < 3
  plot_fail(caller, 'usage: h = dunvel_plot_asd(f, Pxx, info, ''Name'', value, ...)');
end
opt = plot_options(caller, varargin, struct('Parent', [], 'Unit', 'V', 'FrequencyUnit', 'Hz', ...
                                            'Labels', {{}}, 'Band', true));
[f, Pxx] = plot_series(caller, f, Pxx, 'Pxx', false);
C = size(Pxx, 2);
with_band = plot_flag(caller, opt.Band, 'Band');
if with_band
  bounds = plot_bounds(caller, info, {'lower', 'upper'}, Pxx, 'dunvel_lpsd');
end
unit = plot_text(caller, opt.Unit, 'Unit');
frequency_unit = plot_text(caller, opt.FrequencyUnit, 'FrequencyUnit');
labels = plot_labels(caller, opt.Labels, C);
parent = plot_parent(caller, opt.Parent, 1);

axes_handle = plot_axes(parent);
asd = sqrt(Pxx);
bands = [];
if with_band
  % A density is never below 0; a bound below it is drawn as 0, at the
  % foot of the log axis, as is 0 itself.
  lower = bounds{1};
  upper = bounds{2};
  lower(lower < 0) = 0;
  upper(upper < 0) = 0;
  [lower, upper] = plot_log_floor(asd, sqrt(lower), sqrt(upper));
  bands = zeros(1, C);
  for k = 1:C
    bands(k) = plot_band(axes_handle, f, lower(:, k), upper(:, k), plot_colour(axes_handle, k));
  end
end
% The lines after the bands, so that they lie on top.
lines = zeros(1, C);
for k = 1:C
  lines(k) = line('parent', axes_handle, 'xdata', f, 'ydata', asd(:, k), ...
                  'color', plot_colour(axes_handle, k), 'linewidth', 1);
end
set(axes_handle, 'xscale', 'log', 'yscale', 'log', 'box', 'on', 'xgrid', 'on', 'ygrid', 'on');
xlabel(axes_handle, sprintf('frequency (%s)', frequency_unit));
ylabel(axes_handle, sprintf('amplitude spectral density (%s/sqrt(%s))', unit, frequency_unit));
if with_band
  legend_handle = legend(axes_handle, [lines, bands(1)], [labels, {plot_interval_name(info)}]);
else
  legend_handle = legend(axes_handle, lines, labels);
end
h = struct('axes', axes_handle, 'lines', lines, 'bands', bands, 'legend', legend_handle);
end
