function flt = dunvel_tf2filter(b, a, varargin)
%DUNVEL_TF2FILTER  Filter structure from MATLAB's (b, a): numerator, denominator.
%   FLT = DUNVEL_TF2FILTER(B, A) makes the filter structure that
%   DUNVEL_IIRFILTER and DUNVEL_FILTFILT take from the transfer function
%   B(z)/A(z) as FILTER(B, A, X) takes it (B the numerator, A the
%   denominator, as BUTTER, CHEBY1, ELLIP and friends return them). Both are
%   divided by A(1) and padded with zeros to the same length N (1 to 40),
%   and the histories are zero, so that the first block starts at rest and
%   every later block continues exactly.
%
%   FLT = DUNVEL_TF2FILTER(B, A, FS) records the sampling frequency FS
%   (default 1; the commands carry it along as a whole number).
%   FLT = DUNVEL_TF2FILTER(..., 'Name', TEXT) names the filter (default
%   'filter', at most 51 characters).
%
%   A filter with a pole on or outside the unit circle is refused with the
%   error 'dunvel:filter:unstable': its output would grow without bound. This
%   happens to high-order filters whose coefficients were rounded into one
%   polynomial (an 8th-order Butterworth low-pass at fc/fs = 5e-4 has a
%   pole of magnitude 1.02 that way); design them as second-order sections
%   and use DUNVEL_SOS2FILTERS. DUNVEL_TF2FILTER(..., 'AllowUnstable', true)
%   makes the structure anyway.
%
%   FLT has the fields name, fs, ntaps (N), a (the NUMERATOR, B/A(1)),
%   b (the DENOMINATOR, A/A(1)), gain (1), histin and histout (N-1 zeros):
%   in the structure the letters are the other way round from FILTER(B, A).
%
%   Example:
%     [b, a] = butter(2, 0.1);            % Octave: pkg load signal
%     flt = dunvel_tf2filter(b, a, 1000, 'Name', 'lowpass');
%     [flt, y] = dunvel_iirfilter(flt, randn(500, 1), 500);
%
%   See also DUNVEL_SOS2FILTERS, DUNVEL_SOSFILT, DUNVEL_IIRFILTER.

caller = 'dunvel_tf2filter';
[fs, opt] = filter_options(caller, varargin, 2, 'a');
if ~(is_coefficients(b) && is_coefficients(a))
  raise_error('dunvel:filter:badArgument', caller, 'b and a must be non-empty vectors of finite real numbers');
end
if a(1) == 0
  raise_error('dunvel:filter:badArgument', caller, 'the leading denominator coefficient a(1) must not be 0');
end
ntaps = max(numel(b), numel(a));
if ntaps > 40
  raise_error('dunvel:filter:badArgument', caller, ...
              'at most 40 coefficients each (this filter has %d); use second-order sections', ntaps);
end

numerator = zeros(1, ntaps);
denominator = zeros(1, ntaps);
numerator(1:numel(b)) = double(b(:).') / double(a(1));
denominator(1:numel(a)) = double(a(:).') / double(a(1));
if ~all(isfinite([numerator denominator]))
  raise_error('dunvel:filter:badArgument', caller, 'dividing by a(1) = %g leaves coefficients that are not finite', a(1));
end
if ~opt.AllowUnstable && ~all_poles_inside(denominator)
  raise_error('dunvel:filter:unstable', caller, ...
              ['the filter is unstable: a pole of magnitude %.6g lies on or outside the unit ' ...
               'circle; use second-order sections (dunvel_sos2filters), or ''AllowUnstable'', true'], ...
              max(abs(roots(denominator))));
end

flt = struct('name', opt.Name, 'fs', fs, 'ntaps', ntaps, 'a', numerator, ...
             'b', denominator, 'gain', 1, 'histin', zeros(1, ntaps - 1), ...
             'histout', zeros(1, ntaps - 1));
end

function inside = all_poles_inside(a)
% The Schur-Cohn test on the monic denominator a: step it down one degree
% at a time; every pole lies strictly inside the unit circle exactly when
% every reflection coefficient (the last coefficient at each step) has a
% magnitude below 1. Unlike the magnitudes of computed roots, it decides a
% pole on the circle (a = [1 -1], [1 -2*cos(w) 1]) without a tolerance.
inside = true;
while numel(a) > 1
  k = a(end);
  if ~(abs(k) < 1)
    inside = false;
    return;
  end
  a = (a(1:end-1) - k * fliplr(a(2:end))) / (1 - k * k);
end
end

function ok = is_coefficients(v)
ok = isnumeric(v) && isreal(v) && isvector(v) && ~isempty(v) && all(isfinite(v(:)));
end
