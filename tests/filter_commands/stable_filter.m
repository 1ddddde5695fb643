function [a, b] = stable_filter(ntaps, seed)
  % A random numerator of ntaps coefficients and a denominator of ntaps
  % coefficients (b(1) = 1) whose poles lie inside radius 0.8.
  rand('seed', seed);
  a = rand(1, ntaps) - 0.5;
  npoles = ntaps - 1;
  poles = [];
  while numel(poles) + 2 <= npoles
    p = (0.3 + 0.5 * rand()) * exp(1i * pi * rand());
    poles = [poles, p, conj(p)];
  end
  if numel(poles) < npoles
    poles = [poles, 0.8 * (rand() - 0.5)];
  end
  b = real(poly(poles));
end
