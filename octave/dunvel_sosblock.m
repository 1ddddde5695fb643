function [y, zf] = dunvel_sosblock(sos, x, zi, varargin)
%DUNVEL_SOSBLOCK  A block through second-order sections, from a state.
%   [Y, ZF] = DUNVEL_SOSBLOCK(SOS, X) filters the vector X through the
%   second-order sections SOS (a K-by-6 matrix, one row [b0 b1 b2 a0 a1 a2]
%   per section, as TF2SOS, ZP2SOS and BUTTER(..., 'sos') give them), each
%   divided by its a0 and run in transposed direct form II, from rest, as
%   the signal package's SOSFILT(SOS, X) and scipy.signal.sosfilt do. It
%   returns Y in the shape of X and the final state ZF, a K-by-2 matrix
%   (row k: section k's two values, as scipy.signal.sosfilt's zf).
%   [Y, ZF] = DUNVEL_SOSBLOCK(SOS, X, ZI) starts from the state ZI ([] for
%   rest): passing the ZF of one block as the ZI of the next continues the
%   filtering exactly, the blocks' outputs bit for bit those of one call on
%   the whole signal.
%
%   X may be double, single or of an integer class; it is filtered as
%   doubles, and Y is double. Options (names in any case):
%     'Gain'           a factor on the first section's numerator (MATLAB's
%                      G of [SOS, G] = ZP2SOS(...)); default 1
%     'AllowUnstable'  true lets sections with a pole on or outside the
%                      unit circle through; refused otherwise, with the
%                      error 'dunvel:filter:unstable'
%
%   Example (Octave: pkg load signal):
%     [z, p, k] = butter(8, 0.125);
%     p = p(imag(p) > 0);
%     sos = [repmat([1 2 1], 4, 1), ones(4, 1), -2 * real(p), abs(p).^2];
%     x = randn(10000, 1);
%     [y1, state] = dunvel_sosblock(sos, x(1:3000), [], 'Gain', k);
%     [y2, state] = dunvel_sosblock(sos, x(3001:end), state, 'Gain', k);
%
%   See also DUNVEL_SOSFILTFILT, DUNVEL_LFILTER, DUNVEL_SOSFILT.

caller = 'dunvel_sosblock';
if nargin < 2
  raise_error('dunvel:filter:badArgument', caller, 'usage: [y, zf] = dunvel_sosblock(sos, x, zi, ...)');
end
if nargin < 3
  zi = [];
end
sos = section_matrix(caller, sos);
x = filter_samples(caller, x);
zi = filter_state(caller, zi, size(sos, 1), 2);
opt = zero_phase_options(caller, varargin, 3, 'zi', struct('Gain', 1, 'AllowUnstable', false));
[y, zf] = filter_call('sos', caller, sos, opt.Gain, x, zi, opt.AllowUnstable);
end
