function sos = section_matrix(caller, sos)
% SECTION_MATRIX  The K-by-6 sections of a filter function as doubles.
%   SOS = section_matrix(CALLER, SOS) checks that SOS is a K-by-6 matrix of
%   finite real numbers (K at least 1), one row [b0 b1 b2 a0 a1 a2] per
%   section, and returns it as doubles.
if ~(isnumeric(sos) && isreal(sos) && ~issparse(sos) && ismatrix(sos) && size(sos, 2) == 6 ...
     && size(sos, 1) >= 1 && all(isfinite(sos(:))))
  raise_error('dunvel:filter:badArgument', caller, ...
              'sos must be a K-by-6 matrix of finite real numbers, one row [b0 b1 b2 a0 a1 a2] per section');
end
sos = double(sos);
end
