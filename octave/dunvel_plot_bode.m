function h = dunvel_plot_bode(f, H, info, varargin)
%DUNVEL_PLOT_BODE  Bode plot of a transfer function with its confidence bands.
%   H = DUNVEL_PLOT_BODE(F, TF, INFO) draws the transfer function TF at the
%   frequencies F, the three outputs of DUNVEL_LPSD_TRANSFER, on two axes:
%   above, the magnitude ABS(TF) on log-log axes with the band from
%   INFO.mag_lower to INFO.mag_upper; below, the phase ANGLE(TF) in
%   degrees on a logarithmic frequency axis with the band from
%   INFO.phase_lower to INFO.phase_upper (radians, drawn in degrees). The
%   bands are shaded translucently in the line's colour. A bound that is
%   NaN (no interval at that frequency) leaves a gap; a lower magnitude of
%   exactly 0 (the region holds the origin) is drawn at the foot of the log
%   axis, a tenth of the smallest positive value plotted (the phase band
%   there spans the whole circle, as INFO gives it). A matrix TF (one
%   column per channel, nf rows) gives one line and band per column. The
%   magnitude is labelled 'magnitude (V/V)' (the units 'OutputUnit' per
%   'InputUnit'), the phase 'phase (degrees)', the frequency axis below
%   'frequency (Hz)'; a legend on the magnitude names the channels and the
%   interval at its level ('95 % interval', from INFO.confidence). As PLOT
%   does, the call replaces what the axes hold unless HOLD is on.
%
%   H is a structure of the graphics handles made:
%     axes    the two axes, [magnitude, phase]
%     lines   2-by-C: the magnitude lines above, the phase lines below
%     bands   2-by-C patches, as the lines; empty without bands
%     legend  the legend of the magnitude axes
%
%   DUNVEL_PLOT_BODE(F, TF, INFO, 'Name', Value, ...) sets options (names in
%   any case):
%     'Parent'         two axes, [magnitude, phase], to draw in; default:
%                      the upper and lower halves of the current figure
%                      (SUBPLOT(2, 1, 1) and SUBPLOT(2, 1, 2))
%     'InputUnit'      the unit of the input series x, default 'V'
%     'OutputUnit'     the unit of the output series y, default 'V'
%     'FrequencyUnit'  the unit of F, default 'Hz'
%     'Labels'         a cell of texts naming the columns of TF in the
%                      legend, default 'channel 1', 'channel 2', ...
%     'Band'           true (default) draws the bands, false only the lines;
%                      INFO may then be []
%   Units and labels are texts of the axes' TeX interpreter ('m/s^2').
%
%   Example:
%     fs = 100;  x = randn(2^17, 1);
%     y = filter([0.02 0.04 0.02], [1 -1.71 0.81], x) + 0.05 * randn(2^17, 1);
%     [TF, f, info] = dunvel_lpsd_transfer(x, y, fs, 'Confidence', 0.95);
%     h = dunvel_plot_bode(f, TF, info, 'InputUnit', 'N', 'OutputUnit', 'm', ...
%                          'Labels', {'force to displacement'});
%     title(h.axes(1), 'a resonance near 5 Hz');
%
%   See also DUNVEL_LPSD_TRANSFER, DUNVEL_PLOT_ASD, DUNVEL_PLOT_COHERENCE.

caller = 'dunvel_plot_bode';
if nargin < 3
  plot_fail(caller, 'usage: h = dunvel_plot_bode(f, H, info, ''Name'', value, ...)');
end
opt = plot_options(caller, varargin, struct('Parent', [], 'InputUnit', 'V', 'OutputUnit', 'V', ...
                                            'FrequencyUnit', 'Hz', 'Labels', {{}}, 'Band', true));
[f, H] = plot_series(caller, f, H, 'H', true);
C = size(H, 2);
with_band = plot_flag(caller, opt.Band, 'Band');
if with_band
  bounds = plot_bounds(caller, info, {'mag_lower', 'mag_upper', 'phase_lower', 'phase_upper'}, ...
                       H, 'dunvel_lpsd_transfer');
end
input_unit = plot_text(caller, opt.InputUnit, 'InputUnit');
output_unit = plot_text(caller, opt.OutputUnit, 'OutputUnit');
frequency_unit = plot_text(caller, opt.FrequencyUnit, 'FrequencyUnit');
labels = plot_labels(caller, opt.Labels, C);
parent = plot_parent(caller, opt.Parent, 2);

if isempty(parent)
  parent = [subplot(2, 1, 1), subplot(2, 1, 2)];
end
axes_handles = [newplot(parent(1)), newplot(parent(2))];
degrees = 180 / pi;
values = {abs(H), degrees * angle(H)};
if with_band
  [mag_lower, mag_upper] = plot_log_floor(values{1}, bounds{1}, bounds{2});
  band_values = {mag_lower, mag_upper; degrees * bounds{3}, degrees * bounds{4}};
end
lines = zeros(2, C);
bands = [];
if with_band
  bands = zeros(2, C);
end
for a = 1:2
  for k = 1:C
    if with_band
      bands(a, k) = plot_band(axes_handles(a), f, band_values{a, 1}(:, k), ...
                              band_values{a, 2}(:, k), plot_colour(axes_handles(a), k));
    end
  end
  % The lines after the bands, so that they lie on top.
  for k = 1:C
    lines(a, k) = line('parent', axes_handles(a), 'xdata', f, 'ydata', values{a}(:, k), ...
                       'color', plot_colour(axes_handles(a), k), 'linewidth', 1);
  end
end
set(axes_handles, 'xscale', 'log', 'box', 'on', 'xgrid', 'on', 'ygrid', 'on');
set(axes_handles(1), 'yscale', 'log');
set(axes_handles(2), 'yscale', 'linear');
ylabel(axes_handles(1), sprintf('magnitude (%s/%s)', output_unit, input_unit));
ylabel(axes_handles(2), 'phase (degrees)');
xlabel(axes_handles(2), sprintf('frequency (%s)', frequency_unit));
if with_band
  legend_handle = legend(axes_handles(1), [lines(1, :), bands(1, 1)], ...
                         [labels, {plot_interval_name(info)}]);
else
  legend_handle = legend(axes_handles(1), lines(1, :), labels);
end
h = struct('axes', axes_handles, 'lines', lines, 'bands', bands, 'legend', legend_handle);
end
