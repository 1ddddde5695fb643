function value = plot_text(caller, value, name)
% PLOT_TEXT  The value of a text option (a unit) of a plot, checked.
if ~(ischar(value) && (isempty(value) || isrow(value)))
  plot_fail(caller, '''%s'' must be a text', name);
end
end
