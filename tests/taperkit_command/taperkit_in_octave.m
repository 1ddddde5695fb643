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
