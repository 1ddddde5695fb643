function package_in_octave(tarball, prefix, plugins, host_side)
% Installs the package TARBALL into PREFIX (a folder of its own, with its
% own package list), checks what `pkg load dunvel` gives, then uninstalls
% it and computes the same spectrum and filter with the build's plug-ins
% (PLUGINS) and host-side functions (HOST_SIDE): the results must be equal.
mkdir(prefix);
pkg('prefix', prefix, prefix);
pkg('local_list', fullfile(prefix, 'octave_packages'));
pkg('install', tarball);
pkg('load', 'dunvel');

% Every command with a help text (octave/help/) and every host-side function
% of the repository must come with the package.
names = @(listing) cellfun(@(file) file(1:end-2), {listing.name}, 'UniformOutput', false);
commands = names(dir(fullfile(host_side, 'help', '*.m')));
functions = names(dir(fullfile(host_side, '*.m')));
assert(numel(commands) >= 4 && numel(functions) >= 7);
for name = commands
  place = which(name{1});
  assert(strncmp(place, prefix, numel(prefix)) && strcmp(place(end-3:end), '.mex'), ...
         '%s comes from %s', name{1}, place);
  text = evalc(sprintf('help %s', name{1}));
  assert(~isempty(strfind(text, upper(name{1}))) && ~isempty(strfind(text, 'Example')), ...
         'no help for %s:\n%s', name{1}, text);
end
for name = functions
  place = which(name{1});
  assert(strncmp(place, prefix, numel(prefix)), '%s comes from %s', name{1}, place);
  assert(~isempty(strfind(evalc(sprintf('help %s', name{1})), 'Example')), 'no help for %s', name{1});
end
assert(~isempty(strfind(evalc('help dunvel_iirfilter'), 'NUMERATOR')));

[x, sos] = workload();
dunvel_quiet(true);
[Pxx, f, info] = dunvel_lpsd(x, 10, 'Window', 'hann', 'Jdes', 200);
[y, chain] = dunvel_sosfilt(dunvel_sos2filters(sos), x);
dunvel_quiet(false);
assert(numel(f) > 50 && all(Pxx > 0));
% A plot, which needs the package's private helpers too.
set(0, 'defaultfigurevisible', 'off');
h = dunvel_plot_asd(f, Pxx, info);
assert(isequal(reshape(get(h.lines, 'ydata'), [], 1), sqrt(Pxx)) && numel(h.bands) == 1);
close all;

pkg('unload', 'dunvel');
pkg('uninstall', 'dunvel');
assert(isempty(pkg('list')) || ~any(strcmp(cellfun(@(p) p.name, pkg('list'), 'UniformOutput', false), 'dunvel')));
assert(~exist(fullfile(prefix, 'dunvel-1.0'), 'dir'), 'the package folder is still there');
assert(isempty(which('dunvel_lpsd')), 'dunvel_lpsd is still on the path');

% The same work with the build's plug-ins: the same code, the same numbers.
addpath(plugins);
addpath(host_side);
dunvel_quiet(true);
[Pxx_build, f_build, info_build] = dunvel_lpsd(x, 10, 'Window', 'hann', 'Jdes', 200);
[y_build, chain_build] = dunvel_sosfilt(dunvel_sos2filters(sos), x);
dunvel_quiet(false);
assert(isequal(f, f_build) && isequal(Pxx, Pxx_build) && isequal(info.P, info_build.P));
assert(isequal(y, y_build) && isequal(chain, chain_build));
end

function [x, sos] = workload()
% A sinusoid in noise, and a 4th-order low-pass as two sections.
randn('state', 3);
t = (0:2^15 - 1)' / 10;
x = sin(2 * pi * 1.25 * t) + 0.1 * randn(size(t));
sos = [1 2 1 1 -1.8 0.81; 1 2 1 1 -1.6 0.7];
sos(:, 1:3) = sos(:, 1:3) .* (sum(sos(:, 4:6), 2) / 4);
end
