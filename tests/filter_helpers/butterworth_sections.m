% An 8th-order Butterworth low-pass at fc/fs = 5e-4 (coefficients from the
% signal package's butter): in one polynomial it is refused as unstable
% (rounding moves a pole outside the unit circle); as second-order sections
% it has DC gain 1, matches the signal package's sosfilt within rounding,
% continues across blocks bit for bit; the command dunvel_filtfilt runs it
% forward-backward section by section, and dunvel_sosfilt's zero phase runs
% the whole cascade as dunvel_sosfiltfilt.

pkg load signal
[b, a] = butter(8, 2 * 5e-4);
failed = false;
try
  dunvel_tf2filter(b, a);
catch err
  failed = true;
  assert(strcmp(err.identifier, 'dunvel:filter:unstable'), err.identifier);
end
assert(failed, 'the rounded 8th-order polynomial was accepted');

% The sections: each pair of conjugate poles with two of the zeros at -1.
[z, p, k] = butter(8, 2 * 5e-4);
assert(all(abs(z + 1) < 1e-6));
p = p(imag(p) > 0);
sos = [repmat([1 2 1], 4, 1), ones(4, 1), -2 * real(p), abs(p).^2];
chain = dunvel_sos2filters(sos, k, 1000, 'Name', 'lowpass');
assert(isequal(size(chain), [1 4]) && all([chain.ntaps] == 3));
assert(strcmp(chain(1).name, 'lowpass 1/4') && strcmp(chain(4).name, 'lowpass 4/4'));
assert(chain(1).gain == k && all([chain(2:4).gain] == 1));

% DC gain: a long step settles at 1.
step = dunvel_sosfilt(chain, ones(200000, 1));
assert(abs(step(end) - 1) < 1e-9, 'step settles at %.15g', step(end));

% Against sosfilt, with the gain in the first section's numerator.
randn('state', 7);
x = randn(100000, 1);
sos_with_gain = [sos(1, 1:3) * k, sos(1, 4:6); sos(2:end, :)];
expected = sosfilt(sos_with_gain, x);
[y, after] = dunvel_sosfilt(chain, x);
assert(max(abs(y - expected)) < 1e-10 * max(abs(expected)), 'off by %g', max(abs(y - expected)));
% A row in, a row out; the sos matrix may be given directly.
assert(isequal(dunvel_sosfilt(chain, x(1:500)'), y(1:500)'));
assert(isequal(dunvel_sosfilt(sos_with_gain, x(1:500)), dunvel_sosfilt(dunvel_sos2filters(sos_with_gain), x(1:500))));

% Blocks of any length, empty ones included, continue bit for bit.
edges = [0 1 2 3 777 777 40000 99998 100000];
c = chain;
pieces = cell(1, numel(edges) - 1);
for e = 1:numel(edges) - 1
  [pieces{e}, c] = dunvel_sosfilt(c, x(edges(e) + 1:edges(e + 1)));
end
assert(isequal(vertcat(pieces{:}), y));
assert(isequal(c, after));

% Forward-backward: per section, the command's forward pass and then its
% backward pass from the states the forward pass left; the reference is
% Octave's filter with those states turned into initial conditions by filtic.
xs = x(1:20000);
reference = xs;
for s = 1:4
  bs = [chain(s).a] * chain(s).gain;
  as = chain(s).b;
  forward = filter(bs, as, reference);
  initial = filtic(bs, as, forward(end:-1:end - 1), reference(end:-1:end - 1));
  reference = flipud(filter(bs, as, flipud(forward), initial));
end
chained = xs;
for s = 1:4
  [~, chained] = dunvel_filtfilt(chain(s), chained, numel(chained));
end
assert(max(abs(chained - reference)) < 1e-9 * max(abs(reference)), 'off by %g', max(abs(chained - reference)));
% dunvel_sosfilt's zero phase is the cascade's, as dunvel_sosfiltfilt
% (tests/filter_sections compares it with the signal package's filtfilt);
% the chain comes back as given.
[zerophase, chain_after] = dunvel_sosfilt(chain, xs, 'zerophase');
assert(isequal(zerophase, dunvel_sosfiltfilt(sos, xs, 'Gain', k)));
assert(isequal(chain_after, chain));
% Zero phase: an impulse far from both ends comes out symmetric about it.
impulse = zeros(400001, 1);
impulse(200001) = 1;
response = dunvel_sosfilt(chain, impulse, 'ZeroPhase');
[~, peak] = max(response);
assert(peak == 200001);
assert(max(abs(response - flipud(response))) < 1e-6 * max(response));

% Sections with a pole on the unit circle are refused, naming the row.
bad = [sos; 1 0 0 1 -2 1];
failed = false;
try
  dunvel_sos2filters(bad, k);
catch err
  failed = true;
  assert(strcmp(err.identifier, 'dunvel:filter:unstable'), err.identifier);
  assert(strncmp(err.message, 'dunvel_sos2filters: section 5 (row 5 of sos): the filter is unstable:', 69), err.message);
end
assert(failed);
assert(numel(dunvel_sos2filters(bad, k, 'AllowUnstable', true)) == 5);

refusals = {
  @() dunvel_sos2filters(sos(:, 1:5)),           'dunvel_sos2filters: sos must be a K-by-6 matrix of finite real numbers, one row [b0 b1 b2 a0 a1 a2] per section'
  @() dunvel_sos2filters([sos(1, 1:5) NaN]),     'dunvel_sos2filters: sos must be a K-by-6 matrix of finite real numbers, one row [b0 b1 b2 a0 a1 a2] per section'
  @() dunvel_sos2filters(sos, [1 2]),            'dunvel_sos2filters: the gain g must be a finite real number'
  @() dunvel_sos2filters([1 1 0 0 1 0]),         'dunvel_sos2filters: section 1 (row 1 of sos): the leading denominator coefficient a(1) must not be 0'
  @() dunvel_sosfilt(chain, x, 'backward'),      'dunvel_sosfilt: the direction must be ''forward'' or ''zerophase'''
  @() dunvel_sosfilt(struct([]), x),             'dunvel_sosfilt: chain must be a structure array of filters (dunvel_sos2filters) or a K-by-6 sos matrix'
  @() dunvel_sosfilt(chain, ones(3)),            'dunvel_sosfilt: x must be a real vector'
  @() dunvel_sosfilt(chain, [1 1i]),             'dunvel_sosfilt: x must be a real vector'
};
for c = 1:rows(refusals)
  failed = false;
  try
    refusals{c, 1}();
  catch err
    failed = true;
    assert(strcmp(err.message, refusals{c, 2}), 'case %d: %s', c, err.message);
  end
  assert(failed, 'case %d was accepted', c);
end
% The session's progress lines are as they were.
assert(dunvel_quiet() == false);
