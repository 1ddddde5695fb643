% dunvel_filtfilt against a forward-backward pass built from Octave's own
% filter(): forward from the given histories, then backward over the reversed
% forward output from the histories the forward pass left.
a = [1 0]; b = [1 -0.5];
f0 = struct('name', 'worked', 'fs', 1, 'ntaps', 2, 'a', a, 'b', b, ...
            'gain', 1, 'histin', 0, 'histout', 0);
[f, y] = dunvel_filtfilt(f0, [1; 0; 0], 3);
assert(isequal(y, [43/32; 11/16; 3/8]));
assert(f.histin == 1 && f.histout == 43/32);

randn('seed', 3);
x = randn(5000, 1);
for ntaps = [1 3 9 40]
  [a, b] = stable_filter(ntaps, 100 + ntaps);
  gain = 1.25;
  histin = randn(1, ntaps - 1);
  histout = 0.1 * randn(1, ntaps - 1);
  f0 = struct('name', 'zero phase', 'fs', 100, 'ntaps', ntaps, 'a', a, 'b', b, ...
              'gain', gain, 'histin', histin, 'histout', histout);
  [f, y] = dunvel_filtfilt(f0, x, numel(x));

  B = gain * a;
  if ntaps > 1
    fwd = filter(B, b, x, filter_history_state(B, b, histin, histout));
    hin = x(end-ntaps+2:end).';
    hout = fwd(end-ntaps+2:end).';
    bwd = filter(B, b, flipud(fwd), filter_history_state(B, b, hin, hout));
  else
    fwd = filter(B, b, x);
    bwd = filter(B, b, flipud(fwd));
  end
  y_ref = flipud(bwd);
  rel = max(abs(y - y_ref)) / max(abs(y_ref));
  assert(rel < 1e-12, sprintf('ntaps=%d: relative deviation %g', ntaps, rel));
  % The record keeps the backward pass's histories: the first N-1 forward
  % and final outputs, in reverse time order.
  head = ntaps - 1:-1:1;
  if ntaps > 1
    assert(max(abs(f.histin - fwd(head).')) <= 1e-12 * max(abs(fwd)));
    assert(max(abs(f.histout - y(head).')) == 0);
  end
end
