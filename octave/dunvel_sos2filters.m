function chain = dunvel_sos2filters(sos, g, varargin)
%DUNVEL_SOS2FILTERS  A chain of filter structures from second-order sections.
%   CHAIN = DUNVEL_SOS2FILTERS(SOS) makes one filter structure per row of the
%   K-by-6 matrix SOS, each row [b0 b1 b2 a0 a1 a2] the numerator and the
%   denominator of one section as TF2SOS, ZP2SOS and BUTTER(..., 'sos')
%   give them. CHAIN is a 1-by-K structure array; CHAIN(k) is the structure
%   DUNVEL_TF2FILTER makes of row k (divided by a0, three taps, zero
%   histories), and DUNVEL_SOSFILT runs a signal through all of them.
%
%   CHAIN = DUNVEL_SOS2FILTERS(SOS, G) puts the overall gain G (the second
%   result of TF2SOS and ZP2SOS; default 1) into the first section's gain.
%   CHAIN = DUNVEL_SOS2FILTERS(SOS, G, FS) records the sampling frequency.
%   DUNVEL_SOS2FILTERS(..., 'Name', TEXT) names the sections 'TEXT 1/K',
%   'TEXT 2/K', ... (default 'section'); 'AllowUnstable', true lets
%   sections with a pole on or outside the unit circle through, which are
%   refused otherwise (error 'dunvel:filter:unstable').
%
%   Example (Octave: pkg load signal), an 8th-order Butterworth low-pass at
%   fc/fs = 5e-4, its conjugate poles paired with its zeros at -1:
%     [z, p, k] = butter(8, 2 * 5e-4);
%     p = p(imag(p) > 0);
%     sos = [repmat([1 2 1], 4, 1), ones(4, 1), -2 * real(p), abs(p).^2];
%     chain = dunvel_sos2filters(sos, k, 1000, 'Name', 'lowpass');
%     [y, chain] = dunvel_sosfilt(chain, ones(200000, 1));   % settles at 1
%   (In MATLAB, [sos, g] = zp2sos(z, p, k) gives the same sections; the
%   zp2sos of Octave's signal package 1.4 splits real zeros into sections
%   with a0 = 0, which are refused.)
%
%   See also DUNVEL_SOSFILT, DUNVEL_TF2FILTER, DUNVEL_IIRFILTER.

caller = 'dunvel_sos2filters';
if nargin < 2 || isempty(g)
  g = 1;
end
[fs, opt] = filter_options(caller, varargin, 2, 'g');
if ~(isnumeric(sos) && isreal(sos) && ismatrix(sos) && size(sos, 2) == 6 && size(sos, 1) >= 1 ...
     && all(isfinite(sos(:))))
  raise_error('dunvel:filter:badArgument', caller, ...
              'sos must be a K-by-6 matrix of finite real numbers, one row [b0 b1 b2 a0 a1 a2] per section');
end
if ~(isnumeric(g) && isreal(g) && isscalar(g) && isfinite(g))
  raise_error('dunvel:filter:badArgument', caller, 'the gain g must be a finite real number');
end

sections = size(sos, 1);
for k = sections:-1:1
  name = sprintf('%s %d/%d', opt.Name, k, sections);
  try
    chain(k) = dunvel_tf2filter(sos(k, 1:3), sos(k, 4:6), fs, 'Name', name, ...
                                'AllowUnstable', opt.AllowUnstable);
  catch err
    % The section's own reason, under this function's name and the row's.
    reason = regexprep(err.message, '^dunvel_tf2filter: ', '');
    raise_error(err.identifier, caller, 'section %d (row %d of sos): %s', k, k, reason);
  end
end
chain(1).gain = double(g);
end
