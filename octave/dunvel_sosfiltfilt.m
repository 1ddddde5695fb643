function y = dunvel_sosfiltfilt(sos, x, varargin)
%DUNVEL_SOSFILTFILT  Zero-phase filtering of a record by second-order sections.
%   Y = DUNVEL_SOSFILTFILT(SOS, X) filters the vector X through the
%   second-order sections SOS (a K-by-6 matrix, one row [b0 b1 b2 a0 a1 a2]
%   per section, as TF2SOS, ZP2SOS and BUTTER(..., 'sos') give them; or a
%   chain of DUNVEL_SOS2FILTERS) forward and then backward in time: no phase
%   shift, the magnitude response applied twice, as scipy.signal.sosfiltfilt
%   and as the signal package's FILTFILT of the same filter in one
%   polynomial (without its loss of accuracy at high orders):
%     - X is extended at both ends by PADLEN samples, by default its odd
%       reflection about the end value;
%     - the forward pass starts from the sections' steady state for the
%       first value of the extended record, the backward pass from the
%       steady state for the last value of the forward pass;
%     - the extension is cut off again.
%   Y has the shape of X. X may be double, single or of an integer class;
%   it is filtered as doubles, and Y is double. X must be longer than
%   PADLEN.
%
%   Y = DUNVEL_SOSFILTFILT(..., 'Name', VALUE) takes the options (names in
%   any case):
%     'Gain'           a factor on the first section's numerator (MATLAB's
%                      G of [SOS, G] = ZP2SOS(...)); default 1
%     'PadType'        'odd' (default), 'even', 'constant' or 'none'
%     'PadLen'         samples added at each end; default [] for 3*(2*K + 1
%                      - the smaller of the counts of sections whose b2, and
%                      whose a2, is 0), as scipy.signal.sosfiltfilt
%     'AllowUnstable'  true lets sections with a pole on or outside the
%                      unit circle through; refused otherwise, with the
%                      error 'dunvel:filter:unstable'
%   A chain of DUNVEL_SOS2FILTERS carries its gains and its stability
%   already: for a chain, 'Gain' and 'AllowUnstable' are not taken, and the
%   chain's histories play no part.
%
%   Example (Octave: pkg load signal), the 5 Hz tone of a record at 2 kHz
%   through an 8th-order Butterworth low-pass at 125 Hz:
%     fs = 2000; t = (0:2000)' / fs;
%     x = sin(2*pi*5*t) + sin(2*pi*250*t);
%     [z, p, k] = butter(8, 0.125);
%     p = p(imag(p) > 0);
%     sos = [repmat([1 2 1], 4, 1), ones(4, 1), -2 * real(p), abs(p).^2];
%     y = dunvel_sosfiltfilt(sos, x, 'Gain', k);
%     max(abs(y - sin(2*pi*5*t)))     % about 0.01, at the ends
%
%   See also DUNVEL_ZEROPHASE, DUNVEL_SOSBLOCK, DUNVEL_SOSFILT,
%   DUNVEL_SOS2FILTERS.

caller = 'dunvel_sosfiltfilt';
if nargin < 2
  raise_error('dunvel:filter:badArgument', caller, 'usage: y = dunvel_sosfiltfilt(sos, x, ...)');
end
x = filter_samples(caller, x);
if isstruct(sos)
  opt = zero_phase_options(caller, varargin, 2, 'x', struct('PadType', 'odd', 'PadLen', []));
  [sos, allow_unstable, b, a] = chain_sections(caller, sos);
  if isempty(sos)
    y = filter_call('ba-zerophase', caller, b, a, x, opt.PadType, opt.PadLen, allow_unstable);
    return;
  end
  gain = 1;
else
  sos = section_matrix(caller, sos);
  opt = zero_phase_options(caller, varargin, 2, 'x', ...
                           struct('Gain', 1, 'PadType', 'odd', 'PadLen', [], 'AllowUnstable', false));
  gain = opt.Gain;
  allow_unstable = opt.AllowUnstable;
end
y = filter_call('sos-zerophase', caller, sos, gain, x, opt.PadType, opt.PadLen, allow_unstable);
end
