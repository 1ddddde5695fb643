function axes_handles = plot_parent(caller, parent, count)
% PLOT_PARENT  The axes a plot draws in: the option 'Parent', checked to
%   be COUNT axes handles (one for most plots, two for a Bode plot), or
%   empty when it is empty (the plot then takes the current figure's).
axes_handles = [];
if isempty(parent)
  return;
end
ok = isnumeric(parent) && numel(parent) == count && all(ishghandle(parent(:)));
if ok
  ok = all(strcmp(get(parent(:), 'type'), 'axes'));
end
if ~ok
  if count == 1
    plot_fail(caller, '''Parent'' must be an axes handle');
  end
  plot_fail(caller, '''Parent'' must be %d axes handles', count);
end
axes_handles = reshape(parent, 1, count);
end
