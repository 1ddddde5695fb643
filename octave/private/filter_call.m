function varargout = filter_call(varargin)
% FILTER_CALL  Runs dunvel_filter with the arguments given.
%   [Y, ZF] = filter_call(FORM, CALLER, ...) returns what
%   dunvel_filter(FORM, CALLER, ...) returns. A refusal of the command ends
%   the call with its message and identifier as the command gave them,
%   without the prefix that the host adds to a command's errors.
try
  [varargout{1:max(nargout, 1)}] = dunvel_filter(varargin{:});
catch err
  text = err.message;
  prefix = 'dunvel_filter: ';
  if strncmp(text, prefix, numel(prefix))
    text = text(numel(prefix) + 1:end);
  end
  if isempty(err.identifier)
    error('%s', text);
  end
  error(err.identifier, '%s', text);
end
end
