function result = dunvel_demo_transfer(N, pngfile)
%DUNVEL_DEMO_TRANSFER  A transfer function measured through a known filter.
%   DUNVEL_DEMO_TRANSFER() sends 2^22 samples at 10 Hz of white noise
%   through a resonant second-order filter (a resonance at 0.5 Hz), adds
%   white measurement noise to the output, and measures the transfer
%   function with DUNVEL_LPSD_TRANSFER: the magnitude and phase with their
%   95 % intervals (from the coherence and the degrees of freedom of the
%   overlapped averages). It prints how often the filter's exact response
%   lies within those intervals and writes demo-transfer.png: the measured
%   magnitude and phase with their bands against the exact response
%   (DUNVEL_PLOT_BODE), and the coherence with the level that unrelated
%   series stay below (DUNVEL_PLOT_COHERENCE).
%
%   RESULT = DUNVEL_DEMO_TRANSFER(N, PNGFILE) uses N samples and writes
%   PNGFILE, and returns a structure: nf, magnitude_within, phase_within
%   (fractions of the frequencies whose exact value lies in the 95 %
%   interval), seconds, pngfile. The call fails when either fraction is
%   below 0.9.
%
%   Example:
%     result = dunvel_demo_transfer(2^17, 'small-transfer.png');   % a few seconds
%
%   See also DUNVEL_LPSD_TRANSFER, DUNVEL_LPSD_COHERENCE, DUNVEL_PLOT_BODE,
%   DUNVEL_PLOT_COHERENCE, DUNVEL_DEMO.

if nargin < 1 || isempty(N)
  N = 2^22;
end
if nargin < 2 || isempty(pngfile)
  pngfile = 'demo-transfer.png';
end

fs = 10;                                    % Hz
f0 = 0.5;                                   % Hz, the resonance
radius = 0.9;                               % of the poles: a half width of about 0.17 Hz
a = [1, -2 * radius * cos(2 * pi * f0 / fs), radius^2];
b = [1 2 1] * sum(a) / 4;                   % gain 1 at zero frequency, a zero at fs/2
noise = 0.3;                                % V rms added to the output
randn('state', 7);
x = randn(N, 1);
y = filter(b, a, x) + noise * randn(N, 1);

tic;
[H, f, tf] = dunvel_lpsd_transfer(x, y, fs, 'Window', 'Kaiser', 'PSLL', 150, ...
                                  'Confidence', 0.95, 'Detrend', 'segment-mean');
seconds = toc;

z = exp(-2i * pi * f / fs);
truth = (b(1) + b(2) * z + b(3) * z.^2) ./ (a(1) + a(2) * z + a(3) * z.^2);
magnitude_within = mean(tf.mag_lower <= abs(truth) & abs(truth) <= tf.mag_upper);
phase_error = abs(mod(tf.phase - angle(truth) + pi, 2 * pi) - pi);
phase_within = mean(phase_error <= tf.phase_upper - tf.phase);

fprintf('\ndunvel transfer-function demo: %d samples at %g Hz, resonance at %g Hz, %d frequencies\n', ...
        N, fs, f0, numel(f));
fprintf('  exact magnitude within its 95 %% interval at %5.1f %% of the frequencies\n', ...
        100 * magnitude_within);
fprintf('  exact phase within its 95 %% interval at     %5.1f %% of the frequencies\n', ...
        100 * phase_within);
fprintf('  overlap %.3f, %d to %d segments, run time %.2f s\n\n', tf.overlap, min(tf.K), ...
        max(tf.K), seconds);

plot_transfer(pngfile, f, H, tf, truth, f0);

result = struct('nf', numel(f), 'magnitude_within', magnitude_within, ...
                'phase_within', phase_within, 'seconds', seconds, 'pngfile', pngfile);
if ~(magnitude_within >= 0.9 && phase_within >= 0.9)
  error('dunvel:demo:accuracy', ...
        'dunvel_demo_transfer: the exact response lies within the intervals at only %.1f %% / %.1f %%', ...
        100 * magnitude_within, 100 * phase_within);
end
end

function plot_transfer(pngfile, f, H, tf, truth, f0)
% Three panels: magnitude and phase with their 95 % bands against the exact
% response (dunvel_plot_bode), and the coherence with the level that
% unrelated series stay below (dunvel_plot_coherence).
font = 15;
legend_font = 13;
figure_handle = demo_page();

bode = dunvel_plot_bode(f, H, tf, 'Parent', [subplot(3, 1, 1), subplot(3, 1, 2)], ...
                        'Labels', {'measured'});
set(bode.lines, 'color', [0 0 1], 'linewidth', 1.5);
set(bode.bands, 'facecolor', [0 0.3 1]);
interval = sprintf('%g %% interval', 100 * tf.confidence);
degrees = 180 / pi;

axes_handle = bode.axes(1);
exact = line('parent', axes_handle, 'xdata', f, 'ydata', abs(truth), 'color', [1 0 0], ...
             'linestyle', '--', 'linewidth', 2);
xlim(axes_handle, [f(1) f(end)]);
ylim(axes_handle, [1e-4, 10]);
xlabel(axes_handle, '');
title(axes_handle, sprintf('transfer function through a resonance at %g Hz, measured in white noise', f0));
legend_handle = legend(axes_handle, [bode.lines(1), exact, bode.bands(1)], ...
                       {'measured |H|', 'exact |H|', interval}, 'location', 'southwest');
set(axes_handle, 'fontsize', font);
set(legend_handle, 'fontsize', legend_font);

axes_handle = bode.axes(2);
% The exact phase on the measured one's branch, frequency by frequency.
exact = line('parent', axes_handle, 'xdata', f, ...
             'ydata', degrees * unwrap_like(angle(truth), angle(H)), 'color', [1 0 0], ...
             'linestyle', '--', 'linewidth', 2);
xlim(axes_handle, [f(1) f(end)]);
ylim(axes_handle, [-200 200]);
set(axes_handle, 'ytick', -180:90:180);
xlabel(axes_handle, '');
title(axes_handle, 'phase, with its 95 % interval from the coherence and the number of averages');
legend_handle = legend(axes_handle, [bode.lines(2), exact, bode.bands(2)], ...
                       {'measured phase', 'exact phase', interval}, 'location', 'southwest');
set(axes_handle, 'fontsize', font);
set(legend_handle, 'fontsize', legend_font);

coherence = dunvel_plot_coherence(f, tf.coherence, tf, 'Parent', subplot(3, 1, 3), ...
                                  'Labels', {'coherence of x and y'});
axes_handle = coherence.axes;
set(coherence.lines, 'color', [0 0 1], 'linewidth', 1.5);
xlim(axes_handle, [f(1) f(end)]);
ylim(axes_handle, [0 1.05]);
title(axes_handle, 'coherence: where the output noise wins, the intervals widen');
set(axes_handle, 'fontsize', font);
set(coherence.legend, 'fontsize', legend_font, 'location', 'southwest');
print_demo_page(figure_handle, pngfile);
end

function phase = unwrap_like(phase, reference)
% phase moved by whole turns to the reference, so that both plot on the same
% branch.
phase = phase + 2 * pi * round((reference - phase) / (2 * pi));
end
