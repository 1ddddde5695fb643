function lpsd_fail(caller, fmt, varargin)
% LPSD_FAIL  Ends the call with an error that names the public function.
%   lpsd_fail(CALLER, FMT, ...) raises the error 'dunvel:lpsd:badArgument'
%   with the text 'CALLER: ' followed by sprintf(FMT, ...).
raise_error('dunvel:lpsd:badArgument', caller, fmt, varargin{:});
end
