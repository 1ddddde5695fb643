function readme_tour(document, build_dir, octave_dir)
% Runs the ```octave blocks of DOCUMENT (README.md or a page of docs/), in
% order, in one workspace, from a temporary folder holding build/ (a link
% to BUILD_DIR) and octave/ (a link to OCTAVE_DIR), so that the blocks'
% relative paths mean what they say; then checks the values the blocks'
% comments state. A block whose first line is "% needs: NAME" is skipped,
% with a note, while NAME is no function or command of the session. Ends
% Octave with status 1 on any failure.
text = fileread(document);
blocks = regexp(text, '```octave\n(.*?)```', 'tokens');
[~, page] = fileparts(document);
status = 0;
here = pwd();
work = tempname();
mkdir(work);
try
  assert(numel(blocks) >= 1, '%s has no Octave block', document);
  symlink(build_dir, fullfile(work, 'build'));
  symlink(octave_dir, fullfile(work, 'octave'));
  cd(work);
  set(0, 'defaultfigurevisible', 'off');
  run_blocks(blocks, page);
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

function run_blocks(readme_blocks__, readme_page__)
% The blocks share this workspace, as they would a user's session; the
% checks at the end read the variables the blocks' comments talk about.
for readme_block__ = 1:numel(readme_blocks__)
  readme_text__ = readme_blocks__{readme_block__}{1};
  readme_needs__ = regexp(readme_text__, '^% needs: (\w+)', 'tokens', 'once');
  if ~isempty(readme_needs__) && ~exist(readme_needs__{1})
    printf('%s Octave block %d skipped: it needs %s, which is not there yet\n', readme_page__, ...
           readme_block__, readme_needs__{1});
    continue;
  end
  try
    evalc(readme_text__);
  catch readme_error__
    error('%s Octave block %d failed: %s\n%s', readme_page__, readme_block__, ...
          readme_error__.message, readme_text__);
  end
end
switch readme_page__
  case 'README'
    assert(abs(amplitude - 0.5) < 1e-3, 'the quick start reads %.6f V for the 0.5 V line', amplitude);
    assert(numel(f) == numel(Pxx) && all(info.lower < Pxx & Pxx < info.upper));
  case 'octave'
    assert(abs(amplitude - 0.1) < 1e-4, 'the tour reads %.6f V for the 0.1 V line', amplitude);
    assert(strcmp(h.name, 'Hanning'), h.name);
    assert(isequal([y1; y2], y), 'the two blocks differ from one call');
    assert(abs(mean(low(end - 1000:end)) - mean(x(end - 200000:end))) < 1e-3, 'the low-pass output is off');
    assert(isequal(size(smooth), size(x)) && dunvel_quiet() == false);
    assert(isequal(size(info.coherence), [numel(f), 3, 3]), 'the file of three channels');
end
end
