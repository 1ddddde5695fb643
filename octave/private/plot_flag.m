function value = plot_flag(caller, value, name)
% PLOT_FLAG  The value of a true/false option of a plot, as a logical.
if ~((islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) ...
     && (value == 0 || value == 1))
  plot_fail(caller, '''%s'' must be true or false', name);
end
value = logical(value);
end
