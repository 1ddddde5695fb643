%DUNVEL_IIRFILTER  IIR filtering of one block, continued by the next call.
%   [FLT, Y] = DUNVEL_IIRFILTER(FLT, X, NDATA) filters the first NDATA
%   samples of X (a whole number from 0 to numel(X)) with the filter
%   structure FLT and returns them in the NDATA-by-1 column Y, with FLT
%   updated: pass the returned FLT with the next block and the filtering
%   continues exactly where this block ended, bit for bit as if the whole
%   signal had been filtered in one call.
%
%   The filter structure has these eight fields, read by position (the
%   names do not matter on input; the returned FLT has these names):
%     name     a text of up to 51 characters, carried along
%     fs       sampling frequency, carried along (cut to a whole number)
%     ntaps    N, the number of denominator coefficients, 1 to 40
%     a        the NUMERATOR (feed-forward) coefficients, at most N of them;
%              missing ones count as 0
%     b        the DENOMINATOR (feedback) coefficients, N of them; b(1)
%              stands for 1 whatever it holds (it is returned as 1)
%     gain     a factor on every numerator coefficient
%     histin   the numel(a)-1 input samples just before the block, oldest
%              first (only those reach the numerator)
%     histout  the N-1 output samples before the block, oldest first
%   so that y(t) = gain*(a(1)x(t) + ... + a(N)x(t-N+1))
%                  - (b(2)y(t-1) + ... + b(N)y(t-N+1)).
%
%   Note the names: here a is the numerator and b the denominator, the other
%   way round from filter(b, a, x) in MATLAB, Octave and SciPy. Make the
%   structure from MATLAB's (b, a) with DUNVEL_TF2FILTER, which also
%   normalises by the leading denominator coefficient and refuses unstable
%   filters. High-order filters are better run as second-order sections:
%   DUNVEL_SOS2FILTERS and DUNVEL_SOSFILT.
%
%   Every call prints "*** input data size: NDATA" (and, for a numerator
%   shorter than N, one "***" mark per missing coefficient); turn these
%   lines off for the session with DUNVEL_QUIET(true).
%
%   Example:
%     flt = struct('name', 'smooth', 'fs', 100, 'ntaps', 2, 'a', [0.1 0], ...
%                  'b', [1 -0.9], 'gain', 1, 'histin', 0, 'histout', 0);
%     x = randn(1000, 1);
%     [flt, y1] = dunvel_iirfilter(flt, x(1:600), 600);
%     [flt, y2] = dunvel_iirfilter(flt, x(601:end), 400);
%     % [y1; y2] equals filter(0.1, [1 -0.9], x)
%
%   See also DUNVEL_FILTFILT, DUNVEL_TF2FILTER, DUNVEL_SOSFILT, DUNVEL_QUIET.
