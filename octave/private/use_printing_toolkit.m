function use_printing_toolkit()
% Chooses a graphics toolkit that can print figures: in Octave without a
% display only gnuplot prints, so it is taken when it is there (its notice
% that it is no longer maintained is turned off). MATLAB needs nothing.
if exist('OCTAVE_VERSION', 'builtin')
  if isempty(getenv('DISPLAY')) && any(strcmp(available_graphics_toolkits(), 'gnuplot'))
    warning('off', 'Octave:gnuplot-graphics');
    graphics_toolkit('gnuplot');
  end
end
end
