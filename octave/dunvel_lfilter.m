function [y, zf] = dunvel_lfilter(b, a, x, zi, varargin)
%DUNVEL_LFILTER  A block through a transfer function (b, a), from a state.
%   [Y, ZF] = DUNVEL_LFILTER(B, A, X) filters the vector X with B(z)/A(z)
%   as FILTER(B, A, X) does (B the numerator, A the denominator, at most 65
%   coefficients each, divided by A(1); transposed direct form II) from
%   rest, and returns Y in the shape of X and the final state ZF, a column
%   of max(numel(B), numel(A)) - 1 values.
%   [Y, ZF] = DUNVEL_LFILTER(B, A, X, ZI) starts from the state ZI ([] for
%   rest), as FILTER(B, A, X, ZI): passing the ZF of one block as the ZI of
%   the next continues the filtering exactly, the blocks' outputs bit for
%   bit those of one call on the whole signal.
%
%   X may be double, single or of an integer class; it is filtered as
%   doubles, and Y is double. A denominator with a root on or outside the
%   unit circle is refused with the error 'dunvel:filter:unstable';
%   DUNVEL_LFILTER(..., 'AllowUnstable', true) filters with it anyway.
%
%   Example:
%     [b, a] = deal(0.1, [1 -0.9]);
%     x = randn(1000, 1);
%     [y1, z] = dunvel_lfilter(b, a, x(1:400));
%     [y2, z] = dunvel_lfilter(b, a, x(401:end), z);
%     % [y1; y2] is dunvel_lfilter(b, a, x), and filter(b, a, x) to rounding
%
%   See also DUNVEL_SOSBLOCK, DUNVEL_ZEROPHASE, DUNVEL_TF2FILTER.

caller = 'dunvel_lfilter';
if nargin < 3
  raise_error('dunvel:filter:badArgument', caller, 'usage: [y, zf] = dunvel_lfilter(b, a, x, zi, ...)');
end
if nargin < 4
  zi = [];
end
b = filter_coefficients(caller, b, 'b');
a = filter_coefficients(caller, a, 'a');
x = filter_samples(caller, x);
zi = filter_state(caller, zi, max(numel(b), numel(a)) - 1, 1);
opt = zero_phase_options(caller, varargin, 4, 'zi', struct('AllowUnstable', false));
[y, zf] = filter_call('ba', caller, b, a, x, zi, opt.AllowUnstable);
end
