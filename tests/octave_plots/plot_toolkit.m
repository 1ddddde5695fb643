function plot_toolkit()
% The graphics toolkit that prints without a display, as the demos choose
% it: gnuplot when there is no display and it is there; figures stay off
% the screen.
if isempty(getenv('DISPLAY')) && any(strcmp(available_graphics_toolkits(), 'gnuplot'))
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
set(0, 'defaultfigurevisible', 'off');
end
