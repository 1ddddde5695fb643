% Under a memory limit that leaves room for one 512 MB array but not two,
% dunvel_taperkit('Rectangular', 2^26) cannot be built. It must fail five
% times in a row with the same clear message, and each failure must give
% back everything: the process's memory is back at its level after the
% first, and a small window can still be made.
function failing_call_repeated()
  w = dunvel_taperkit('Rectangular', 8);  % plug-in loaded before measuring
  messages = cell(1, 5);
  levels = zeros(5, 2);
  for k = 1:5
    messages{k} = '';
    try
      evalc('w = dunvel_taperkit(''Rectangular'', 2^26);');
    catch err
      messages{k} = err.message;
    end
    levels(k, :) = memory_kb();
  end
  printf('messages: %s\n', strjoin(messages, ' | '));
  printf('VmRSS, VmSize after each call (kB):\n');
  printf('  %d %d\n', levels.');
  assert(~isempty(messages{1}), 'the first call did not fail: the limit is too wide');
  assert(~isempty(regexp(messages{1}, '### makewin: error allocating window vector\.|out of memory', 'once')), ...
         messages{1});
  for k = 2:5
    assert(strcmp(messages{k}, messages{1}), sprintf('call %d failed differently: %s', k, messages{k}));
  end
  % 50 MB of slack for the interpreter's own bookkeeping; a held window is 512 MB.
  slack = 50 * 1024;
  assert(all(levels(2:5, 1) <= levels(1, 1) + slack), 'resident memory grows from call to call');
  assert(all(levels(2:5, 2) <= levels(1, 2) + slack), 'mapped memory grows from call to call');
  w = dunvel_taperkit('Rectangular', 1024);
  assert(w.ws == 1024);
end

function kb = memory_kb()
  status = fileread('/proc/self/status');
  rss = regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once');
  size = regexp(status, 'VmSize:\s*(\d+)', 'tokens', 'once');
  kb = [str2double(rss{1}), str2double(size{1})];
end
