% dunvel_plot_bode and dunvel_plot_coherence through their handles: the
% Bode plot's two axes (magnitude log-log, phase in degrees) with lines of
% abs(H) and angle(H) and bands spanning the intervals, NaN bounds as gaps
% and a lower magnitude of 0 on the log axis, 'Parent' as a pair, units in
% the labels; the coherence from 0 to 1 on a log axis with the level of
% unrelated series (against Octave's betainc, and two unrelated series stay
% below it); printed PNGs.

plot_toolkit();
randn('state', 5);
fs = 100;
N = 2^16;
b = [0.02 0.04 0.02];
a = [1 -2 * 0.9 * cos(0.1 * pi) 0.81];
u = randn(N, 1);
y = filter(b, a, u) + 0.05 * randn(N, 1);
[H, f, tf] = dunvel_lpsd_transfer(u, y, fs, 'Jdes', 200, 'Confidence', 0.95);
column = @(v) v(:);
degrees = 180 / pi;

% --- Two axes given, in a figure that is not the current one ---------------------
fig = figure();
magnitude_axes = subplot(2, 1, 1);
phase_axes = subplot(2, 1, 2);
elsewhere = figure();
h = dunvel_plot_bode(f, H, tf, 'Parent', [magnitude_axes, phase_axes], 'InputUnit', 'N', ...
                     'OutputUnit', 'm');
assert(isequal(h.axes, [magnitude_axes, phase_axes]) && isempty(get(elsewhere, 'children')));
close(elsewhere);
assert(isequal(size(h.lines), [2 1]) && isequal(size(h.bands), [2 1]));
assert(isequal(column(get(h.lines(1), 'ydata')), abs(H)), 'the magnitude line is not abs(H)');
assert(isequal(column(get(h.lines(2), 'ydata')), degrees * angle(H)), 'the phase is not in degrees');
assert(get(h.lines(1), 'parent') == magnitude_axes && get(h.lines(2), 'parent') == phase_axes);
assert(get(h.bands(1), 'parent') == magnitude_axes && get(h.bands(2), 'parent') == phase_axes);
% The magnitude band: the interval, its lower bounds of 0 or below on the
% axis' foot (a tenth of the smallest positive value drawn).
span = band_span(h.bands(1), f);
positive = tf.mag_lower > 0;
assert(isequal(span(positive, 1), tf.mag_lower(positive)) && isequal(span(:, 2), tf.mag_upper));
foot = min([abs(H); tf.mag_lower(positive); tf.mag_upper]) / 10;
assert(all(span(~positive, 1) == foot));
assert(isequal(band_span(h.bands(2), f), degrees * [tf.phase_lower, tf.phase_upper]), ...
       'the phase band does not span the interval');
assert(isequal(get(h.bands(1), 'facecolor'), get(h.lines(1), 'color')));
assert(all(strcmp(get(h.axes, 'xscale'), 'log')));
assert(strcmp(get(magnitude_axes, 'yscale'), 'log') && strcmp(get(phase_axes, 'yscale'), 'linear'));
assert(strcmp(get(get(magnitude_axes, 'ylabel'), 'string'), 'magnitude (m/N)'));
assert(strcmp(get(get(phase_axes, 'ylabel'), 'string'), 'phase (degrees)'));
assert(strcmp(get(get(phase_axes, 'xlabel'), 'string'), 'frequency (Hz)'));
assert(get(h.legend, 'parent') == fig || any(get(h.legend, 'parent') == h.axes));
assert(isequal(get(h.legend, 'string'), {'channel 1', '95 % interval'}));
printed_png(fig);

% --- The current figure's halves, NaN bounds and a magnitude of 0 ---------------
% The interval may hold the origin (a lower magnitude of exactly 0) or be
% missing (NaN) at some frequencies: gaps, a band down to the foot, no error.
odd = tf;
odd.mag_lower(10:20) = NaN;
odd.mag_lower(40:45) = 0;
odd.mag_upper(end) = NaN;
odd.phase_lower(60) = NaN;
odd.phase_upper(61:62) = NaN;
fig = figure();
h = dunvel_plot_bode(f, H, odd, 'Labels', {'shaker'});
assert(numel(h.axes) == 2 && all(cell2mat(get(h.axes, 'parent')) == fig));
assert(isequal(sort(findobj(fig, 'type', 'axes', '-not', 'tag', 'legend')), sort(h.axes(:))));
positions = cell2mat(get(h.axes, 'position'));
assert(positions(1, 2) > positions(2, 2), 'the magnitude is not above the phase');
span = band_span(h.bands(1), f);
assert(all(all(isnan(span([10:20, numel(f)], :)))));
foot = min([abs(H); odd.mag_lower(odd.mag_lower > 0); odd.mag_upper(isfinite(odd.mag_upper))]) / 10;
assert(all(span(40:45, 1) == foot) && all(foot < abs(H)) && all(span(40:45, 2) == tf.mag_upper(40:45)));
span = band_span(h.bands(2), f);
assert(all(all(isnan(span(60:62, :)))) && ~any(isnan(span(59, :))) && ~any(isnan(span(63, :))));
assert(isequal(get(h.legend, 'string'), {'shaker', '95 % interval'}));
printed_png(fig);
% No interval anywhere: empty bands, and the figure still prints.
none = tf;
for name = {'mag_lower', 'mag_upper', 'phase_lower', 'phase_upper'}
  none.(name{1})(:) = NaN;
end
fig = figure();
h = dunvel_plot_bode(f, H, none);
assert(all(isnan(band_span(h.bands(1), f)(:))) && all(isnan(band_span(h.bands(2), f)(:))));
printed_png(fig);
% Several columns, without bands.
fig = figure();
h = dunvel_plot_bode(f, [H, 2 * H], [], 'Band', false, 'Labels', {'one', 'two'});
assert(isequal(size(h.lines), [2 2]) && isempty(h.bands));
assert(isequal(column(get(h.lines(1, 2), 'ydata')), abs(2 * H)));
assert(isequal(get(h.legend, 'string'), {'one', 'two'}));
close(fig);

% --- Coherence --------------------------------------------------------------------
[Cxy, f, info] = dunvel_lpsd_coherence(u, y, fs, 'Jdes', 200, 'Confidence', 0.9);
fig = figure();
ax = axes('parent', fig);
h = dunvel_plot_coherence(f, Cxy, info, 'Parent', ax, 'FrequencyUnit', 'kHz');
assert(h.axes == ax && numel(h.lines) == 1 && numel(h.levels) == 1);
assert(isequal(column(get(h.lines, 'ydata')), Cxy) && isequal(column(get(h.lines, 'xdata')), f));
assert(strcmp(get(ax, 'xscale'), 'log') && strcmp(get(ax, 'yscale'), 'linear'));
assert(isequal(get(ax, 'ylim'), [0 1]));
assert(strcmp(get(get(ax, 'ylabel'), 'string'), 'coherence'));
assert(strcmp(get(get(ax, 'xlabel'), 'string'), 'frequency (kHz)'));
assert(isequal(get(h.legend, 'string'), {'channel 1', '90 % level of unrelated series'}));
% The level: the coherence of unrelated series from n = dof/2 averages is
% Beta(1, n - 1), and it stays below the level with probability 0.9.
level = column(get(h.levels, 'ydata'));
n = info.dof / 2;
assert(all(n > 1) && max(abs(betainc(level, 1, n - 1) - 0.9)) < 1e-12);
% Two unrelated series: their coherence stays below the level at about 90 %
% of the frequencies (a little more: overlapped segments and neighbouring
% frequencies share samples).
randn('state', 1);
[C0, f0, info0] = dunvel_lpsd_coherence(randn(2^17, 1), randn(2^17, 1), fs, 'Jdes', 400, ...
                                        'Confidence', 0.9);
h0 = dunvel_plot_coherence(f0, C0, info0, 'Parent', ax);
below = mean(C0 <= column(get(h0.levels, 'ydata')));
assert(below > 0.85 && below < 0.99, 'unrelated series below the level at %.3f', below);
h = dunvel_plot_coherence(f, Cxy, info, 'Parent', ax, 'Threshold', false);
assert(isempty(h.levels) && numel(findobj(ax, 'type', 'line')) == 1);
h = dunvel_plot_coherence(f, Cxy, [], 'Parent', ax);
assert(isempty(h.levels) && isequal(get(h.legend, 'string'), {'channel 1'}));
printed_png(fig);
% Pairs of several channels, each labelled.
[~, f3, info3] = dunvel_lpsd([u, y, randn(N, 1)], fs, 'Jdes', 200);
fig = figure();
h = dunvel_plot_coherence(f3, [info3.coherence(:, 1, 2), info3.coherence(:, 1, 3)], info3, ...
                          'Labels', {'u and y', 'u and noise'});
assert(numel(h.lines) == 2 && isequal(column(get(h.lines(2), 'ydata')), info3.coherence(:, 1, 3)));
assert(isequal(get(h.legend, 'string'), {'u and y', 'u and noise', '68 % level of unrelated series'}));
printed_png(fig);
