function axes_handle = plot_axes(parent)
% PLOT_AXES  The axes a plot of one axes draws in, made ready as newplot
%   does (cleared unless hold is on): PARENT, or the current figure's
%   axes when PARENT is empty.
if isempty(parent)
  axes_handle = newplot();
else
  axes_handle = newplot(parent);
end
end
