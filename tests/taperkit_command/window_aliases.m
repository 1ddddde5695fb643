% The other names of catalogue windows, in any case, give the shapes that
% Octave and its signal package compute under those names (periodic form),
% and dunvel_lpsd takes them too. SciPy's short names (get_window) stand
% for the same shapes as the long ones beside them.

pkg load signal
dunvel_quiet(true);
N = 64;
periodic = @(fn) @(n) fn(n, 'periodic');
first = @(v, n) v(1:n);
% names, reference samples, catalogue name
cases = {
  {'hann', 'HANN', 'han', 'hanning'},              periodic(@hann),            'Hanning'
  {'Hamming', 'hamm', 'ham'},                      periodic(@hamming),         'Hamming'
  {'rect', 'rectwin'},                             @(n) rectwin(n),            'Rectangular'
  {'boxcar', 'box'},                               @(n) boxcar(n),             'Rectangular'
  {'ones'},                                        @(n) ones(n, 1),            'Rectangular'
  {'bartlett', 'bart', 'brt'},                     @(n) first(bartlett(n + 1), n), 'Bartlett'
  {'welchwin'},                                    periodic(@welchwin),        'Welch'
  {'blackmanharris', 'blackharr', 'bkh'},          periodic(@blackmanharris),  'BH92'
  {'blackmannuttall', 'nuttall', 'nutl', 'nut', 'nuttallwin'}, periodic(@blackmannuttall), 'Nuttall4c'
};
for c = 1:rows(cases)
  [names, reference, catalogue_name] = cases{c, :};
  expected = reference(N)';
  for name = names
    w = dunvel_taperkit(name{1}, N);
    assert(strcmp(w.name, catalogue_name), '%s gave %s', name{1}, w.name);
    assert(max(abs(w.win - expected)) < 1e-15, '%s: off by %g', name{1}, max(abs(w.win - expected)));
  end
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
