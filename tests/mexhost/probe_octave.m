% The probe plug-in built against Octave's mex.h, run by Octave itself:
% results of every kind, console text, and an error that ends the command.
[d, z, s, i32, u8, b, t, st, c] = test_mexhost_probe('make');
assert(isequal(d, [1 3 5; 2 4 6]));
assert(isequal(z, [1.5, -2.5i]));
assert(isa(s, 'single') && isequal(s, single([0.25 0 -1])));
assert(isa(i32, 'int32') && isequal(i32, int32([0; -7])));
assert(isa(u8, 'uint8') && u8 == 200);
assert(islogical(b) && isequal(b, [false true]));
assert(ischar(t) && strncmp(t, 'h', 1));
assert(isstruct(st) && isequal(size(st), [1 2]) && isequal(fieldnames(st), {'a'; 'b'}));
assert(st(1).a == 10 && strcmp(st(2).a, 'x') && st(1).b == 11 && isempty(st(2).b));
assert(iscell(c) && c{1} == 3 && isempty(c{2}));

m = test_mexhost_probe('charmat');
assert(isequal(m, ['ab  '; 'abcd'; '    ']));

[status, copied] = test_mexhost_probe('getstring', 'hello', 6);
assert(status == 0 && strcmp(copied, 'hello'));
% A cut is reported in Octave too; what the buffer then holds differs
% (Octave leaves it untouched, the embedded host keeps the part that fits).
status = test_mexhost_probe('getstring', 'hello', 5);
assert(status == 1);

f = test_mexhost_probe('fields', struct('a', 1, 'b', [], 'c', 'x'));
% Octave stores an empty matrix where the embedded host leaves a field unset
assert(isequal(f, [1 1 1]));

out = evalc('test_mexhost_probe(''print'')');
assert(strcmp(out, sprintf('* line 1\n* psll: 31.5\n')), out);

failed = false;
try
  test_mexhost_probe('error');
catch err
  failed = true;
  % Octave puts the command's name in front of the text
  assert(~isempty(regexp(err.message, '### probe failed$', 'once')), err.message);
end
assert(failed);

% An array too large to create ends the command with Octave's own error, as
% the embedded host ends it with its own; the line after the creation never
% runs.
failed = false;
try
  out = evalc('test_mexhost_probe(''huge'', 2^40, 1)');
catch err
  failed = true;
  assert(~isempty(regexp(err.message, 'out of memory|failed to allocate', 'once')), err.message);
end
assert(failed);
