% octave_speed.m: the LPSD plans and the IIR filter of the comparison, written
% the way an Octave user writes them without the toolkit: windows, kernels and
% segment sums vectorised (cos/sin of whole vectors, matrix-vector products on
% the reshaped segments), and the built-in filter. Prints one line per
% measurement: name, seconds per call.
%   octave_speed(kaiser_alpha)   alpha of the 200 dB Kaiser window
function octave_speed(kaiser_alpha)
  hft248d = [1, -1.985844164102, 1.791176438506, -1.282075284005, 0.667777530266, ...
             -0.240160796576, 0.056656381764, -0.008134974479, 0.00062454465, ...
             -0.000019808998, 0.000000132974];
  windows = {'Hanning', 'HFT248D', 'Kaiser200'};
  for log2_nx = [20 23]
    nx = 2^log2_nx;
    randn('seed', 1);
    x = randn(nx, 1);
    for nf = [500 2000]
      [m, L] = log_plan(nx, nf);
      % Every 4th (500) or 16th (2000) frequency, the time scaled up.
      every = nf / 125;
      pick = 1:every:nf;
      for k = 1:numel(windows)
        tic;
        P = spectrum(x, m(pick), L(pick), windows{k}, hft248d, kaiser_alpha);
        t = toc * every;
        printf('octave/nx=2^%d/nf=%d/%s %.6g\n', log2_nx, nf, windows{k}, t);
      end
    end
  end
  % The filter: 2^20 samples through the difference equation.
  for ntaps = [3 4 5 8 9 10 20 40]
    rand('seed', ntaps);
    a = 2 * rand(1, ntaps) - 1;
    b = [1, (2 * rand(1, ntaps - 1) - 1) * 0.5 / ntaps];
    xf = 2 * rand(2^20, 1) - 1;
    best = inf;
    for rep = 1:3
      tic; y = filter(0.5 * a, b, xf); best = min(best, toc);
    end
    printf('octave_filter/ntaps=%d %.6g\n', ntaps, best);
  end
end

function [m, L] = log_plan(nx, nf)
  longest = nx / 2;
  lowest = 8 / longest;
  t = (0:nf-1) / (nf - 1);
  L = longest * (30 / longest) .^ t;
  f = lowest * (0.45 / lowest) .^ t;
  m = f .* L;
end

function P = spectrum(x, m, L, window, hft248d, kaiser_alpha)
  P = zeros(numel(m), 1);
  for j = 1:numel(m)
    n = floor(L(j) + 0.5);
    z = (0:n-1)' / n;
    switch window
      case 'Hanning'
        w = 0.5 * (1 - cos(2 * pi * z));
      case 'HFT248D'
        w = cos(2 * pi * z * (0:numel(hft248d)-1)) * hft248d';
      otherwise
        u = 2 * z - 1;
        w = besseli(0, kaiser_alpha * pi * sqrt(1 - u .^ 2)) / besseli(0, kaiser_alpha * pi);
    end
    p = 2 * pi * m(j) / L(j) * (0:n-1)';
    K = floor(numel(x) / n);
    X = reshape(x(1:K*n), n, K);
    re = (cos(p) .* w)' * X;
    im = (sin(p) .* w)' * X;
    P(j) = 2 * sum(re .^ 2 + im .^ 2) / K / sum(w) ^ 2;
  end
end
