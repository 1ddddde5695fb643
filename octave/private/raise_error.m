function raise_error(id, caller, fmt, varargin)
% RAISE_ERROR  Ends the call with an error that names the public function.
%   raise_error(ID, CALLER, FMT, ...) raises the error ID with the text
%   'CALLER: ' followed by sprintf(FMT, ...).
error(id, '%s: %s', caller, sprintf(fmt, varargin{:}));
end
