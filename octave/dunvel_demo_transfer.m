function result = dunvel_demo_transfer(N, pngfile)
%DUNVEL_DEMO_TRANSFER  A transfer function measured through a known filter.
%   DUNVEL_DEMO_TRANSFER() sends 2^22 samples at 10 Hz of white noise
%   through a resonant second-order filter (a resonance at 0.5 Hz), adds
%   white measurement noise to the output, and measures the transfer
%   function with DUNVEL_LPSD_TRANSFER: the magnitude and phase with their
%   95 % intervals (from the coherence and the degrees of freedom of the
%   overlapped averages). It prints how often the filter's exact response
%   lies within those intervals and writes demo-transfer.png: the measured
%   magnitude and phase with their bands against the exact response, and the
%   coherence.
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
%   See also DUNVEL_LPSD_TRANSFER, DUNVEL_LPSD_COHERENCE, DUNVEL_DEMO.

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

plot_transfer(pngfile, f, tf, truth, f0);

result = struct('nf', numel(f), 'magnitude_within', magnitude_within, ...
                'phase_within', phase_within, 'seconds', seconds, 'pngfile', pngfile);
if ~(magnitude_within >= 0.9 && phase_within >= 0.9)
  error('dunvel:demo:accuracy', ...
        'dunvel_demo_transfer: the exact response lies within the intervals at only %.1f %% / %.1f %%', ...
        100 * magnitude_within, 100 * phase_within);
end
end

function plot_transfer(pngfile, f, tf, truth, f0)
% Three panels: magnitude and phase with their 95 % bands against the exact
% response, and the coherence.
font = 15;
legend_font = 13;
band = [0.55 0.75 1];
figure_handle = demo_page();

axes_handle = subplot(3, 1, 1);
floor_level = 1e-4;
loglog(f, tf.mag_upper, '-', 'color', band, 'linewidth', 1, ...
       f, tf.mag, 'b-', 'linewidth', 1.5, ...
       f, abs(truth), 'r--', 'linewidth', 2, ...
       f, max(tf.mag_lower, floor_level), '-', 'color', band, 'linewidth', 1);
grid on;
xlim([f(1) f(end)]);
ylim([floor_level, 10]);
ylabel('|H|');
title(sprintf('transfer function through a resonance at %g Hz, measured in white noise', f0));
legend_handle = legend('95 % interval', 'measured |H|', 'exact |H|', 'location', 'southwest');
set(axes_handle, 'fontsize', font);
set(legend_handle, 'fontsize', legend_font);

axes_handle = subplot(3, 1, 2);
% The measured phase on the exact one's branch; the band clipped to the
% axes where the coherence, and with it the phase, is lost.
degrees = 180 / pi;
phase = unwrap_like(tf.phase, angle(truth));
spread = phase - tf.phase;
clip = @(v) min(max(v, -250 / degrees), 70 / degrees);
semilogx(f, degrees * clip(tf.phase_upper + spread), '-', 'color', band, 'linewidth', 1, ...
         f, degrees * phase, 'b-', 'linewidth', 1.5, ...
         f, degrees * angle(truth), 'r--', 'linewidth', 2, ...
         f, degrees * clip(tf.phase_lower + spread), '-', 'color', band, 'linewidth', 1);
grid on;
xlim([f(1) f(end)]);
ylim([-200 20]);
ylabel('phase (degrees)');
title('phase, with its 95 % interval from the coherence and the number of averages');
legend_handle = legend('95 % interval', 'measured phase', 'exact phase', 'location', 'southwest');
set(axes_handle, 'fontsize', font);
set(legend_handle, 'fontsize', legend_font);

axes_handle = subplot(3, 1, 3);
semilogx(f, tf.coherence, 'b-', 'linewidth', 1.5);
grid on;
xlim([f(1) f(end)]);
ylim([0 1.05]);
xlabel('frequency (Hz)');
ylabel('coherence');
title('coherence: where the output noise wins, the intervals widen');
set(axes_handle, 'fontsize', font);
print_demo_page(figure_handle, pngfile);
end

function phase = unwrap_like(phase, reference)
% phase moved by whole turns to the reference, so that both plot on the same
% branch.
phase = phase + 2 * pi * round((reference - phase) / (2 * pi));
end
