% dunvel_lpsd and dunvel_lpsd_plan as users meet them: the help text, quiet
% calls, defaults, and every refusal with its message.

assert(~isempty(strfind(evalc('help dunvel_lpsd'), '''Detrend''')));
assert(~isempty(strfind(evalc('help dunvel_lpsd_plan'), 'fmin = h*FS/Lmax')));

x = randn(4096, 1);
printed = evalc('[Pxx, f, info] = dunvel_lpsd(x, 10);');
assert(isempty(printed), 'dunvel_lpsd printed: %s', printed);
printed = evalc('[Pxx, f, info] = dunvel_lpsd(x, 10, ''verbose'', true);');
assert(~isempty(strfind(printed, '*** nx = 4096, channels = 1, nf = ')));
assert(~isempty(strfind(printed, sprintf('*** window: Kaiser, detrend: mean, overlap %g', info.overlap))));
assert(strcmp(info.window.name, 'Kaiser') && info.window.psll == 150 && strcmp(info.detrend, 'mean'));
plan = dunvel_lpsd_plan(4096, 10);
assert(isequal(f, plan.f) && isequal(info.L, plan.L));
assert(abs(info.fmin - info.halfwidth * 10 / 2048) < 1e-15);

% Window names in any case; options in any case.
[~, ~, info] = dunvel_lpsd(x, 10, 'window', 'hft90d', 'JDES', 20);
assert(strcmp(info.window.name, 'HFT90D'));

% A fmin below the main-lobe limit is accepted with a warning.
lastwarn('');
printed = evalc('plan = dunvel_lpsd_plan(4096, 10, ''fmin'', 1e-3);');
[~, id] = lastwarn();
assert(strcmp(id, 'dunvel:lpsd:lowFmin') && plan.f(1) == 1e-3 && all(plan.K >= 2));
assert(plan.m(1) < plan.halfwidth && all(plan.m(plan.f >= plan.halfwidth * 10 / 2048) >= plan.halfwidth * (1 - 1e-12)));

% Rows: arguments of dunvel_lpsd, the message.
y = randn(1000, 1);
refusals = {
  {y}, 'dunvel_lpsd: usage: [Pxx, f, info] = dunvel_lpsd(x, fs, ''Name'', value, ...)'
  {y, 10, 'Jdes'}, 'dunvel_lpsd: options come in name/value pairs (1 arguments after fs)'
  {y, 10, 3, 4}, 'dunvel_lpsd: argument 3 must be an option name, one of Window, PSLL, Jdes, Kdes, Kmin, fmin, fmax, Overlap, Detrend, Confidence, Verbose'
  {y, 10, 'Overlapping', 0.5}, 'dunvel_lpsd: unknown option ''Overlapping''; the options are Window, PSLL, Jdes, Kdes, Kmin, fmin, fmax, Overlap, Detrend, Confidence, Verbose'
  {y, 10, 'Overlap', 50}, 'dunvel_lpsd: ''Overlap'' must be a number from 0 to below 1, or [] for the window''s recommended overlap'
  {y, 10, 'Overlap', 1}, 'dunvel_lpsd: ''Overlap'' must be a number from 0 to below 1, or [] for the window''s recommended overlap'
  {y, 10, 'Overlap', -0.1}, 'dunvel_lpsd: ''Overlap'' must be a number from 0 to below 1, or [] for the window''s recommended overlap'
  {y, 10, 'Overlap', 'half'}, 'dunvel_lpsd: ''Overlap'' must be a number from 0 to below 1, or [] for the window''s recommended overlap'
  {y, 10, 'Confidence', 95}, 'dunvel_lpsd: ''Confidence'' must be a number above 0 and below 1, e.g. 0.68 or 0.95'
  {y, 10, 'Confidence', 0}, 'dunvel_lpsd: ''Confidence'' must be a number above 0 and below 1, e.g. 0.68 or 0.95'
  {y, 10, 'Confidence', [0.5 0.9]}, 'dunvel_lpsd: ''Confidence'' must be a number above 0 and below 1, e.g. 0.68 or 0.95'
  {ones(10, 2, 2), 10}, 'dunvel_lpsd: x must be a real vector, or a matrix with one channel per column'
  {[], 10}, 'dunvel_lpsd: x must be a real vector, or a matrix with one channel per column'
  {y + 1i, 10}, 'dunvel_lpsd: x must be a real vector, or a matrix with one channel per column'
  {'abc', 10}, 'dunvel_lpsd: a file needs ''Format'': ''npy'', ''float64'', ''float32'', ''int16'' or ''int32'''
  {[y; NaN], 10}, 'dunvel_lpsd: x must hold finite numbers only'
  {y, 0}, 'dunvel_lpsd: fs must be a finite real number above 0'
  {y, [10 10]}, 'dunvel_lpsd: fs must be a finite real number above 0'
  {y, Inf}, 'dunvel_lpsd: fs must be a finite real number above 0'
  {y, 1e308}, 'dunvel_lpsd: fs = 1e+308 is outside the range 1e-100 to 1e+100 that the plan can handle'
  {y, 4.9e-324}, 'dunvel_lpsd: fs = 4.94066e-324 is outside the range 1e-100 to 1e+100 that the plan can handle'
  {y, 10, 'Verbose', NaN}, 'dunvel_lpsd: ''Verbose'' must be true or false'
  {y, 10, 'Jdes', 1e7 + 1}, 'dunvel_lpsd: ''Jdes'' = 10000001 is above the largest number of frequencies, 10000000'
  {y, 10, 'Jdes', 1e9}, 'dunvel_lpsd: ''Jdes'' = 1000000000 is above the largest number of frequencies, 10000000'
  {y, 10, 'Detrend', 'quadratic'}, 'dunvel_lpsd: ''Detrend'' must be ''none'', ''mean'', ''linear'', ''segment-mean'' or ''segment-linear'''
  {y, 10, 'Verbose', 'yes'}, 'dunvel_lpsd: ''Verbose'' must be true or false'
  {y, 10, 'Jdes', 1}, 'dunvel_lpsd: ''Jdes'' must be a whole number of at least 2'
  {y, 10, 'Jdes', 10.5}, 'dunvel_lpsd: ''Jdes'' must be a whole number of at least 2'
  {y, 10, 'Kdes', 0.5}, 'dunvel_lpsd: ''Kdes'' must be a finite real number of at least 1'
  {y, 10, 'Kmin', 0}, 'dunvel_lpsd: ''Kmin'' must be a whole number of at least 1'
  {y, 10, 'Kmin', 2000}, 'dunvel_lpsd: 1000 samples are too few for Kmin = 2000 segments'
  {y(1:20), 10}, 'dunvel_lpsd: 20 samples are too few for this window and Kmin = 2: no frequency is left'
  {y, 10, 'fmin', 0}, 'dunvel_lpsd: ''fmin'' must lie above 0 and at most at fs/2 = 5 ([] for the default)'
  {y, 10, 'fmax', 5.01}, 'dunvel_lpsd: ''fmax'' must lie above 0 and at most at fs/2 = 5 ([] for the default)'
  {y, 10, 'fmin', 2, 'fmax', 1}, 'dunvel_lpsd: fmin = 2 must lie below fmax = 1'
  {y, 10, 'Window', 'Blackman'}, 'dunvel_lpsd: unknown window ''Blackman''; use Kaiser, Flattop or a name of dunvel_taperkit()'
  {y, 10, 'Window', 3}, 'dunvel_lpsd: ''Window'' must be a window name: Kaiser, Flattop or a name of dunvel_taperkit()'
  {y, 10, 'PSLL', 20}, 'dunvel_lpsd: ''PSLL'' of a Kaiser window must be a whole number of dB from 25 to 250'
  {y, 10, 'PSLL', 99.5}, 'dunvel_lpsd: ''PSLL'' of a Kaiser window must be a whole number of dB from 25 to 250'
  {y, 10, 'Window', 'Flattop', 'PSLL', 250}, 'dunvel_lpsd: ''PSLL'' of a flat-top window must be a whole number of dB from 0 to 248'
};
for c = 1:rows(refusals)
  try
    dunvel_lpsd(refusals{c, 1}{:});
    error('test:noRefusal', 'row %d: dunvel_lpsd accepted the call', c);
  catch err
    assert(strcmp(err.identifier, 'dunvel:lpsd:badArgument'), 'row %d: %s', c, err.message);
    assert(strcmp(err.message, refusals{c, 2}), 'row %d: got "%s"', c, err.message);
  end
end

% The plan function names itself and knows only the plan options.
try
  dunvel_lpsd_plan(1000, 10, 'Detrend', 'none');
  error('test:noRefusal', 'dunvel_lpsd_plan accepted Detrend');
catch err
  assert(strcmp(err.message, ...
    'dunvel_lpsd_plan: unknown option ''Detrend''; the options are Window, PSLL, Jdes, Kdes, Kmin, fmin, fmax'));
end

% A sparse series, fs or option value is taken as the plain double it holds.
[P_plain, f_plain] = dunvel_lpsd(y, 10, 'Jdes', 40);
[P_sparse, f_sparse] = dunvel_lpsd(sparse(y), sparse(10), 'Jdes', sparse(40), 'Detrend', 'mean');
assert(isequal(P_sparse, P_plain) && isequal(f_sparse, f_plain) && ~issparse(P_sparse));
[P_none] = dunvel_lpsd(sparse(y), 10, 'Jdes', 40, 'Detrend', 'none', 'PSLL', sparse(150));
assert(isequal(P_none, dunvel_lpsd(y, 10, 'Jdes', 40, 'Detrend', 'none')));
