function y = dunvel_zerophase(b, a, x, varargin)
%DUNVEL_ZEROPHASE  Zero-phase filtering of a record by a transfer function (b, a).
%   Y = DUNVEL_ZEROPHASE(B, A, X) filters the vector X with B(z)/A(z) (as
%   FILTER(B, A, X) takes them, B the numerator, A the denominator, at most
%   65 coefficients each) forward and then backward in time, so that the
%   phase shifts cancel and the magnitude response is applied twice, as the
%   signal package's FILTFILT(B, A, X) does:
%     - X is extended at both ends by PADLEN samples, by default its odd
%       reflection about the end value (2*X(1) - X(PADLEN+1:-1:2) before
%       it), so that the filter meets no step at either end;
%     - the forward pass starts from the filter's steady state for the
%       first value of the extended record, the backward pass from the
%       steady state for the last value of the forward pass, so that
%       neither pass starts with a transient;
%     - the extension is cut off again.
%   Y has the shape of X. X may be double, single or of an integer class;
%   it is filtered as doubles, and Y is double. X must be longer than
%   PADLEN.
%
%   Y = DUNVEL_ZEROPHASE(..., 'Name', VALUE) takes the options (names in
%   any case):
%     'PadType'        'odd' (default), 'even' (X mirrored), 'constant' (the
%                      end value repeated) or 'none' (no extension)
%     'PadLen'         samples added at each end; default [] for
%                      3*(order + 1), order = max(numel(B), numel(A)) - 1,
%                      as scipy.signal.filtfilt (the signal package's
%                      FILTFILT adds 3*order)
%     'AllowUnstable'  true lets a denominator with a root on or outside
%                      the unit circle through; refused otherwise, with the
%                      error 'dunvel:filter:unstable'
%
%   High-order filters lose accuracy in one polynomial (see
%   DUNVEL_TF2FILTER); filter them as second-order sections with
%   DUNVEL_SOSFILTFILT.
%
%   Example (Octave: pkg load signal):
%     fs = 2000; t = (0:2000)' / fs;
%     x = sin(2*pi*5*t) + sin(2*pi*250*t);
%     [b, a] = butter(4, 0.125);
%     y = dunvel_zerophase(b, a, x);   % the 5 Hz tone, in phase
%
%   See also DUNVEL_SOSFILTFILT, DUNVEL_LFILTER, DUNVEL_FILTFILT.

caller = 'dunvel_zerophase';
if nargin < 3
  raise_error('dunvel:filter:badArgument', caller, 'usage: y = dunvel_zerophase(b, a, x, ...)');
end
b = filter_coefficients(caller, b, 'b');
a = filter_coefficients(caller, a, 'a');
x = filter_samples(caller, x);
opt = zero_phase_options(caller, varargin, 3, 'x', ...
                         struct('PadType', 'odd', 'PadLen', [], 'AllowUnstable', false));
y = filter_call('ba-zerophase', caller, b, a, x, opt.PadType, opt.PadLen, opt.AllowUnstable);
end
