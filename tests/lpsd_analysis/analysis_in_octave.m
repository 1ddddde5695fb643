% The spectrum functions over dunvel_lpsd_analysis in Octave: the analysis's
% warning raised by each function under its own name and identifier, the
% command's refusals passed on without the host's prefix for the command,
% and the results of the command itself as the functions shape them.

x = randn(4096, 1);
y = filter(0.3, [1 -0.6], x) + 0.1 * randn(4096, 1);

% A fmin below the main lobe: warned by the function that was called.
calls = {
  'dunvel_lpsd', @() dunvel_lpsd(x, 10, 'fmin', 1e-3, 'Jdes', 50)
  'dunvel_lpsd_csd', @() dunvel_lpsd_csd(x, y, 10, 'fmin', 1e-3, 'Jdes', 50)
  'dunvel_lpsd_transfer', @() dunvel_lpsd_transfer(x, y, 10, 'fmin', 1e-3, 'Jdes', 50)
  'dunvel_lpsd_plan', @() dunvel_lpsd_plan(4096, 10, 'fmin', 1e-3, 'Jdes', 50)
};
for k = 1:rows(calls)
  lastwarn('');
  evalc('calls{k, 2}();');
  [text, id] = lastwarn();
  assert(strcmp(id, 'dunvel:lpsd:lowFmin'), '%s: no warning', calls{k, 1});
  expected = sprintf('%s: below f = ', calls{k, 1});
  assert(strncmp(text, expected, numel(expected)), '%s warned: %s', calls{k, 1}, text);
end
lastwarn('');
dunvel_lpsd(x, 10, 'Jdes', 50);
assert(isempty(lastwarn()), 'a warning without cause: %s', lastwarn());

% Refusals: the function's own name, never the command's.
missing = [tempname() '.f64'];
rows_of = {
  {missing, 10, 'Format', 'float64'}, ['### lpsd_file_open: cannot open ''' missing ''': No such file or directory']
  {x, 10, 'Kmin', 3e9}, 'dunvel_lpsd: 4096 samples are too few for Kmin = 3000000000 segments'
  {x, 10, 'Window', 'hft95', 'PSLL', 'any'}, ''
};
for c = 1:rows(rows_of)
  try
    dunvel_lpsd(rows_of{c, 1}{:});
    assert(isempty(rows_of{c, 2}), 'row %d: accepted', c);
  catch err
    assert(strcmp(err.message, rows_of{c, 2}), 'row %d: got "%s"', c, err.message);
  end
end
try
  dunvel_lpsd_coherence(x, y, 10, 'Kdes', NaN);
  error('test:noRefusal', 'dunvel_lpsd_coherence accepted Kdes NaN');
catch err
  assert(strcmp(err.identifier, 'dunvel:lpsd:badArgument'));
  assert(strcmp(err.message, 'dunvel_lpsd_coherence: ''Kdes'' must be a finite real number of at least 1'), err.message);
end

% The command alone: its own refusals keep the host's prefix, the analysis's
% name the caller.
options = struct('Window', 'Hanning', 'PSLL', 0, 'Jdes', 50, 'Kdes', 20, 'Kmin', 2, ...
                 'fmin', 0, 'fmax', 0, 'Overlap', -1, 'Detrend', 'mean', 'Confidence', 0.68);
try
  dunvel_lpsd_analysis('spectra', 'my_function', x, 10, rmfield(options, 'Detrend'));
  error('test:noRefusal', 'options without Detrend accepted');
catch err
  assert(~isempty(strfind(err.message, '### options must have the field Detrend.')), err.message);
end
try
  dunvel_lpsd_analysis('spectra', 'my_function', x, 10, setfield(options, 'Jdes', 1));
  error('test:noRefusal', 'Jdes 1 accepted');
catch err
  assert(strcmp(err.identifier, 'dunvel:lpsd:badArgument'));
  assert(~isempty(strfind(err.message, 'my_function: ''Jdes'' must be a whole number of at least 2')), err.message);
end
dunvel_quiet(true);
R = dunvel_lpsd_analysis('spectra', 'my_function', [x y], 10, options);
dunvel_quiet(false);
[Pxx, f, info] = dunvel_lpsd([x y], 10, 'Window', 'Hanning', 'Jdes', 50, 'Kdes', 20);
assert(isequal(R.Pxx, Pxx) && isequal(R.f, f) && isequal(R.Pxy, info.Pxy) && isequal(R.lower, info.lower));
assert(strcmp(R.window, 'Hanning') && strcmp(info.window.name, 'Hanning') && iscell(R.warnings));
assert(isequal(size(R.Pxy), [numel(f) 2 2]) && iscomplex(R.Pxy));

% Several faults at once: the first in dunvel_lpsd's order of checks (the
% series, Verbose, the averaging options, fs, the plan's numbers, the band,
% the window's name, its level) is the one reported.
y = randn(1000, 1);
first_fault = {
  {[y; NaN], 10, 'Verbose', 'yes'}, 'dunvel_lpsd: x must hold finite numbers only'
  {y, 10, 'Verbose', 'yes', 'Detrend', 'quadratic'}, 'dunvel_lpsd: ''Verbose'' must be true or false'
  {y, 0, 'Detrend', 'quadratic'}, 'dunvel_lpsd: ''Detrend'' must be ''none'', ''mean'', ''linear'', ''segment-mean'' or ''segment-linear'''
  {y, 'ten', 'Jdes', 1}, 'dunvel_lpsd: fs must be a finite real number above 0'
  {y, 10, 'Window', 3, 'Jdes', 1}, 'dunvel_lpsd: ''Jdes'' must be a whole number of at least 2'
  {y, 10, 'Window', 3, 'fmin', 0}, 'dunvel_lpsd: ''fmin'' must lie above 0 and at most at fs/2 = 5 ([] for the default)'
  {y, 10, 'Window', {'Kaiser'}, 'PSLL', 20}, 'dunvel_lpsd: ''Window'' must be a window name: Kaiser, Flattop or a name of dunvel_taperkit()'
  {y, 10, 'Window', '', 'PSLL', 20}, 'dunvel_lpsd: ''Window'' must be a window name: Kaiser, Flattop or a name of dunvel_taperkit()'
  {y, 10, 'Window', 'Blackman', 'PSLL', 20}, 'dunvel_lpsd: unknown window ''Blackman''; use Kaiser, Flattop or a name of dunvel_taperkit()'
  {y(1:20), 10, 'Window', 'Kaiser', 'PSLL', 20}, 'dunvel_lpsd: ''PSLL'' of a Kaiser window must be a whole number of dB from 25 to 250'
};
for c = 1:rows(first_fault)
  try
    dunvel_lpsd(first_fault{c, 1}{:});
    error('test:noRefusal', 'row %d: accepted', c);
  catch err
    assert(strcmp(err.identifier, 'dunvel:lpsd:badArgument'), 'row %d: %s', c, err.message);
    assert(strcmp(err.message, first_fault{c, 2}), 'row %d: got "%s"', c, err.message);
  end
end
try
  dunvel_lpsd_plan(1000, 10, 'Window', 3, 'Kmin', 0.5);
  error('test:noRefusal', 'the plan accepted Kmin 0.5');
catch err
  assert(strcmp(err.message, 'dunvel_lpsd_plan: ''Kmin'' must be a whole number of at least 1'), err.message);
end
