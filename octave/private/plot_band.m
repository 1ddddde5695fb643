function band = plot_band(axes_handle, f, lower, upper, colour)
% PLOT_BAND  A translucent band of COLOUR between LOWER and UPPER over the
%   frequencies F, drawn in AXES_HANDLE: one patch whose faces are the
%   stretches where F and both bounds are finite, so that a bound that is
%   NaN leaves a gap and never an error. A band without any such stretch is
%   a patch of one NaN vertex, so that every band has its handle.
good = isfinite(f) & isfinite(lower) & isfinite(upper);
edges = diff([false; good; false]);
starts = find(edges == 1);
stops = find(edges == -1) - 1;
n = numel(f);
vertices = [f, lower; f, upper];
faces = NaN(numel(starts), 2 * max([stops - starts + 1; 0]));
for k = 1:numel(starts)
  run = (starts(k):stops(k))';
  % Along the lower bound, then back along the upper one.
  faces(k, 1:2 * numel(run)) = [run; n + flipud(run)]';
end
if isempty(starts)
  band = patch('parent', axes_handle, 'xdata', NaN, 'ydata', NaN);
else
  band = patch('parent', axes_handle, 'faces', faces, 'vertices', vertices);
end
set(band, 'facecolor', colour, 'facealpha', 0.25, 'edgecolor', 'none');
end
