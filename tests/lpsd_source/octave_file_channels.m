% The spectrum functions over files of several channels under Octave: three
% channels of int16 counts interleaved behind a header, one channel after
% another in float32, and .npy arrays of shape (C, N) and (N, C), read in
% blocks with overlapping segments and each detrend mode, give what the
% same samples in memory give; dunvel_lpsd_csd, _coherence and _transfer of
% a pair of a file's channels give what the two columns give; the layout
% options and crafted files are refused with their messages; the progress
% line ends at 100% and dunvel_quiet silences it.
dir = tempname();
mkdir(dir);
randn('state', 11);
n = 24007;
C = 3;
% Correlated channels, an offset and a slow trend, as whole counts.
base = randn(n, 1);
x = round(400 * [base + 0.3 * randn(n, 1), filter(0.5, [1 -0.5], base), ...
                 randn(n, 1) + 2e-4 * (1:n)'] + 30);

function write_bytes(name, header, values, precision)
  fid = fopen(name, 'w');
  fwrite(fid, header, 'uint8');
  fwrite(fid, values, precision, 0, 'ieee-le');
  fclose(fid);
end

% An .npy file of version 1.0 holding the float64 values in C order, with
% the shape text given.
function write_npy(name, shape, values)
  dict = sprintf('{''descr'': ''<f8'', ''fortran_order'': False, ''shape'': %s, }', shape);
  dict = [dict, repmat(' ', 1, mod(-(10 + numel(dict) + 1), 64)), char(10)];
  header = [147, double('NUMPY'), 1, 0, mod(numel(dict), 256), floor(numel(dict) / 256), double(dict)];
  write_bytes(name, header, values, 'double');
end

function near(got, want, what)
  scale = max(abs(want(:)));
  err = max(abs(got(:) - want(:))) / scale;
  assert(isequal(size(got), size(want)), '%s: size %s, not %s', what, mat2str(size(got)), mat2str(size(want)));
  assert(err < 1e-12, '%s off by %g', what, err);
end

% The file's spectra against the matrix's, field by field.
function same_spectra(got_pxx, got_f, got, want_pxx, want_f, want)
  assert(isequal(got_f, want_f));
  assert(isequal(got.K, want.K) && isequal(got.L, want.L) && isequal(got.shift, want.shift));
  assert(isequal(got.dof, want.dof) && isequal(got.enbw, want.enbw));
  assert(got.overlap == want.overlap && strcmp(got.detrend, want.detrend));
  near(got_pxx, want_pxx, 'Pxx');
  near(got.P, want.P, 'P');
  near(got.lower, want.lower, 'lower');
  near(got.upper, want.upper, 'upper');
  near(got.Pxy, want.Pxy, 'Pxy');
  near(got.coherence, want.coherence, 'coherence');
  assert(isequal(fieldnames(got), fieldnames(want)));
end

plan = {'Jdes', 50, 'Kdes', 30};
interleaved = fullfile(dir, 'counts.i16');
write_bytes(interleaved, 1:32, int16(x'), 'int16');
planar = fullfile(dir, 'planar.f32');
write_bytes(planar, [], single(x), 'single');
by_rows = fullfile(dir, 'rows.npy');
write_npy(by_rows, sprintf('(%d, %d)', C, n), x);
by_columns = fullfile(dir, 'columns.npy');
write_npy(by_columns, sprintf('(%d, %d)', n, C), x');

% Each layout of the same samples, with the window's overlap and a detrend
% mode of each kind.
cases = {
  {interleaved, 'Format', 'int16', 'Header', 32, 'Channels', 3}, {'Detrend', 'segment-linear'}
  {planar, 'Format', 'float32', 'Channels', 3, 'Interleaved', false}, {'Detrend', 'linear', 'Window', 'Hanning'}
  {by_rows}, {'Detrend', 'mean', 'Overlap', 0.6}
  {by_columns, 'Axis', 0, 'BlockSize', 777}, {'Detrend', 'segment-mean', 'Confidence', 0.95}
};
dunvel_quiet(true);
for k = 1:rows(cases)
  [pxx, f, info] = dunvel_lpsd(cases{k, 1}{1}, 10, cases{k, 1}{2:end}, plan{:}, cases{k, 2}{:});
  [want_pxx, want_f, want] = dunvel_lpsd(x, 10, plan{:}, cases{k, 2}{:});
  assert(columns(pxx) == 3, 'case %d: %d channels', k, columns(pxx));
  same_spectra(pxx, f, info, want_pxx, want_f, want);
end
assert(info.overlap > 0.5);  % the window's recommended overlap, not 0

% 'Count' takes the first samples of every channel.
[pxx, f, info] = dunvel_lpsd(interleaved, 10, 'Format', 'int16', 'Header', 32, 'Channels', 3, ...
                             'Count', 10000, plan{:});
[want_pxx, want_f, want] = dunvel_lpsd(x(1:10000, :), 10, plan{:});
same_spectra(pxx, f, info, want_pxx, want_f, want);

% A pair of the file's channels, x the third and y the first.
layout = {'Format', 'int16', 'Header', 32, 'Channels', 3, 'Pair', [3 1]};
options = {'Detrend', 'segment-mean', 'Confidence', 0.9, plan{:}};
[Pxy, f, info] = dunvel_lpsd_csd(interleaved, 10, layout{:}, options{:});
[want_Pxy, want_f, want] = dunvel_lpsd_csd(x(:, 3), x(:, 1), 10, options{:});
assert(isequal(f, want_f) && isequal(info.K, want.K) && isequal(info.dof, want.dof));
near(Pxy, want_Pxy, 'csd');
near(info.Pxx, want.Pxx, 'csd Pxx');
near(info.Pyy_upper, want.Pyy_upper, 'csd Pyy_upper');
Cxy = dunvel_lpsd_coherence(interleaved, 10, layout{:}, options{:});
near(Cxy, dunvel_lpsd_coherence(x(:, 3), x(:, 1), 10, options{:}), 'coherence');
[H, f, info] = dunvel_lpsd_transfer(interleaved, 10, layout{:}, options{:});
[want_H, want_f, want] = dunvel_lpsd_transfer(x(:, 3), x(:, 1), 10, options{:});
near(H, want_H, 'H');
near(info.mag_sigma, want.mag_sigma, 'mag_sigma');
near(info.phase_upper, want.phase_upper, 'phase_upper');
% The default pair is channels 1 and 2.
near(dunvel_lpsd_csd(by_rows, 10, plan{:}), dunvel_lpsd_csd(x(:, 1), x(:, 2), 10, plan{:}), 'default pair');

function refused(expected, f, varargin)
  caught = false;
  try
    f(varargin{:});
  catch err
    caught = true;
    assert(strcmp(err.identifier, 'dunvel:lpsd:badArgument'), '%s: %s', err.identifier, err.message);
    assert(~isempty(strfind(err.message, expected)), 'expected "%s", got "%s"', expected, err.message);
  end
  assert(caught, 'not refused: %s', expected);
end

% The layout options.
raw = {interleaved, 10, 'Format', 'int16', 'Header', 32};
refused('dunvel_lpsd: ''Channels'' must be a whole number from 1 to 1024', @dunvel_lpsd, raw{:}, 'Channels', 0);
refused('dunvel_lpsd: ''Channels'' must be a whole number from 1 to 1024', @dunvel_lpsd, raw{:}, 'Channels', 1025);
refused('dunvel_lpsd: ''Interleaved'' must be true', @dunvel_lpsd, raw{:}, 'Interleaved', 'yes');
refused('dunvel_lpsd: ''Axis'' must be 0', @dunvel_lpsd, by_rows, 10, 'Axis', 2);
refused('dunvel_lpsd: ''Count'' must be a whole number', @dunvel_lpsd, raw{:}, 'Count', 0);
refused('dunvel_lpsd: ''Header'' is read from an .npy file itself', @dunvel_lpsd, by_rows, 10, 'Header', 8);
refused('dunvel_lpsd_csd: ''Pair'' must be two channel numbers', @dunvel_lpsd_csd, raw{:}, 'Pair', 1);
refused('dunvel_lpsd_transfer: ''Pair'' must be two channel numbers', @dunvel_lpsd_transfer, raw{:}, 'Pair', [1 1.5]);
refused('dunvel_lpsd_csd: ''Pair'' must be two channel numbers of the file, [x y], from 1 to 1024', @dunvel_lpsd_csd, raw{:}, 'Pair', [1 1025]);
refused('dunvel_lpsd_coherence: ''Pair'' names channel 4, but the file holds 3 channels', ...
        @dunvel_lpsd_coherence, raw{:}, 'Channels', 3, 'Pair', [1 4]);
refused('dunvel_lpsd: unknown option ''Pair''', @dunvel_lpsd, raw{:}, 'Pair', [1 2]);

% Crafted files: each message names the file and the byte offset.
function format = ifelse_format(name)
  if numel(name) > 4 && strcmp(name(end-3:end), '.npy')
    format = 'npy';
  else
    format = 'int16';
  end
end
fid = fopen(by_rows, 'r');
bytes = fread(fid, Inf, 'uint8=>uint8')';
fclose(fid);
cut = fullfile(dir, 'cut.npy');
write_bytes(cut, bytes(1:5000), [], 'uint8');
bad_magic = fullfile(dir, 'magic.npy');
write_bytes(bad_magic, [bytes(1) uint8('X') bytes(3:end)], [], 'uint8');
short_raw = fullfile(dir, 'short.i16');
write_bytes(short_raw, 1:32, [], 'uint8');
missing = fullfile(dir, 'missing.npy');
for file = {cut, bad_magic, short_raw, missing}
  name = file{1};
  try
    dunvel_lpsd(name, 10, 'Format', ifelse_format(name), 'Header', 32 * strcmp(name, short_raw), 'Channels', 3);
    error('test:noRefusal', '%s accepted', name);
  catch err
    assert(strncmp(err.message, '### ', 4), err.message);
    assert(~isempty(strfind(err.message, ['''', name, ''''])), 'no file name: %s', err.message);
    if ~strcmp(name, missing)
      assert(~isempty(regexp(err.message, 'byte \d+', 'once')), 'no byte offset: %s', err.message);
    end
  end
end

% The progress line: on unless the session is quiet, written over itself,
% ending at 100%; the summary lines only with 'Verbose'.
dunvel_quiet(false);
call = 'dunvel_lpsd(interleaved, 10, raw{3:end}, ''Channels'', 3, plan{:}, ''BlockSize'', 500);';
printed = evalc(call);
assert(~isempty(regexp(printed, '^(\*\*\* read in blocks: +\d+%\r)*\*\*\* read in blocks: 100%\n$', 'once')), ...
       'progress: "%s"', printed);
percents = cellfun(@(t) str2double(t{1}), regexp(printed, '(\d+)%', 'tokens'));
assert(all(diff(percents) > 0), 'progress goes back: %s', printed);
printed = evalc('dunvel_lpsd_transfer(interleaved, 10, layout{:}, plan{:}, ''Verbose'', true);');
assert(~isempty(strfind(printed, sprintf('read in blocks: 100%%\n*** nx = %d, channels = 2, nf = ', n))), printed);
assert(~isempty(strfind(printed, '* window type: Kaiser')), printed);
assert(dunvel_quiet() == false);
dunvel_quiet(true);
assert(isempty(evalc(call)));
assert(isempty(evalc('dunvel_lpsd_csd(interleaved, 10, layout{:}, plan{:}, ''Verbose'', true);')));
assert(dunvel_quiet() == true);
dunvel_quiet(false);

confirm_recursive_rmdir(false);
rmdir(dir, 's');
