% [Pxx, f, info] of dunvel_lpsd (one channel and three, with the complex
% cross-spectral matrix), the coherence's and the transfer function's
% outputs, saved and loaded in Octave's binary and text formats and as a
% MAT file of version 7: every variable comes back with the same fields in
% the same order, of the same class, size and complexity, with the same
% values bit for bit (NaN where NaN was).

1;  % a script that defines a function first
function same_value(a, b, where)
% Fails unless B is A: class, size, complexity, fields in order, values.
assert(strcmp(class(a), class(b)), '%s: class %s came back as %s', where, class(a), class(b));
assert(isequal(size(a), size(b)), '%s: size %s came back as %s', where, mat2str(size(a)), mat2str(size(b)));
if isstruct(a)
  assert(isequal(fieldnames(a), fieldnames(b)), '%s: the fields changed', where);
  for k = 1:numel(a)
    for name = fieldnames(a)'
      same_value(a(k).(name{1}), b(k).(name{1}), sprintf('%s(%d).%s', where, k, name{1}));
    end
  end
elseif isnumeric(a)
  assert(isreal(a) == isreal(b), '%s: the complexity changed', where);
  assert(isequaln(a, b), '%s: the values changed', where);
else
  assert(isequal(a, b), '%s: the value changed', where);
end
end

randn('state', 9);
N = 2^14;
x = randn(N, 3);
x(:, 2) = x(:, 2) + filter(0.3, [1 -0.7], x(:, 1));
r = struct();
[r.Pxx, r.f, r.info] = dunvel_lpsd(x(:, 1), 10, 'Jdes', 80);
[r.Pxx3, r.f3, r.info3] = dunvel_lpsd(x, 10, 'Jdes', 80, 'Window', 'Flattop', 'Detrend', 'linear');
[r.C, r.fc, r.cinfo] = dunvel_lpsd_coherence(x(:, 1), x(:, 2), 10, 'Jdes', 80, 'Confidence', 0.9);
[r.H, r.fh, r.tinfo] = dunvel_lpsd_transfer(x(:, 1), x(:, 2), 10, 'Jdes', 80, 'Confidence', 0.95);
assert(~isreal(r.H) && ~isreal(r.info3.Pxy) && ndims(r.info3.Pxy) == 3 && isstruct(r.info.window));
% Bounds may be NaN where there is no interval: NaN must come back as NaN.
r.tinfo.mag_lower(1:3) = NaN;
r.tinfo.phase_upper(end) = NaN;
names = fieldnames(r);
folder = tempname();
mkdir(folder);
for format = {'-binary', '-text', '-v7'}
  file = fullfile(folder, ['results', format{1}(2:end)]);
  save(format{1}, file, '-struct', 'r');
  loaded = load(file);
  assert(isequal(sort(fieldnames(loaded)), sort(names)), '%s: the variables changed', format{1});
  for k = 1:numel(names)
    same_value(r.(names{k}), loaded.(names{k}), sprintf('%s %s', format{1}, names{k}));
  end
  delete(file);
end
rmdir(folder);
