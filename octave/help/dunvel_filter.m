%DUNVEL_FILTER  Second-order sections, transfer functions and zero phase, in one command.
%   [Y, ZF] = DUNVEL_FILTER(FORM, CALLER, ...) filters the vector X through
%   the C++ interface's filters (include/dunvel/dunvel.hpp): dunvel::sos_filter
%   for sections, dunvel::ba_filter for a transfer function (b, a), each in
%   transposed direct form II, and dunvel::filtfilt for zero phase. It is
%   the command behind DUNVEL_SOSBLOCK, DUNVEL_LFILTER, DUNVEL_SOSFILTFILT,
%   DUNVEL_ZEROPHASE and DUNVEL_SOSFILT(..., 'zerophase'), which read the
%   name-value options and convert the samples; most users want those. The
%   filters' messages name CALLER (a function name).
%
%   Forms:
%     [Y, ZF] = DUNVEL_FILTER('sos', CALLER, SOS, G, X, ZI, ALLOW_UNSTABLE)
%         X through the K-by-6 sections SOS (rows [b0 b1 b2 a0 a1 a2]),
%         G a factor on the first section's numerator, from the state ZI
%         (a K-by-2 matrix, row k section k's two values; [] for rest); ZF
%         the K-by-2 state left, for the next block
%     [Y, ZF] = DUNVEL_FILTER('ba', CALLER, B, A, X, ZI, ALLOW_UNSTABLE)
%         X through B(z)/A(z) (at most 65 coefficients each) from the state
%         ZI (max(numel(B), numel(A)) - 1 values; [] for rest), as
%         FILTER(B, A, X, ZI); ZF the state left, a column
%     Y = DUNVEL_FILTER('sos-zerophase', CALLER, SOS, G, X, PADTYPE, PADLEN, ALLOW_UNSTABLE)
%     Y = DUNVEL_FILTER('ba-zerophase', CALLER, B, A, X, PADTYPE, PADLEN, ALLOW_UNSTABLE)
%         X forward and backward in time, as scipy.signal.sosfiltfilt and
%         filtfilt: extended at each end by PADLEN samples (-1: the
%         filter's default) as PADTYPE says ('odd', 'even', 'constant' or
%         'none'), each pass from the steady state at its first value, the
%         extension cut off; X must be longer than PADLEN
%   SOS, G, B, A and ZI are real doubles, finite; X a real double vector
%   (or empty, for the block forms), any values; Y has the shape of X.
%   ALLOW_UNSTABLE is true or false: false refuses a pole on or outside
%   the unit circle.
%
%   Errors: the command's own argument checks say '### ...'; the filters'
%   refusals name CALLER, with the identifier 'dunvel:filter:unstable' for
%   a pole on or outside the unit circle, 'dunvel:filter:outOfMemory' when
%   memory runs out, and 'dunvel:filter:badArgument' otherwise. The
%   command prints nothing.
%
%   Example:
%     [y, zf] = dunvel_filter('ba', 'me', 0.1, [1 -0.9], ones(5, 1), [], false);
%
%   See also DUNVEL_SOSBLOCK, DUNVEL_LFILTER, DUNVEL_SOSFILTFILT,
%   DUNVEL_ZEROPHASE, DUNVEL_SOSFILT.
