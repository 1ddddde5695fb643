function readme_tour(readme, build_dir, octave_dir)
% Runs the ```octave blocks of README, in order, in one workspace, from a
% temporary folder holding build/ (a link to BUILD_DIR) and octave/ (a link
% to OCTAVE_DIR), so that the README's relative paths mean what they say;
% then checks the values the README states. Ends Octave with status 1 on
% any failure.
text = fileread(readme);
blocks = regexp(text, '```octave\n(.*?)```', 'tokens');
status = 0;
here = pwd();
work = tempname();
mkdir(work);
try
  assert(numel(blocks) >= 3, 'the README has %d Octave blocks', numel(blocks));
  symlink(build_dir, fullfile(work, 'build'));
  symlink(octave_dir, fullfile(work, 'octave'));
  cd(work);
  set(0, 'defaultfigurevisible', 'off');
  run_blocks(blocks);
catch err
  fprintf(2, 'error: %s\n', err.message);
  status = 1;
end
cd(here);
close all;
confirm_recursive_rmdir(false, 'local');
rmdir(work, 's');
exit(status);
end

function run_blocks(readme_blocks__)
% The blocks share this workspace, as they would a user's session; the
% checks at the end read the variables the README's comments talk about.
for readme_block__ = 1:numel(readme_blocks__)
  try
    evalc(readme_blocks__{readme_block__}{1});
  catch readme_error__
    error('README Octave block %d failed: %s\n%s', readme_block__, readme_error__.message, ...
          readme_blocks__{readme_block__}{1});
  end
end
assert(abs(amplitude - 0.1) < 1e-4, 'the tour reads %.6f V for the 0.1 V line', amplitude);
assert(strcmp(h.name, 'Hanning'), h.name);
assert(isequal([y1; y2], y), 'the two blocks differ from one call');
assert(abs(mean(low(end - 1000:end)) - mean(x(end - 200000:end))) < 1e-3, 'the low-pass output is off');
assert(isequal(size(smooth), size(x)) && dunvel_quiet() == false);
end
