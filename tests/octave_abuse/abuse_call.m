function [ok, message] = abuse_call(command, nlhs, args)
% Calls command with nlhs results (0: as a statement) and the arguments,
% its console text swallowed. ok is true when it returned, else message
% holds the error it raised.
  message = '';
  try
    if nlhs == 0
      evalc('feval(command, args{:});');
    else
      out = cell(1, nlhs);
      evalc('[out{1:nlhs}] = feval(command, args{:});');
    end
    ok = true;
  catch err
    ok = false;
    message = err.message;
  end
end
