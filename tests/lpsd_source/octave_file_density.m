% dunvel_lpsd over a file under Octave: an int16 file behind a header and a
% float64 .npy file, read in blocks, give the spectra of the same samples in
% memory; a missing or truncated file and a file without a format are
% refused with messages that name them.
dir = tempname();
mkdir(dir);
randn('state', 3);
n = 30011;
counts = int16(round(1000 * randn(n, 1)));

raw = fullfile(dir, 'counts.i16');
fid = fopen(raw, 'w');
fwrite(fid, uint8(1:16));
fwrite(fid, counts, 'int16', 0, 'ieee-le');
fclose(fid);

% The in-memory spectrum of the same samples with the same options.
function same_spectrum(got_pxx, got_f, got, want_pxx, want_f, want)
  assert(isequal(got_f, want_f));
  assert(isequal(got.enbw, want.enbw));
  assert(max(abs(got_pxx ./ want_pxx - 1)) < 1e-13, 'Pxx off by %g', max(abs(got_pxx ./ want_pxx - 1)));
  assert(max(abs(got.P ./ want.P - 1)) < 1e-13);
  assert(max(abs(got.lower ./ want.lower - 1)) < 1e-13);
  assert(max(abs(got.upper ./ want.upper - 1)) < 1e-13);
  assert(isequal(got.K, want.K) && isequal(got.L, want.L) && isequal(got.dof, want.dof));
  assert(isequal(got.shift, want.shift) && got.overlap == want.overlap);
  assert(isequal(sort(fieldnames(got)), sort(fieldnames(want))));
end

[pxx, f, info] = dunvel_lpsd(raw, 10.5, 'Format', 'int16', 'Header', 16, 'BlockSize', 1000, ...
                             'Jdes', 60);
[want_pxx, want_f, want] = dunvel_lpsd(double(counts), 10.5, 'Jdes', 60);
same_spectrum(pxx, f, info, want_pxx, want_f, want);
assert(strcmp(info.detrend, 'mean'));

% A .npy file, recognised by its name, with its line removed.
x = cumsum(randn(n, 1)) + 0.001 * (1:n)';
npy = fullfile(dir, 'walk.npy');
dict = sprintf('{''descr'': ''<f8'', ''fortran_order'': False, ''shape'': (%d,), }', n);
dict = [dict, repmat(' ', 1, mod(-(10 + numel(dict) + 1), 64)), char(10)];
fid = fopen(npy, 'w');
fwrite(fid, uint8([147, double('NUMPY'), 1, 0, mod(numel(dict), 256), floor(numel(dict) / 256)]));
fwrite(fid, dict, 'char');
fwrite(fid, x, 'double', 0, 'ieee-le');
fclose(fid);
[pxx, f, info] = dunvel_lpsd(npy, 2, 'Detrend', 'linear', 'Window', 'HFT90D', 'Jdes', 40, ...
                             'Confidence', 0.95);
[want_pxx, want_f, want] = dunvel_lpsd(x, 2, 'Detrend', 'linear', 'Window', 'HFT90D', 'Jdes', 40, ...
                                       'Confidence', 0.95);
same_spectrum(pxx, f, info, want_pxx, want_f, want);

function refused(expected, varargin)
  caught = false;
  try
    dunvel_lpsd(varargin{:});
  catch err
    caught = true;
    assert(~isempty(strfind(err.message, expected)), err.message);
  end
  assert(caught, 'not refused: %s', expected);
end

missing = fullfile(dir, 'missing.npy');
refused(['cannot open ''', missing, ''': No such file or directory'], missing, 1);
% The .npy file cut in its data: the message names the byte where it ends.
fid = fopen(npy, 'r');
bytes = fread(fid, Inf, 'uint8=>uint8');
fclose(fid);
cut = fullfile(dir, 'cut.npy');
fid = fopen(cut, 'w');
fwrite(fid, bytes(1:1000));
fclose(fid);
refused(['''', cut, ''' is truncated: its 30011 samples need 240216 bytes, the file ends at byte 1000'], ...
        cut, 1);
% A FIFO is refused at once: opening it must not wait for a writer.
fifo = fullfile(dir, 'pipe.npy');
assert(system(['mkfifo ''', fifo, '''']) == 0);
refused(['cannot open ''', fifo, ''': it is a FIFO (named pipe), not a regular file'], fifo, 1);
delete(fifo);
refused('a file needs ''Format''', raw, 1);
refused('''Header'' must be a whole number', raw, 1, 'Format', 'int16', 'Header', -1);

confirm_recursive_rmdir(false);
rmdir(dir, 's');
