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
