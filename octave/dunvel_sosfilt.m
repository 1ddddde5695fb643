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
%   [Y, CHAIN] = DUNVEL_SOSFILT(CHAIN, X, 'zerophase') filters the whole
%   cascade forward and then backward in time as DUNVEL_SOSFILTFILT does
%   (and scipy.signal.sosfiltfilt, and the signal package's FILTFILT of the
%   same filter in one polynomial): no phase shift, the magnitude response
%   applied twice, X extended at both ends by its odd reflection (3*(2*K +
%   1) samples for K sections of two poles and two zeros each), each pass
%   started from the cascade's steady state at its first value, so that
%   neither end shows a transient. The chain's histories play no part, and
%   CHAIN is returned as given. X must be longer than the extension. A
%   chain with a filter of more than three taps runs as one transfer
%   function (the product of its filters), as DUNVEL_ZEROPHASE. (The
%   default direction is 'forward'.) DUNVEL_FILTFILT, which runs each
%   pass from the histories given, section by section, is not used here.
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
%   X may be double, single or of an integer class; it is filtered as
%   doubles, and Y is double.
%
%   See also DUNVEL_SOS2FILTERS, DUNVEL_SOSFILTFILT, DUNVEL_SOSBLOCK,
%   DUNVEL_TF2FILTER, DUNVEL_IIRFILTER, DUNVEL_FILTFILT.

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

if strcmpi(direction, 'zerophase')
  [sos, allow_unstable, b, a] = chain_sections(caller, chain);
  if isempty(sos)
    y = filter_call('ba-zerophase', caller, b, a, double(x), 'odd', -1, allow_unstable);
  else
    y = filter_call('sos-zerophase', caller, sos, 1, double(x), 'odd', -1, allow_unstable);
  end
  y = reshape(y, size(x));
  return;
end
was_quiet = dunvel_quiet(true);
restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
signal = double(x(:));
for k = 1:numel(chain)
  [chain(k), signal] = dunvel_iirfilter(chain(k), signal, numel(signal));
end
y = reshape(signal, size(x));
end
