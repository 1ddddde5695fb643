%DUNVEL_LPSD_ANALYSIS  The LPSD analysis of the C++ interface, in one command.
%   R = DUNVEL_LPSD_ANALYSIS(FORM, CALLER, ...) runs one routine of the C++
%   analysis (include/dunvel/dunvel.hpp) and returns its results as one
%   structure. It is the command behind DUNVEL_LPSD, DUNVEL_LPSD_PLAN,
%   DUNVEL_LPSD_CSD, DUNVEL_LPSD_COHERENCE and DUNVEL_LPSD_TRANSFER, which
%   read the name-value options and shape its results; most users want
%   those. The analysis's messages name CALLER (a function name) where they
%   would name dunvel_lpsd.
%
%   Forms:
%     R = DUNVEL_LPSD_ANALYSIS('spectra', CALLER, X, FS, OPTIONS)
%         dunvel::spectra of the N-by-C matrix X (C at most 1024), one
%         channel per column, and every pair of channels
%     R = DUNVEL_LPSD_ANALYSIS('pair', CALLER, X, Y, FS, OPTIONS)
%         dunvel::cross_spectra of the vectors X (input) and Y (output)
%     R = DUNVEL_LPSD_ANALYSIS('file', CALLER, FILE, FORMAT, HEADER, BLOCK, FS, OPTIONS)
%         dunvel::spectrum of the samples of FILE read in blocks of BLOCK
%         samples (0: the default) through dunvel::file_source: FORMAT
%         'npy', 'float64', 'float32', 'int16' or 'int32', HEADER bytes
%         before the first raw sample; HEADER and BLOCK below 2^53
%     R = DUNVEL_LPSD_ANALYSIS('file spectra', CALLER, FILE, LAYOUT, BLOCK, FS, OPTIONS)
%         dunvel::spectra of every channel of FILE through
%         dunvel::file_channels, read in blocks of BLOCK samples per
%         channel (0: the default), with every option of 'spectra'
%     R = DUNVEL_LPSD_ANALYSIS('file pair', CALLER, FILE, LAYOUT, PAIR, BLOCK, FS, OPTIONS)
%         dunvel::cross_spectra of the channels PAIR = [X Y] of FILE
%         (numbered from 1), read in blocks
%     R = DUNVEL_LPSD_ANALYSIS('plan', CALLER, N, FS, OPTIONS)
%         dunvel::spectrum_plan, the frequency plan of N samples (1 to below 2^53)
%   LAYOUT is a 1-by-1 structure of how the samples lie in FILE, as
%   dunvel::file_layout takes it: Format ('npy', 'float64', 'float32',
%   'int16' or 'int32'), Header (bytes before the first raw sample),
%   Channels (raw: the number of channels, at least 1; npy: 0 for the
%   file's, else it must match), Interleaved (raw: 1 for frames of one
%   sample of every channel, 0 for one channel after another), Axis (npy:
%   the axis of the shape along which the samples run, 0, 1 or -1 for the
%   last) and Count (samples per channel, -1 for all), real doubles but
%   Format. The file forms' OPTIONS also have the field Verbose (0 or 1).
%   X and Y are real doubles, finite; FS a real double (its value is checked
%   by the analysis). OPTIONS is a 1-by-1 structure with the fields Window
%   (a name) and PSLL, Jdes, Kdes, Kmin, fmin, fmax (real doubles; 0 for
%   fmin or fmax asks for the default band edge), and but for 'plan' also
%   Overlap (a negative number for the window's recommended overlap),
%   Detrend (a mode) and Confidence, with the meanings of DUNVEL_LPSD.
%
%   R holds, as nf-by-1 columns unless said otherwise:
%     'spectra', 'file', 'file spectra'
%                 Pxx, P, lower, upper (nf-by-C), f, r, L, m, K,
%                 shift, enbw, dof, the scalars overlap, confidence, fmin,
%                 fmax, halfwidth, the texts window and detrend, for C > 1
%                 the nf-by-C-by-C arrays Pxy (complex) and coherence, and
%                 warnings
%     'pair', 'file pair'
%                 Pxx, Pyy, Pxx_lower, Pxx_upper, Pyy_lower, Pyy_upper, Pxy,
%                 coherence, H, mag, phase, mag_sigma, phase_sigma,
%                 radius, mag_lower, mag_upper, phase_lower, phase_upper
%                 (H's confidence region at the confidence level and its
%                 bounds), the scalar coverage, then what 'spectra' gives
%                 for one channel
%                 but its densities, and warnings
%     'plan'      f, r, m, L, K, fmin, fmax, halfwidth, window, warnings
%   warnings is a cell column of the analysis's warning texts (a fmin below
%   the window's main lobe), which the functions above raise as warnings
%   'dunvel:lpsd:lowFmin'.
%
%   A refused value ends the call with the analysis's message and the
%   identifier 'dunvel:lpsd:badArgument'; a call stopped by Ctrl-C with
%   'dunvel:lpsd:interrupted', one out of memory with
%   'dunvel:lpsd:outOfMemory'. A file that cannot be read as LAYOUT says (a
%   missing file, a bad header, a body shorter than it promises) is refused
%   with a message "### ..." naming the file and the byte offset. Progress
%   lines ("*** nx = ...") follow a finished call unless DUNVEL_QUIET(true)
%   turned them off; the file forms show instead a progress line while they
%   read ("*** read in blocks:  42%", written over itself and ending at
%   100%) and their summary lines only with OPTIONS.Verbose 1.
%
%   Example:
%     options = struct('Window', 'Hanning', 'PSLL', 0, 'Jdes', 50, 'Kdes', 20, ...
%                      'Kmin', 2, 'fmin', 0, 'fmax', 0, 'Overlap', -1, ...
%                      'Detrend', 'mean', 'Confidence', 0.68);
%     R = dunvel_lpsd_analysis('spectra', 'example', randn(4096, 2), 10, options);
%     loglog(R.f, R.Pxx);
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_PLAN, DUNVEL_LPSD_CSD, DUNVEL_LPSD_CROSS.
