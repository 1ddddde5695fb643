% dunvel_quiet turns the commands' progress lines off and on for the
% session; dunvel_lpsd and dunvel_lpsd_plan use it and leave the session's
% state as they found it, also when they fail.

unsetenv('DUNVEL_QUIET');
assert(dunvel_quiet() == false);
loud = evalc('w = dunvel_taperkit(''Hanning'', 16);');
assert(strcmp(loud, sprintf('* window type: Hanning\n* nfft: 16\n* got 0 from makewin()\n')), loud);

assert(dunvel_quiet(true) == false);
assert(dunvel_quiet() == true);
assert(strcmp(getenv('DUNVEL_QUIET'), '1'));
hushed = evalc('w2 = dunvel_taperkit(''Hanning'', 16);');
assert(isempty(hushed), hushed);
assert(isequal(w, w2));
flt = struct('name', 'g', 'fs', 1, 'ntaps', 1, 'a', 2, 'b', 1, 'gain', 1, 'histin', [], 'histout', []);
assert(isempty(evalc('[flt, y] = dunvel_iirfilter(flt, [1; 2], 2);')));
assert(isequal(y, [2; 4]));

assert(dunvel_quiet(false) == true);
assert(isempty(getenv('DUNVEL_QUIET')));
assert(strcmp(evalc('w3 = dunvel_taperkit(''Hanning'', 16);'), loud));

% setenv alone is the same switch; '0' and '' mean on.
setenv('DUNVEL_QUIET', '0');
assert(dunvel_quiet() == false);
assert(strcmp(evalc('w3 = dunvel_taperkit(''Hanning'', 16);'), loud));
setenv('DUNVEL_QUIET', 'yes');
assert(dunvel_quiet() == true);
assert(isempty(evalc('w3 = dunvel_taperkit(''Hanning'', 16);')));
unsetenv('DUNVEL_QUIET');

% dunvel_lpsd: quiet by default, loud with 'Verbose', and the session's
% state afterwards is what it was before, in both states.
x = randn(4096, 1);
for session_quiet = [false true]
  dunvel_quiet(session_quiet);
  printed = evalc('[Pxx, f] = dunvel_lpsd(x, 10, ''Jdes'', 20);');
  assert(isempty(printed), printed);
  assert(dunvel_quiet() == session_quiet);
  printed = evalc('[Pxx, f] = dunvel_lpsd(x, 10, ''Jdes'', 20, ''Verbose'', true);');
  assert(~isempty(strfind(printed, '*** nx = 4096, channels = 1, nf = ')), printed);
  assert(~isempty(strfind(printed, '* window type: Kaiser')), printed);
  assert(dunvel_quiet() == session_quiet);
  printed = evalc('plan = dunvel_lpsd_plan(4096, 10, ''Jdes'', 20);');
  assert(isempty(printed), printed);
  assert(dunvel_quiet() == session_quiet);
  failed = false;
  try
    dunvel_lpsd(x, 10, 'Window', 'Blackman');
  catch
    failed = true;
  end
  assert(failed);
  assert(dunvel_quiet() == session_quiet);
end
dunvel_quiet(false);

for bad = {'yes', [1 0], NaN, {}, 1i}
  failed = false;
  try
    dunvel_quiet(bad{1});
  catch err
    failed = true;
    assert(strcmp(err.identifier, 'dunvel:quiet:badArgument'), err.identifier);
  end
  assert(failed, 'dunvel_quiet took a bad argument');
end
assert(dunvel_quiet() == false);
