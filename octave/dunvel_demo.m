function result = dunvel_demo(N, pngfile)
%DUNVEL_DEMO  A spectrum on a logarithmic axis of a series of known content.
%   DUNVEL_DEMO() makes 2^22 samples at 10 Hz of white noise of known
%   density, a slow random walk and a sinusoid of known amplitude at a
%   frequency between two frequencies of the plan; it analyses them with
%   DUNVEL_LPSD and a flat-top window, prints how the sinusoid's amplitude
%   (read off the power spectrum) and the noise density (read off the
%   density) compare with the truth, and writes demo-spectrum.png: the
%   amplitude spectral density with its 68 % interval (DUNVEL_PLOT_ASD)
%   against the true noise; the linear spectrum sqrt(2*P) in V peak on
%   linear axes, where the sinusoid stands at its amplitude (the true one
%   dotted, the one read off circled); and the plan's segment counts.
%
%   RESULT = DUNVEL_DEMO(N, PNGFILE) uses N samples and writes PNGFILE, and
%   returns a structure: amplitude, amplitude_true, amplitude_error_db,
%   density, density_true, density_error (relative), nf, seconds, pngfile.
%   The call fails when the amplitude is off by 0.01 dB or more, or the
%   density by 5 % or more.
%
%   Example:
%     result = dunvel_demo(2^18, 'small-demo.png');   % a few seconds
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_PLAN, DUNVEL_PLOT_ASD.

if nargin < 1 || isempty(N)
  N = 2^22;
end
if nargin < 2 || isempty(pngfile)
  pngfile = 'demo-spectrum.png';
end

fs = 10;                        % Hz
asd_white = 1e-3;               % V/sqrt(Hz), white noise
walk_corner = 0.01;             % Hz, where the random walk meets the white noise
amplitude = 0.1;                % V, the sinusoid
window = {'Window', 'Flattop', 'PSLL', 150};

% The sinusoid sits halfway between two frequencies of the plan, where a
% window without a flat top loses most.
plan = dunvel_lpsd_plan(N, fs, window{:});
j = find(plan.f > 1.2345, 1);
f_line = (plan.f(j - 1) + plan.f(j)) / 2;

% One-sided density S of white noise of variance s^2: S = 2 s^2/fs. A random
% walk of step variance e^2 has the density 2 e^2/fs/(2 sin(pi f/fs))^2.
density_white = asd_white^2;
sigma_white = sqrt(density_white * fs / 2);
sigma_step = sigma_white * 2 * sin(pi * walk_corner / fs);
randn('state', 2024);
t = (0:N-1)' / fs;
x = sigma_white * randn(N, 1) + cumsum(sigma_step * randn(N, 1)) ...
    + amplitude * sin(2 * pi * f_line * t + 1);

tic;
[Pxx, f, info] = dunvel_lpsd(x, fs, window{:});
seconds = toc;

near = abs(f - f_line) < 3 * info.r;
amplitude_read = sqrt(2 * max(info.P(near)));
amplitude_error_db = 20 * log10(amplitude_read / amplitude);
% Above 1 Hz the random walk adds less than 1e-4 of the white density.
band = f > 1 & f < 4 & abs(f - f_line) > (info.halfwidth + 2) * info.r;
density_read = mean(Pxx(band));
density_error = density_read / density_white - 1;

fprintf('\ndunvel demo: %d samples at %g Hz (%.1f days), window %s, %d frequencies\n', ...
        N, fs, N / fs / 86400, info.window.name, numel(f));
fprintf('  %-34s %14s %14s %12s\n', 'quantity', 'read off', 'true', 'error');
fprintf('  %-34s %14.8f %14.8f %+9.5f dB\n', ...
        sprintf('sinusoid amplitude at %.6f Hz (V)', f_line), amplitude_read, amplitude, amplitude_error_db);
fprintf('  %-34s %14.6e %14.6e %+10.3f %%\n', 'white-noise density (V^2/Hz)', ...
        density_read, density_white, 100 * density_error);
fprintf('  %-34s %14d %14s\n', 'number of frequencies', numel(f), sprintf('Jdes = %d', 1000));
fprintf('  %-34s %14.2f\n\n', 'run time of dunvel_lpsd (s)', seconds);

plot_spectrum(pngfile, f, Pxx, info, fs, density_white, sigma_step, f_line, amplitude, amplitude_read);

result = struct('amplitude', amplitude_read, 'amplitude_true', amplitude, ...
                'amplitude_error_db', amplitude_error_db, 'density', density_read, ...
                'density_true', density_white, 'density_error', density_error, ...
                'nf', numel(f), 'seconds', seconds, 'pngfile', pngfile);
if ~(abs(amplitude_error_db) < 0.01)
  error('dunvel:demo:accuracy', 'dunvel_demo: the amplitude is off by %.4f dB', amplitude_error_db);
end
if ~(abs(density_error) < 0.05)
  error('dunvel:demo:accuracy', 'dunvel_demo: the density is off by %.2f %%', 100 * density_error);
end
end

function plot_spectrum(pngfile, f, Pxx, info, fs, density_white, sigma_step, f_line, amplitude, amplitude_read)
% Three panels: the amplitude spectral density with its 68 % interval
% against the true noise; the linear spectrum in V peak, sqrt(2*P), on
% linear axes, where the sinusoid stands at its amplitude; and the number of
% segments averaged at every frequency.
font = 15;
legend_font = 13;
model = density_white + 2 * sigma_step^2 / fs ./ (2 * sin(pi * f / fs)).^2;
[~, peak] = max(info.P .* (abs(f - f_line) < 3 * info.r));
figure_handle = demo_page();

% The density with its 68 % interval (dunvel_plot_asd), and the true noise
% drawn on the same axes.
asd = dunvel_plot_asd(f, Pxx, info, 'Parent', subplot(3, 1, 1), 'Labels', {'estimate sqrt(Pxx)'});
axes_handle = asd.axes;
set(asd.lines, 'color', [0 0 1], 'linewidth', 1.5);
set(asd.bands, 'facecolor', [0 0 1]);
model_line = line('parent', axes_handle, 'xdata', f, 'ydata', sqrt(model), 'color', [0 0 0], ...
                  'linestyle', '--', 'linewidth', 1.5);
xlim(axes_handle, [f(1) f(end)]);
ylabel(axes_handle, 'ASD (V/sqrt(Hz))');
title(axes_handle, sprintf(['LPSD, %s window, %d frequencies: white noise, random walk, ', ...
                            '%.2f V peak at %.4f Hz'], info.window.name, numel(f), amplitude, f_line));
% Room below the white noise for the legend.
ylim(axes_handle, [min(sqrt(Pxx)) / 300, 3 * max(sqrt(Pxx))]);
legend_handle = legend(axes_handle, [asd.lines, model_line, asd.bands], ...
                       {'estimate sqrt(Pxx)', 'true noise density', ...
                        sprintf('%g %% interval', 100 * info.confidence)}, 'location', 'southwest');
set(axes_handle, 'fontsize', font);
set(legend_handle, 'fontsize', legend_font);

axes_handle = subplot(3, 1, 2);
% On linear axes from 0 to fs/2: the line's height is its amplitude.
plot(f, sqrt(2 * info.P), 'b-', 'linewidth', 1.5);
hold on;
plot([0, 1.6 * f_line], [amplitude amplitude], '--', 'color', [0 0.6 0], 'linewidth', 2);
plot(f(peak), amplitude_read, 'ro', 'markersize', 10, 'linewidth', 2);
hold off;
grid on;
xlim([0, fs / 2]);
ylim([0, 2.4 * amplitude]);
xlabel('frequency (Hz), linear axis');
ylabel('amplitude (V peak)');
title('linear spectrum sqrt(2P): a sinusoid stands at its amplitude');
legend_handle = legend('estimate sqrt(2P)', sprintf('true amplitude %.3f V peak', amplitude), ...
                       sprintf('read off: %.5f V peak at %.4f Hz', amplitude_read, f(peak)), ...
                       'location', 'northeast');
set(axes_handle, 'fontsize', font);
set(legend_handle, 'fontsize', legend_font);

axes_handle = subplot(3, 1, 3);
loglog(f, info.K, 'b-', 'linewidth', 1.5);
grid on;
xlim([f(1) f(end)]);
xlabel('frequency (Hz)');
ylabel('segments averaged K');
set(axes_handle, 'fontsize', font);
print_demo_page(figure_handle, pngfile);
end
