% dunvel_plot_asd through its handles: the line is sqrt(Pxx), the band spans
% sqrt(lower) to sqrt(upper) in the line's colour, log axes labelled with
% their units, a legend; several channels each with its line, band and
% label; 'Parent', 'Band', hold; NaN and 0 bounds; a printed PNG.

plot_toolkit();
randn('state', 11);
fs = 10;
N = 2^15;
x = randn(N, 3);
x(:, 2) = 3 * x(:, 2);
x(:, 3) = x(:, 3) + 0.05 * cumsum(randn(N, 1));
[Pxx, f, info] = dunvel_lpsd(x(:, 1), fs, 'Jdes', 150);
column = @(v) v(:);

% --- One channel, in the axes given ------------------------------------------
fig = figure();
ax = axes('parent', fig, 'position', [0.1 0.55 0.8 0.4]);
other = axes('parent', fig, 'position', [0.1 0.05 0.8 0.4]);
assert(gca() == other);
h = dunvel_plot_asd(f, Pxx, info, 'Parent', ax);
assert(h.axes == ax && isempty(get(other, 'children')), 'the plot left its axes');
assert(numel(h.lines) == 1 && numel(h.bands) == 1);
assert(strcmp(get(h.lines, 'type'), 'line') && strcmp(get(h.bands, 'type'), 'patch'));
assert(isequal(column(get(h.lines, 'xdata')), f));
assert(isequal(column(get(h.lines, 'ydata')), sqrt(Pxx)), 'the line is not sqrt(Pxx)');
assert(isequal(band_span(h.bands, f), [sqrt(info.lower), sqrt(info.upper)]), ...
       'the band does not span the interval');
assert(isequal(get(h.bands, 'facecolor'), get(h.lines, 'color')));
assert(get(h.bands, 'facealpha') < 1, 'the band is not translucent');
assert(all(ismember([h.lines, h.bands], get(ax, 'children'))));
assert(strcmp(get(ax, 'xscale'), 'log') && strcmp(get(ax, 'yscale'), 'log'));
assert(strcmp(get(get(ax, 'xlabel'), 'string'), 'frequency (Hz)'));
assert(strcmp(get(get(ax, 'ylabel'), 'string'), 'amplitude spectral density (V/sqrt(Hz))'));
assert(isequal(get(h.legend, 'string'), {'channel 1', '68 % interval'}), ...
       strjoin(get(h.legend, 'string'), ' | '));

% Units: the series' and the frequencies'.
h = dunvel_plot_asd(1000 * f, Pxx / 1000, info, 'Parent', other, 'Unit', 'm/s^2', ...
                    'FrequencyUnit', 'mHz', 'Labels', {'accelerometer'}, 'Band', false);
assert(strcmp(get(get(other, 'xlabel'), 'string'), 'frequency (mHz)'));
assert(strcmp(get(get(other, 'ylabel'), 'string'), ...
              'amplitude spectral density (m/s^2/sqrt(mHz))'));
assert(isequal(get(h.legend, 'string'), {'accelerometer'}));
assert(isempty(h.bands) && isempty(findobj(other, 'type', 'patch')));
printed_png(fig);

% --- Several channels, in the current axes ---------------------------------------
[P3, f3, info3] = dunvel_lpsd(x, fs, 'Jdes', 150, 'Confidence', 0.95);
assert(isequal(size(P3), [numel(f3), 3]) && isequal(size(info3.lower), size(P3)));
fig = figure();
h = dunvel_plot_asd(f3, P3, info3, 'Labels', {'a', 'b', 'c'});
assert(h.axes == gca() && get(h.axes, 'parent') == fig);
assert(numel(h.lines) == 3 && numel(h.bands) == 3);
for k = 1:3
  assert(isequal(column(get(h.lines(k), 'ydata')), sqrt(P3(:, k))), 'channel %d', k);
  assert(isequal(band_span(h.bands(k), f3), [sqrt(info3.lower(:, k)), sqrt(info3.upper(:, k))]), ...
         'the band of channel %d', k);
  assert(isequal(get(h.bands(k), 'facecolor'), get(h.lines(k), 'color')));
end
colours = cell2mat(get(h.lines, 'color'));
assert(size(unique(colours, 'rows'), 1) == 3, 'two channels share a colour');
assert(isequal(get(h.legend, 'string'), {'a', 'b', 'c', '95 % interval'}));

% A second plot replaces the first; with hold on it adds to it.
h = dunvel_plot_asd(f3, P3(:, 1:2), [], 'Band', false);
assert(numel(findobj(h.axes, 'type', 'line')) == 2 && isempty(findobj(h.axes, 'type', 'patch')));
assert(isequal(get(h.legend, 'string'), {'channel 1', 'channel 2'}));
hold(h.axes, 'on');
dunvel_plot_asd(f3, P3(:, 3), struct('lower', info3.lower(:, 3), 'upper', info3.upper(:, 3)));
assert(numel(findobj(h.axes, 'type', 'line')) == 3 && numel(findobj(h.axes, 'type', 'patch')) == 1);
hold(h.axes, 'off');
printed_png(fig);

% --- Bounds of NaN and of 0 ----------------------------------------------------
% NaN leaves a gap; 0 (or below) sits at a tenth of the smallest positive
% value drawn, on the log axis.
odd = info;
odd.lower(3:6) = NaN;
odd.upper(10) = NaN;
odd.lower(20) = 0;
odd.lower(21) = -1;
fig = figure();
h = dunvel_plot_asd(f, Pxx, odd);
span = band_span(h.bands, f);
assert(all(all(isnan(span([3:6, 10], :)))), 'no gap where a bound is NaN');
good = setdiff(1:numel(f), [3:6, 10, 20, 21]);
assert(isequal(span(good, :), [sqrt(info.lower(good)), sqrt(info.upper(good))]));
foot = min([sqrt(Pxx); sqrt(odd.lower(odd.lower > 0)); sqrt(odd.upper(isfinite(odd.upper)))]) / 10;
assert(isequal(span(20:21, 1), [foot; foot]) && isequal(span(20:21, 2), sqrt(info.upper(20:21))));
printed_png(fig);
% Every bound NaN: the band is there, empty, and the figure prints.
fig = figure();
h = dunvel_plot_asd(f, Pxx, struct('lower', NaN(size(Pxx)), 'upper', NaN(size(Pxx))));
assert(numel(h.bands) == 1 && all(isnan(band_span(h.bands, f)(:))));
assert(isequal(get(h.legend, 'string'), {'channel 1', 'interval'}));
printed_png(fig);
