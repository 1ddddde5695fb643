function value = lpsd_number(value)
% LPSD_NUMBER  A number as dunvel_lpsd_analysis takes it: the plain double
% of a finite real scalar (sparse and integer ones too), else NaN, which the
% analysis refuses with the message for the value it stands for.
if isnumeric(value) && isreal(value) && isscalar(value) && isfinite(value)
  value = full(double(value));
else
  value = NaN;
end
end
