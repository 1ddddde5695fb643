% The other names of catalogue windows, in any case, give the shapes that
% Octave and its signal package compute under those names (periodic form),
% and dunvel_lpsd takes them too. SciPy's short names (get_window) stand
% for the same shapes as the long ones beside them.

pkg load signal
dunvel_quiet(true);
N = 64;
periodic = @(fn) @(n) fn(n, 'periodic');
first = @(v, n) v(1:n);
% name, reference samples, catalogue name
cases = {
  'hann',            periodic(@hann),            'Hanning'
  'HANN',            periodic(@hann),            'Hanning'
  'han',             periodic(@hann),            'Hanning'
  'hanning',         periodic(@hann),            'Hanning'
  'Hamming',         periodic(@hamming),         'Hamming'
  'hamm',            periodic(@hamming),         'Hamming'
  'ham',             periodic(@hamming),         'Hamming'
  'rect',            @(n) rectwin(n),            'Rectangular'
  'rectwin',         @(n) rectwin(n),            'Rectangular'
  'boxcar',          @(n) boxcar(n),             'Rectangular'
  'box',             @(n) boxcar(n),             'Rectangular'
  'ones',            @(n) ones(n, 1),            'Rectangular'
  'bartlett',        @(n) first(bartlett(n + 1), n), 'Bartlett'
  'bart',            @(n) first(bartlett(n + 1), n), 'Bartlett'
  'brt',             @(n) first(bartlett(n + 1), n), 'Bartlett'
  'welchwin',        periodic(@welchwin),        'Welch'
  'blackmanharris',  periodic(@blackmanharris),  'BH92'
  'blackharr',       periodic(@blackmanharris),  'BH92'
  'bkh',             periodic(@blackmanharris),  'BH92'
  'blackmannuttall', periodic(@blackmannuttall), 'Nuttall4c'
  'nuttall',         periodic(@blackmannuttall), 'Nuttall4c'
  'nutl',            periodic(@blackmannuttall), 'Nuttall4c'
  'nut',             periodic(@blackmannuttall), 'Nuttall4c'
  'nuttallwin',      periodic(@blackmannuttall), 'Nuttall4c'
};
for c = 1:rows(cases)
  [name, reference, catalogue_name] = cases{c, :};
  w = dunvel_taperkit(name, N);
  assert(strcmp(w.name, catalogue_name), '%s gave %s', name, w.name);
  expected = reference(N)';
  assert(max(abs(w.win - expected)) < 1e-15, '%s: off by %g', name, max(abs(w.win - expected)));
end

% Octave's nuttallwin is Nuttall4b; the name follows MATLAB's (Nuttall4c).
assert(max(abs(dunvel_taperkit('Nuttall4b', N).win - nuttallwin(N, 'periodic')')) < 1e-15);

% The flat-top and Blackman windows of SciPy, MATLAB and Octave are no
% catalogue shapes, and 'flattop' in lower case is no level request.
for name = {'flattop', 'flattopwin', 'blackman', 'triang', 'kaiser'}
  failed = false;
  try
    w = dunvel_taperkit(name{1}, N);
  catch err
    failed = true;
    assert(~isempty(strfind(err.message, '### unknown window type')), err.message);
  end
  assert(failed, '%s was accepted', name{1});
end

% Wherever a name is taken: the one-call spectrum takes it as well.
x = randn(8192, 1);
[P1, f1, info1] = dunvel_lpsd(x, 10, 'Window', 'hann', 'Jdes', 30);
[P2, f2, info2] = dunvel_lpsd(x, 10, 'Window', 'Hanning', 'Jdes', 30);
assert(isequal(P1, P2) && isequal(f1, f2) && strcmp(info1.window.name, 'Hanning'));
dunvel_quiet(false);
