function varargout = command_call(command, varargin)
% COMMAND_CALL  Runs a command and passes on what it returns.
%   [A, B, ...] = command_call(COMMAND, ARGS...) returns what COMMAND(ARGS...)
%   returns. A refusal of the command ends the call with its message and
%   identifier as the command gave them, without the prefix "COMMAND: "
%   that the host adds to a command's errors.
try
  [varargout{1:max(nargout, 1)}] = feval(command, varargin{:});
catch err
  text = err.message;
  prefix = [command, ': '];
  if strncmp(text, prefix, numel(prefix))
    text = text(numel(prefix) + 1:end);
  end
  if isempty(err.identifier)
    error('%s', text);
  end
  error(err.identifier, '%s', text);
end
end
