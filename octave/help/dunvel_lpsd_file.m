%DUNVEL_LPSD_FILE  Spectrum on a frequency plan of a series in a file, read in blocks.
%   N = DUNVEL_LPSD_FILE(FILE, FORMAT, HEADER) opens the file and gives its
%   number of samples, for making the plan.
%
%   [P, PXX, ENBW, LOWER, UPPER, DOF] = DUNVEL_LPSD_FILE(FILE, FORMAT, HEADER, FS, F, R, M,
%   L, WIN, DETREND, BLOCK, LEVEL) computes what DUNVEL_LPSD_CORE computes
%   for the samples of the file (consecutive segments), with
%   DETREND ('none', 'mean' or 'linear') removed first as DUNVEL_LPSD removes
%   it, reading BLOCK samples at a time (0 for 2^20) and never holding the
%   series whole: memory stays a few blocks and the plan's kernels,
%   whatever the file's size. Most users want DUNVEL_LPSD(FILE, FS,
%   'Format', FORMAT, ...), which makes the plan and reads the file the same
%   way (through DUNVEL_LPSD_ANALYSIS).
%
%   Arguments:
%     FILE    the file's name
%     FORMAT  'float64', 'float32', 'int16', 'int32' (raw little-endian
%             samples after HEADER bytes) or 'npy' (a NumPy .npy file of one
%             of those types; HEADER 0)
%     HEADER  bytes before the first sample
%     FS, F, R, M, L, WIN   as for DUNVEL_LPSD_CORE
%     DETREND 'none', 'mean' or 'linear'
%     BLOCK   samples per read, 0 for the default 2^20
%     LEVEL   confidence level of LOWER and UPPER, above 0 and below 1
%
%   LOWER and UPPER are the chi-squared interval of PXX at LEVEL with DOF =
%   2 K degrees of freedom, as DUNVEL_LPSD_CROSS gives it without overlap.
%
%   A missing, truncated or unreadable file ends the call with a message
%   naming the file and the byte offset; no result is returned.
%
%   Example:
%     fid = fopen('series.f32', 'w');  fwrite(fid, randn(2^16, 1), 'float32', 0, 'ieee-le');  fclose(fid);
%     n = dunvel_lpsd_file('series.f32', 'float32', 0)        % 65536 samples
%     [Pxx, f, info] = dunvel_lpsd('series.f32', 1, 'Format', 'float32', 'BlockSize', 2^12);
%     median(Pxx)                                              % white noise: about 2
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_CORE.
