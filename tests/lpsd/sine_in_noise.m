% A sine in white noise through dunvel_taperkit and dunvel_lpsd_core under
% Octave: with a flat-top window the sine's bin shows its power a^2/2, and
% frequencies away from it show the noise density 2*sigma^2/fs.
fs = 100;
nx = 2^16;
a = 1.0;
sigma = 0.01;
randn('state', 7);
t = (0:nx-1)' / fs;
f0 = 25;
x = a * sin(2*pi*f0*t + 0.4) + sigma * randn(nx, 1);

win = dunvel_taperkit('Flattop', 1000, 240);
assert(strcmp(win.name, 'HFT248D'), win.name);

% Entry 1: the sine's own bin (m/L = f0/fs). Entries 2 to 4: noise only,
% at least 20 Hz from the sine, far outside the window's main lobe.
L = [1000; 256; 256; 256];
m = [f0 * L(1) / fs; 20; 40; 120.5];
f = m .* fs ./ L;
r = fs ./ L;
[P, Pxx, enbw] = dunvel_lpsd_core(x, fs, f, r, m, L, win);
assert(isequal(size(P), [4 1]) && isequal(size(Pxx), [4 1]) && isequal(size(enbw), [4 1]));

% The noise moves the sine's bin by its cross term with the sine, of
% relative spread 2*sqrt(2*sigma^2*nenbw/L / (a^2/2) / (2*K)), about 4e-4.
assert(abs(P(1) / (a^2 / 2) - 1) < 2e-3, 'sine power %g', P(1));

density = 2 * sigma^2 / fs;
K = floor(nx ./ L(2:end));
assert(all(abs(Pxx(2:end) / density - 1) < 5 * sqrt(2 ./ K)), ...
       'noise floor %s', mat2str(Pxx(2:end) / density, 4));
% The noise bandwidth of a flat-top window is several bins.
assert(all(abs(enbw ./ (fs ./ L) - win.nenbw) < 1e-3 * win.nenbw));
