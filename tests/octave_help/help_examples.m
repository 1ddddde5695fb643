% The "Example:" of every help text (the commands' in octave/help/, and
% every host-side function's in octave/) runs as it stands, each in a fresh
% workspace, in a temporary folder, with no window opening.

1;  % a script that defines a function first
function message = run_example(example_code__)
% A workspace of its own for each example; the empty text when it ran.
message = '';
try
  evalc(example_code__);
catch example_error__
  message = example_error__.message;
end
end

pkg load signal
root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
% `help` of each command (one text in octave/help/ per command) finds its
% text beside the plug-in, and the plug-in is what runs.
commands = dir(fullfile(root, 'octave', 'help', '*.m'));
assert(numel(commands) >= 4, 'only %d command help texts', numel(commands));
for k = 1:numel(commands)
  name = commands(k).name(1:end-2);
  place = which(name);
  assert(strcmp(place(end-3:end), '.mex'), '%s runs %s', name, place);
  text = evalc(sprintf('help %s', name));
  assert(~isempty(strfind(text, sprintf('%s  ', upper(name)))), 'no help for %s:\n%s', name, text);
end
assert(~isempty(strfind(evalc('help dunvel_taperkit'), '''hann''')), 'the window names are not in the help');
files = [dir(fullfile(root, 'octave', '*.m')); dir(fullfile(root, 'octave', 'help', '*.m'))];
assert(numel(files) >= 11, 'only %d help texts found', numel(files));
set(0, 'defaultfigurevisible', 'off');
here = pwd();
work = tempname();
mkdir(work);
cd(work);
dunvel_quiet(true);
failures = {};
for i = 1:numel(files)
  lines = strsplit(fileread(fullfile(files(i).folder, files(i).name)), "\n");
  start = find(~cellfun(@isempty, regexp(lines, '^%\s+Example')), 1);
  if isempty(start)
    failures{end + 1} = sprintf('%s: no example', files(i).name);
    continue;
  end
  code = {};
  for line = lines(start + 1:end)
    match = regexp(line{1}, '^%     (.*)$', 'tokens', 'once');
    if isempty(match)
      break;
    end
    code{end + 1} = match{1};
  end
  message = run_example(strjoin(code, "\n"));
  if ~isempty(message)
    failures{end + 1} = sprintf('%s: %s', files(i).name, message);
  end
end
dunvel_quiet(false);
close all;
cd(here);
confirm_recursive_rmdir(false, 'local');
rmdir(work, 's');
assert(isempty(failures), strjoin(failures, "\n"));
