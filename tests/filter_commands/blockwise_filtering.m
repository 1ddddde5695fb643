% dunvel_iirfilter on a long signal, block by block with the returned
% structure passed back each time: exactly the one-call result, and close to
% Octave's own filter() of the same difference equation (numerator gain*a,
% denominator b) started from the same histories.
randn('seed', 7);
x = randn(20000, 1);
lengths = [0 1 2 5 0 38 39 40 1000 3 7777 0 1 5000];
for ntaps = [1 2 3 9 40]
  [a, b] = stable_filter(ntaps, ntaps);
  gain = 0.75;
  histin = randn(1, ntaps - 1);
  histout = 0.1 * randn(1, ntaps - 1);
  f0 = struct('name', 'test', 'fs', 16384, 'ntaps', ntaps, 'a', a, 'b', b, ...
              'gain', gain, 'histin', histin, 'histout', histout);

  evalc('[f_one, y_one] = dunvel_iirfilter(f0, x, numel(x));');

  f = f0;
  y = zeros(0, 1);
  done = 0;
  k = 0;
  while done < numel(x)
    k = mod(k, numel(lengths)) + 1;
    len = min(lengths(k), numel(x) - done);
    block = x(done+1:done+len);
    console = evalc('[f, out] = dunvel_iirfilter(f, block, len);');
    assert(strcmp(console, sprintf('*** input data size: %d\n', len)), console);
    assert(isequal(size(out), [len 1]));
    y = [y; out];
    done = done + len;
  end
  assert(isequal(y, y_one), sprintf('ntaps=%d: blocks differ from one call', ntaps));
  assert(isequal(f, f_one), sprintf('ntaps=%d: final structures differ', ntaps));
  assert(isequal(fieldnames(f), {'name'; 'fs'; 'ntaps'; 'a'; 'b'; 'gain'; 'histin'; 'histout'}));
  assert(f.b(1) == 1);

  if ntaps > 1
    zi = filter_history_state(gain * a, b, histin, histout);
    y_ref = filter(gain * a, b, x, zi);
  else
    y_ref = filter(gain * a, b, x);
  end
  rel = max(abs(y - y_ref)) / max(abs(y_ref));
  assert(rel < 1e-12, sprintf('ntaps=%d: relative deviation %g from filter()', ntaps, rel));
  tail = numel(x) - ntaps + 2 : numel(x);
  assert(isequal(f.histin, x(tail).'));
  assert(isequal(f.histout, y(tail).'));
end

% Errors end the command through the host (Octave prefixes the command's
% name) and leave Octave running.
try
  dunvel_iirfilter(f0, x);
  error('no error raised');
catch err
  assert(strcmp(err.message, 'dunvel_iirfilter: ### Incorrect number of input arguments'), ...
         err.message);
end
try
  [g, out] = dunvel_iirfilter(setfield(f0, 'ntaps', 41), x, 10);
  error('no error raised');
catch err
  assert(strcmp(err.message, ...
                'dunvel_iirfilter: ### filter field 3 (ntaps) must be a number from 1 to 40.'), ...
         err.message);
end

% A numerator shorter than ntaps: histin carries the na-1 most recent inputs,
% so blocks continue exactly for every na from 1 to ntaps.
x = randn(500, 1);
for na = 1:5
  f0 = struct('name', 'short', 'fs', 1, 'ntaps', 5, 'a', 0.2 * (1:na), ...
              'b', [1 -0.4 0.1 0.05 -0.02], 'gain', 1, 'histin', zeros(1, na - 1), ...
              'histout', zeros(1, 4));
  evalc('[f_one, y_one] = dunvel_iirfilter(f0, x, numel(x));');
  evalc('[f, y1] = dunvel_iirfilter(f0, x(1:2), 2);');
  evalc('[f, y2] = dunvel_iirfilter(f, x(3:end), numel(x) - 2);');
  assert(isequal([y1; y2], y_one), sprintf('na=%d: blocks differ from one call', na));
  assert(isequal(f.histin, x(end - na + 2:end).'), sprintf('na=%d: histin', na));
end
evalc('[f, y1] = dunvel_iirfilter(struct(''name'', ''t'', ''fs'', 1, ''ntaps'', 3, ''a'', [1 1], ''b'', [1 0 0], ''gain'', 1, ''histin'', 0, ''histout'', [0 0]), (1:3).'', 3);');
evalc('[f, y2] = dunvel_iirfilter(f, (4:6).'', 3);');
assert(isequal([y1; y2], [1; 3; 5; 7; 9; 11]));
