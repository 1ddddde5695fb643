function request = lpsd_request(opt, overlap, detrend_mode, level)
% LPSD_REQUEST  The options structure that dunvel_lpsd_analysis takes.
%   REQUEST = lpsd_request(OPT) from the plan options of OPT
%   (Window, PSLL, Jdes, Kdes, Kmin, fmin, fmax); REQUEST =
%   lpsd_request(OPT, OVERLAP, DETREND, LEVEL) adds the checked
%   averaging options of lpsd_average_options. Every value is passed on for
%   the analysis to check, in its order and with its messages: a window
%   that is no single row of text becomes '', which the analysis refuses as
%   no window name; a value that is no finite real number becomes NaN,
%   which it refuses with that option's message; and an fmin or fmax of []
%   becomes 0, the analysis's default band edge.
window = '';
if ischar(opt.Window) && isrow(opt.Window)
  window = opt.Window;
end
request = struct('Window', window, 'PSLL', lpsd_number(opt.PSLL), ...
                 'Jdes', lpsd_number(opt.Jdes), 'Kdes', lpsd_number(opt.Kdes), ...
                 'Kmin', lpsd_number(opt.Kmin), 'fmin', band_edge(opt.fmin), ...
                 'fmax', band_edge(opt.fmax));
if nargin > 1
  if isempty(overlap)
    overlap = -1;
  end
  request.Overlap = overlap;
  request.Detrend = detrend_mode;
  request.Confidence = level;
end
end

function value = band_edge(value)
% [] asks for the default; 0, which the analysis would read so, is refused
% as every other edge that is not above 0.
if isempty(value) && isnumeric(value)
  value = 0;
else
  value = lpsd_number(value);
  if value == 0
    value = NaN;
  end
end
end
