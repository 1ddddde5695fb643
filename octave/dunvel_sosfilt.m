function [y, chain] = dunvel_sosfilt(chain, x, direction)
%DUNVEL_SOSFILT  A signal through a chain of filter structures, block by block.
%   [Y, CHAIN] = DUNVEL_SOSFILT(CHAIN, X) filters the vector X through every
%   filter structure of the structure array CHAIN in turn (as made by
%   DUNVEL_SOS2FILTERS, or any array of DUNVEL_TF2FILTER structures) with
%   DUNVEL_IIRFILTER, and returns Y in the shape of X and the chain with
%   every section's histories updated. Passing the returned chain with the
%   next block continues the filtering exactly: the blocks' outputs are bit
%   for bit those of one call on the whole signal.
%
%   [Y, CHAIN] = DUNVEL_SOSFILT(CHAIN, X, 'zerophase') filters X forward and
%   backward through each section in turn with DUNVEL_FILTFILT: no phase
%   shift, the magnitude response applied twice. As in DUNVEL_FILTFILT,
%   each section's backward pass starts from the state its forward pass
%   left at the end of the block. (The default direction is 'forward'.)
%   The backward pass needs the whole signal: give it in one call.
%
%   [Y, CHAIN] = DUNVEL_SOSFILT(SOS, X, ...) takes a K-by-6 matrix of
%   second-order sections directly, as DUNVEL_SOS2FILTERS(SOS) would make
%   them (unit gain).
%
%   The commands' progress lines are held back while the chain runs.
%
%   Example (Octave: pkg load signal):
%     [z, p, k] = butter(8, 2 * 5e-4);
%     p = p(imag(p) > 0);
%     sos = [repmat([1 2 1], 4, 1), ones(4, 1), -2 * real(p), abs(p).^2];
%     chain = dunvel_sos2filters(sos, k);
%     x = randn(100000, 1);
%     [y1, chain] = dunvel_sosfilt(chain, x(1:40000));
%     [y2, chain] = dunvel_sosfilt(chain, x(40001:end));
%     % [y1; y2] equals the signal package's sosfilt of x with the gain k
%     % in the first section's numerator, up to rounding
%
%   See also DUNVEL_SOS2FILTERS, DUNVEL_TF2FILTER, DUNVEL_IIRFILTER,
%   DUNVEL_FILTFILT.

caller = 'dunvel_sosfilt';
if nargin < 2
  raise_error('dunvel:filter:badArgument', caller, ...
              'usage: [y, chain] = dunvel_sosfilt(chain, x, ''forward''|''zerophase'')');
end
if nargin < 3
  direction = 'forward';
end
if ~(ischar(direction) && any(strcmpi(direction, {'forward', 'zerophase'})))
  raise_error('dunvel:filter:badArgument', caller, 'the direction must be ''forward'' or ''zerophase''');
end
if isnumeric(chain)
  chain = dunvel_sos2filters(chain);
end
if ~(isstruct(chain) && ~isempty(chain))
  raise_error('dunvel:filter:badArgument', caller, ...
              'chain must be a structure array of filters (dunvel_sos2filters) or a K-by-6 sos matrix');
end
if ~(isnumeric(x) && isreal(x) && (isvector(x) || isempty(x)))
  raise_error('dunvel:filter:badArgument', caller, 'x must be a real vector');
end

if strcmpi(direction, 'forward')
  command = @dunvel_iirfilter;
else
  command = @dunvel_filtfilt;
end
was_quiet = dunvel_quiet(true);
restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
signal = double(x(:));
for k = 1:numel(chain)
  [chain(k), signal] = command(chain(k), signal, numel(signal));
end
y = reshape(signal, size(x));
end
