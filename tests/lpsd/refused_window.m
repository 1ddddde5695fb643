% A refusal of dunvel_lpsd_core under Octave: a window name outside the
% catalogue ends the call with its message, caught as an Octave error.
win = dunvel_taperkit('Hanning', 64);
win.name = 'kaiser';
caught = false;
try
  [P, Pxx, enbw] = dunvel_lpsd_core(randn(256, 1), 10, 1, 1, 2, 64, win);
catch err
  caught = true;
  expected = ['dunvel_lpsd_core: ### unknown window name ''kaiser'': use a name ', ...
              'of the dunvel_taperkit list, ''Kaiser'' or ''Flattop''.'];
  assert(strcmp(err.message, expected), err.message);
end
assert(caught, 'the call was not refused');
assert(~exist('P', 'var'), 'a refused call returned a result');
