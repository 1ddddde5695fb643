function plot_fail(caller, fmt, varargin)
% PLOT_FAIL  Ends a plot call with an error in the commands' style.
%   plot_fail(CALLER, FMT, ...) raises the error 'dunvel:plot:badArgument'
%   with the text 'CALLER: ### ' followed by sprintf(FMT, ...) and a full
%   stop, as the commands word their refusals.
raise_error('dunvel:plot:badArgument', caller, ['### ', fmt, '.'], varargin{:});
end
