%DUNVEL_FILTFILT  Forward-backward (zero-phase) IIR filtering of one block.
%   [FLT, Y] = DUNVEL_FILTFILT(FLT, X, NDATA) filters the first NDATA
%   samples of X with the filter structure FLT forward in time and then the
%   result backward, so that the phase shifts cancel and the magnitude
%   response is applied twice, and returns them in the NDATA-by-1 column Y
%   with the updated FLT.
%
%   The filter structure is the one DUNVEL_IIRFILTER takes, eight fields
%   read by position:
%     name, fs  carried along (fs cut to a whole number)
%     ntaps     N, the number of denominator coefficients, 1 to 40
%     a         the NUMERATOR coefficients (at most N)
%     b         the DENOMINATOR coefficients (N; b(1) stands for 1)
%     gain      a factor on every numerator coefficient (it acts in both
%               passes)
%     histin, histout  the input and output histories
%   Here a is the numerator and b the denominator, the other way round from
%   filter(b, a, x): make the structure with DUNVEL_TF2FILTER from (b, a).
%
%   Both passes start from the histories in FLT: the forward pass from those
%   given, the backward pass from those the forward pass left (the last
%   samples of the block). Zero histories give the usual forward-backward
%   result of a block; the returned FLT holds the histories of the backward
%   pass, which ends at the block's first sample.
%
%   How it differs from the signal package's FILTFILT: that one (as
%   scipy.signal.filtfilt) extends the record at both ends by its odd
%   reflection and starts each pass from the filter's steady state at the
%   edge value, so that neither end shows a transient. Here nothing is
%   added and each pass starts from the histories: from rest (zero
%   histories), a record that does not begin and end at 0 shows the
%   filter's step response at both ends, and so does each section of a
%   cascade run through this command one after the other. For the
%   signal package's result use DUNVEL_ZEROPHASE(B, A, X) for (b, a),
%   DUNVEL_SOSFILTFILT(SOS, X) for second-order sections, or
%   DUNVEL_SOSFILT(CHAIN, X, 'zerophase') for a chain of DUNVEL_SOS2FILTERS.
%
%   The command prints nothing on success, except one "***" mark per
%   missing numerator coefficient (held back by DUNVEL_QUIET(true)).
%
%   Example:
%     flt = dunvel_tf2filter(0.1, [1 -0.9], 100);
%     x = randn(1000, 1);
%     [~, y] = dunvel_filtfilt(flt, x, numel(x));
%
%   See also DUNVEL_ZEROPHASE, DUNVEL_SOSFILTFILT, DUNVEL_IIRFILTER,
%   DUNVEL_TF2FILTER, DUNVEL_SOSFILT.
