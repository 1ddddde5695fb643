% dunvel_tf2filter: MATLAB's (b, a) into the record's numerator a and
% denominator b, normalised by a(1), padded to one length; stable filters
% only unless asked; and the structure runs in the commands as filter(b, a).

dunvel_quiet(true);
% A third-order filter given with a(1) = 2 and a shorter numerator.
b = [0.2 0.1];
a = [2 -1.2 0.5 -0.1];
flt = dunvel_tf2filter(b, a, 250.7, 'Name', 'shelf');
assert(isequal(fieldnames(flt)', {'name', 'fs', 'ntaps', 'a', 'b', 'gain', 'histin', 'histout'}));
assert(strcmp(flt.name, 'shelf') && flt.fs == 250.7 && flt.ntaps == 4 && flt.gain == 1);
assert(isequal(flt.a, [0.1 0.05 0 0]) && isequal(flt.b, [1 -0.6 0.25 -0.05]));
assert(isequal(flt.histin, [0 0 0]) && isequal(flt.histout, [0 0 0]));
x = sin(0.05 * (1:3000)') + 0.3 * cos(1.3 * (1:3000)');
[flt2, y] = dunvel_iirfilter(flt, x, numel(x));
expected = filter(b, a, x);
assert(max(abs(y - expected)) < 1e-13 * max(abs(expected)));
% Blocks continue where the last one ended, bit for bit.
[flt3, y1] = dunvel_iirfilter(flt, x(1:1234), 1234);
[flt3, y2] = dunvel_iirfilter(flt3, x(1235:end), numel(x) - 1234);
assert(isequal([y1; y2], y));
% A longer numerator than denominator: the denominator is padded instead.
flt = dunvel_tf2filter([1 2 3 4 5] / 15, [1 -0.5]);
assert(flt.ntaps == 5 && isequal(flt.b, [1 -0.5 0 0 0]));
[~, y] = dunvel_iirfilter(flt, x, numel(x));
assert(max(abs(y - filter([1 2 3 4 5] / 15, [1 -0.5], x))) < 1e-13 * max(abs(y)));
% Defaults: fs 1, name 'filter'; a pure gain.
flt = dunvel_tf2filter(3, 1.5);
assert(strcmp(flt.name, 'filter') && flt.fs == 1 && flt.ntaps == 1 && flt.a == 2 && flt.b == 1);
assert(isempty(flt.histin) && isempty(flt.histout));

% Poles on or outside the unit circle are refused unless asked for.
unstable = {
  'integrator',        1, [1 -1]
  'outside',           1, [1 -1.5]
  'oscillator',        1, [1 -2*cos(0.3) 1]
  'scaled_outside',    1, [4 -6]
};
for c = 1:rows(unstable)
  [label, bu, au] = unstable{c, :};
  failed = false;
  try
    dunvel_tf2filter(bu, au);
  catch err
    failed = true;
    assert(strcmp(err.identifier, 'dunvel:filter:unstable'), '%s: %s', label, err.identifier);
    assert(~isempty(strfind(err.message, 'dunvel_tf2filter: the filter is unstable: a pole of magnitude')), err.message);
  end
  assert(failed, '%s was accepted', label);
  flt = dunvel_tf2filter(bu, au, 'AllowUnstable', true);
  assert(isequal(flt.b, au / au(1)), label);
end

refusals = {
  {[], 1},                          'b and a must be non-empty vectors of finite real numbers'
  {1, []},                          'b and a must be non-empty vectors of finite real numbers'
  {[1 NaN], 1},                     'b and a must be non-empty vectors of finite real numbers'
  {1, [1 Inf]},                     'b and a must be non-empty vectors of finite real numbers'
  {[1 1i], 1},                      'b and a must be non-empty vectors of finite real numbers'
  {ones(2), 1},                     'b and a must be non-empty vectors of finite real numbers'
  {'ab', 1},                        'b and a must be non-empty vectors of finite real numbers'
  {1, [0 1]},                       'the leading denominator coefficient a(1) must not be 0'
  {1, [1e-300 1e10]},               'dividing by a(1) = 1e-300 leaves coefficients that are not finite'
  {ones(1, 41), 1},                 'at most 40 coefficients each (this filter has 41); use second-order sections'
  {1, 1, -1},                       'fs must be a finite real number from 0 to below 2^31'
  {1, 1, NaN},                      'fs must be a finite real number from 0 to below 2^31'
  {1, 1, 'Name'},                   'options come in name/value pairs (1 arguments after a)'
  {1, 1, 10, 'Colour', 1},          'unknown option ''Colour''; the options are Name, AllowUnstable'
  {1, 1, 'Name', repmat('x', 1, 52)}, '''Name'' must be a text of at most 51 characters'
  {1, 1, 'AllowUnstable', 'yes'},   '''AllowUnstable'' must be true or false'
};
for c = 1:rows(refusals)
  failed = false;
  try
    dunvel_tf2filter(refusals{c, 1}{:});
  catch err
    failed = true;
    assert(strcmp(err.message, ['dunvel_tf2filter: ' refusals{c, 2}]), 'case %d: %s', c, err.message);
    assert(strcmp(err.identifier, 'dunvel:filter:badArgument'), err.identifier);
  end
  assert(failed, 'case %d was accepted', c);
end
dunvel_quiet(false);
