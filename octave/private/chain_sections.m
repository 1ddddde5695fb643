function [sos, allow_unstable, b, a] = chain_sections(caller, chain)
% CHAIN_SECTIONS  The filter of a chain of filter structures, for the
%   commands that take sections or (b, a).
%   [SOS, ALLOW_UNSTABLE] = chain_sections(CALLER, CHAIN) gives the K-by-6
%   sections of the structure array CHAIN (DUNVEL_SOS2FILTERS, or any array
%   of DUNVEL_TF2FILTER structures) when every filter has at most three
%   taps: row k is [gain*a, b] of CHAIN(k), each padded with zeros to three
%   (the structure's a is the numerator, b the denominator). When one has
%   more taps, SOS is empty and [B, A] is the whole chain as one transfer
%   function, the product of the filters' polynomials. ALLOW_UNSTABLE is
%   true: each filter of a chain was checked, or let through, when it was
%   made.
if ~(isstruct(chain) && ~isempty(chain) && all(isfield(chain, {'ntaps', 'a', 'b', 'gain'})))
  raise_error('dunvel:filter:badArgument', caller, ...
              'chain must be a structure array of filters (dunvel_sos2filters) or a K-by-6 sos matrix');
end
allow_unstable = true;
count = numel(chain);
sos = zeros(count, 6);
as_sections = true;
b = 1;
a = 1;
for k = 1:count
  numerator = double(chain(k).a(:).') * double(chain(k).gain);
  denominator = double(chain(k).b(:).');
  b = conv(b, numerator);
  a = conv(a, denominator);
  if numel(numerator) <= 3 && numel(denominator) <= 3
    sos(k, 1:numel(numerator)) = numerator;
    sos(k, 3 + (1:numel(denominator))) = denominator;
  else
    as_sections = false;
  end
end
if as_sections
  b = [];
  a = [];
else
  sos = [];
end
end
