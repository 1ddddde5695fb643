function [Pxx, f, info] = dunvel_lpsd(x, fs, varargin)
%DUNVEL_LPSD  Power spectral density on a logarithmic frequency axis (LPSD).
%   [PXX, F] = DUNVEL_LPSD(X, FS) estimates the one-sided power spectral
%   density PXX of the series X, sampled at FS, at the frequencies F of a
%   logarithmic frequency plan (see DUNVEL_LPSD_PLAN). Every frequency is
%   one DFT bin of segments of its own length L, averaged over the segments,
%   which start every D = round((1 - overlap) L) samples ('Overlap'). PXX
%   is in squared units of X per unit of FS (V^2/Hz for X in volts and FS in
%   hertz); SQRT(PXX) is the amplitude spectral density. X may be a matrix
%   of N samples of C channels, one per column: PXX is then nf-by-C.
%
%   [PXX, F, INFO] = DUNVEL_LPSD(...) also returns a structure of columns,
%   one value per frequency (nf-by-C where a value belongs to a channel):
%     P     power spectrum, squared units of X: a sinusoid of amplitude A
%           on a frequency of the plan shows P = A^2/2
%     lower, upper  the 'Confidence' interval of PXX (see Formulas)
%     enbw  equivalent noise bandwidth, units of FS (PXX = P ./ enbw)
%     r     resolution FS/L, units of FS
%     L     segment length, samples
%     m     bin number f/r
%     K     number of segments averaged, floor((N - L)/D) + 1
%     shift samples between segment starts, D
%     dof   equivalent degrees of freedom of each density, nu
%   for C > 1 channels the nf-by-C-by-C complex cross-spectral matrix Pxy
%   (Pxy(:, a, b) as DUNVEL_LPSD_CSD of channels a and b; Pxy(:, a, a) is
%   PXX(:, a)) and the coherence matrix, nf-by-C-by-C; and the scalars
%   overlap, confidence, fmin, fmax, halfwidth, window (the window
%   structure of DUNVEL_TAPERKIT) and detrend.
%
%   DUNVEL_LPSD(X, FS, 'Name', Value, ...) sets options (names in any case):
%     'Window'   'Kaiser' (default), 'Flattop' (the flat-top window of the
%                catalogue that meets PSLL) or a name of DUNVEL_TAPERKIT();
%                names in any case. Read amplitudes off INFO.P with a
%                flat-top window.
%     'PSLL'     peak side-lobe level, whole dB: 25 to 250 for 'Kaiser',
%                0 to 248 for 'Flattop'; ignored otherwise. Default 150.
%     'Jdes'     desired number of frequencies, default 1000, at most 1e7
%     'Kdes'     desired number of averages, default 100
%     'Kmin'     least number of averages, default 2
%     'fmin'     lowest frequency, default: the window's main lobe just clear
%                of zero frequency at the longest segment (N/Kmin samples)
%     'fmax'     highest frequency, at most FS/2, default: the main lobe of
%                the shortest segment just below FS/2
%     'Overlap'  fraction of a segment shared with the next, from 0 to below
%                1; default [] takes the window's recommended overlap (its
%                rov / 100: 0.5 for Hanning, about 0.7 for Kaiser 150 dB).
%                0 gives consecutive segments without overlap or gap
%     'Detrend'  'mean' (default) removes the mean of X first, 'linear' its
%                least-squares straight line, 'none' nothing;
%                'segment-mean' and 'segment-linear' remove the mean or the
%                least-squares line of every segment before it is windowed
%                (as SciPy's detrend='constant' and 'linear' do)
%     'Confidence' level of the intervals lower and upper, default 0.68
%     'Verbose'  true prints the progress lines of the commands; default false
%   The plan and its defaults are described in DUNVEL_LPSD_PLAN.
%
%   Formulas (the window w has L samples, K segments start every D):
%     Pxx = 2 mean_k |X_k|^2 / (FS sum(w.^2)), X_k the DFT bin of segment k;
%     nu = 2K / (1 + 2 sum_{j=1}^{K-1} (1 - j/K) rho(j)),
%     rho(j) = (sum_n w(n) w(n + jD))^2 / (sum_n w(n)^2)^2: overlapping
%       segments are correlated through the window itself, so they add
%       fewer degrees of freedom than 2 each (P. D. Welch, IEEE Trans. Audio
%       Electroacoust. AU-15, 70-73, 1967; D. B. Percival and A. T. Walden,
%       Spectral Analysis for Physical Applications, 1993, chapter 6, on
%       Welch's overlapped segment averaging); without overlap nu = 2K;
%     lower = nu Pxx / chi2inv((1 + c)/2, nu) and
%     upper = nu Pxx / chi2inv((1 - c)/2, nu), c the 'Confidence' level:
%       the density's chi-squared interval (Percival and Walden, chapter 6;
%       J. S. Bendat and A. G. Piersol, Random Data, 4th ed. 2010, chapter 8).
%   The cross-spectral density, coherence and transfer function are in
%   DUNVEL_LPSD_CSD, DUNVEL_LPSD_COHERENCE and DUNVEL_LPSD_TRANSFER.
%
%   DUNVEL_LPSD(FILE, FS, ...) takes the series from the file named FILE,
%   reading it in blocks and never holding it whole, so that series larger
%   than memory can be analysed: one channel or several, with every option
%   above; the results are those of the same samples in memory (an N-by-C
%   matrix of the file's C channels), INFO.Pxy and INFO.coherence included.
%   The call shows a progress line on the console ("*** read in blocks:
%   42%", written over itself and ending at 100%) unless DUNVEL_QUIET(true)
%   turned the session's lines off. Further options:
%     'Format'    'npy' (a NumPy .npy file; the default for a name ending in
%                 .npy), or raw little-endian samples: 'float64', 'float32',
%                 'int16', 'int32'
%     'Header'    bytes before the first raw sample, default 0 (an .npy
%                 file's header is read from the file)
%     'Channels'  raw: the number of channels C, default 1; .npy: the file
%                 says, and a number given must match it
%     'Interleaved'  raw: true (default) for frames of one sample of every
%                 channel, false for all of channel 1's samples, then
%                 channel 2's, ...
%     'Axis'      .npy of two dimensions: the axis of its shape along which
%                 the samples run, as NumPy counts: 0 for shape (N, C), 1 or
%                 -1 (the default, []) for shape (C, N)
%     'Count'     samples per channel to analyse, from the first; default
%                 [] for all the file holds
%     'BlockSize' samples per channel read at once, default 0 for 2^20;
%                 memory stays a few blocks whatever the file's size
%   A missing file, a header that is not what it says, or a body shorter
%   than the header or the layout promises ends the call with a message
%   "### ..." naming the file and the byte offset.
%
%   Example:
%     fs = 10;  x = randn(2^20, 1) + sin(2*pi*1.2345*(0:2^20-1)'/fs);
%     [Pxx, f, info] = dunvel_lpsd(x, fs, 'Window', 'Flattop');
%     loglog(f, sqrt(Pxx), f, sqrt(info.lower), ':', f, sqrt(info.upper), ':');
%     xlabel('frequency (Hz)'); ylabel('V/Hz^{1/2}')
%     amplitude = sqrt(2 * max(info.P))
%     % three channels of int16 counts, interleaved, after a 512-byte header
%     fid = fopen('run.i16', 'w');  fwrite(fid, zeros(1, 512, 'uint8'));
%     fwrite(fid, round(1000 * randn(3, 2^16)), 'int16', 0, 'ieee-le');  fclose(fid);
%     [Pxx, f, info] = dunvel_lpsd('run.i16', 1000, 'Format', 'int16', ...
%                                  'Header', 512, 'Channels', 3);
%     semilogx(f, info.coherence(:, 1, 2));   % channels 1 and 2
%
%   Ctrl-C stops a long call in Octave (see DUNVEL_LPSD_CORE); in MATLAB the
%   call runs to its end first.
%
%   See also DUNVEL_LPSD_PLAN, DUNVEL_LPSD_CSD, DUNVEL_LPSD_COHERENCE,
%   DUNVEL_LPSD_TRANSFER, DUNVEL_TAPERKIT, DUNVEL_LPSD_CORE, DUNVEL_LPSD_CROSS,
%   DUNVEL_LPSD_FILE, DUNVEL_PLOT_ASD.

caller = 'dunvel_lpsd';
if nargin < 2
  error('dunvel:lpsd:badArgument', ...
        '%s: usage: [Pxx, f, info] = dunvel_lpsd(x, fs, ''Name'', value, ...)', caller);
end
defaults = lpsd_cross_defaults();
from_file = ischar(x);
if from_file
  defaults = lpsd_file_defaults(defaults);
end
opt = lpsd_options(caller, varargin, defaults);

if from_file
  % Every channel of the file, read in blocks with every option of a
  % series in memory.
  source = lpsd_file_options(caller, x, opt);
  [verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt);
  request = lpsd_request(opt, overlap, detrend_mode, level);
  [R, window] = lpsd_analysis(verbose, 'file spectra', caller, source.file, source.layout, ...
                              source.block, lpsd_number(fs), request);
  C = columns(R.Pxx);
else
  if ~((isnumeric(x) || islogical(x)) && isreal(x) && ndims(x) == 2 && ~isempty(x))
    lpsd_fail(caller, 'x must be a real vector, or a matrix with one channel per column');
  end
  if ~all(isfinite(x(:)))
    lpsd_fail(caller, 'x must hold finite numbers only');
  end
  [verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt);
  request = lpsd_request(opt, overlap, detrend_mode, level);
  % A vector is one channel, in any orientation; a matrix has one per
  % column. A sparse, integer or logical series becomes plain doubles, once.
  if isvector(x)
    x = x(:);
  end
  C = columns(x);
  [R, window] = lpsd_analysis(verbose, 'spectra', caller, full(double(x)), lpsd_number(fs), ...
                              request);
end

Pxx = R.Pxx;
f = R.f;
info = lpsd_cross_info(R, window);
info.P = R.P;
info.lower = R.lower;
info.upper = R.upper;
if C > 1
  info.Pxy = R.Pxy;
  info.coherence = R.coherence;
end
% The fields in the order users met them first.
info = orderfields(info, [{'P'; 'enbw'; 'r'; 'L'; 'm'; 'K'; 'shift'; 'dof'; 'lower'; 'upper'}; ...
                          setdiff(fieldnames(info), {'P'; 'enbw'; 'r'; 'L'; 'm'; 'K'; 'shift'; ...
                                                     'dof'; 'lower'; 'upper'}, 'stable')]);
end
