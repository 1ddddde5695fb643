% dunvel_taperkit under Octave: the list form, a catalogue window, a Kaiser
% window for a given level and one refusal caught as an Octave error. Every
% call assigns its result: an unassigned call asks for no result and gets
% the usage error.
types = dunvel_taperkit();
assert(ischar(types));
assert(isequal(size(types), [31 11]));
assert(strcmp(types(1, :), 'Rectangular'));
assert(strcmp(types(4, :), 'Hanning    '));

console = evalc('w = dunvel_taperkit(''Hanning'', 64);');
assert(strcmp(console, sprintf('* window type: Hanning\n* nfft: 64\n* got 0 from makewin()\n')), ...
       console);
assert(isequal(fieldnames(w), {'name'; 'alpha'; 'psll'; 'rov'; 'nenbw'; 'w3db'; ...
                               'flatness'; 'ws'; 'ws2'; 'nfft'; 'win'}));
assert(strcmp(w.name, 'Hanning'));
assert(w.nfft == 64);
assert(abs(w.ws - 32) < 1e-12);
assert(abs(w.ws2 - 24) < 1e-12);
assert(isequal(size(w.win), [1 64]));
assert(max(abs(w.win - (0.5 - 0.5 * cos(2 * pi * (0:63) / 64)))) < 1e-15);

console = evalc('k = dunvel_taperkit(''Kaiser'', 256, 150);');
assert(~isempty(strfind(console, sprintf('* psll: 150\n'))), console);
assert(strcmp(k.name, 'Kaiser'));
assert(k.psll == 150);
assert(k.alpha > 0);
assert(k.win(129) == 1);

caught = false;
try
  bad = dunvel_taperkit('hanningx', 8);
catch err
  caught = true;
  assert(~isempty(strfind(err.message, '### unknown window type ''hanningx''')), err.message);
end
assert(caught, 'an unknown window type was accepted');
assert(~exist('bad', 'var'), 'a refused call returned a result');

% Names Octave hands over with a NUL character or in two rows, a level of an
% integer class, a window level beyond 32 bits: each refused with its own
% message.
two_rows = ['Han'; 'ing'];
hanning = dunvel_taperkit('Hanning', 8);
kaiser = dunvel_taperkit('Kaiser', 8);
refusals = {
  'w = dunvel_taperkit([''Hanning'' 0 ''junk''], 8);', '### the window type must not hold a NUL character.'
  'w = dunvel_taperkit(two_rows, 8);', '### the window type must be a single row of text.'
  'w = dunvel_taperkit(''Kaiser'', 8, int8(100));', '### psll must be a double, not int8.'
  '[P, Pxx, enbw] = dunvel_lpsd_core(1:8, 1, 1, 1, 1, 8, setfield(hanning, ''name'', [''Hanning'' 0]));', ...
      '### the window structure''s first field (name) must not hold a NUL character.'
  '[P, Pxx, enbw] = dunvel_lpsd_core(1:8, 1, 1, 1, 1, 8, setfield(kaiser, ''psll'', 1e10));', ...
      '### the window structure''s third field (psll) = 1e+10 is outside the 32-bit integer range.'
};
for c = 1:size(refusals, 1)
  try
    evalc(refusals{c, 1});
    error('test:noRefusal', 'row %d accepted', c);
  catch err
    assert(~isempty(strfind(err.message, refusals{c, 2})), 'row %d: %s', c, err.message);
  end
end
