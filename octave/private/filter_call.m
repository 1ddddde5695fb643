function varargout = filter_call(varargin)
% FILTER_CALL  Runs dunvel_filter with the arguments given.
%   [Y, ZF] = filter_call(FORM, CALLER, ...) returns what
%   dunvel_filter(FORM, CALLER, ...) returns; a refusal ends the call with
%   the command's own message and identifier (command_call).
[varargout{1:max(nargout, 1)}] = command_call('dunvel_filter', varargin{:});
end
