function was_quiet = dunvel_quiet(quiet)
%DUNVEL_QUIET  Turns the commands' progress lines off or on for the session.
%   DUNVEL_QUIET(true) holds back the progress lines that DUNVEL_TAPERKIT,
%   DUNVEL_LPSD_CORE, DUNVEL_IIRFILTER and DUNVEL_FILTFILT print on every
%   call ("* window type: ...", "*** input data size: ..."), and the
%   progress line of a file read in blocks ("*** read in blocks: 42%"), until
%   DUNVEL_QUIET(false) turns them on again. Error messages, and the lines
%   that explain them, are always shown. The default is on.
%
%   WAS_QUIET = DUNVEL_QUIET(...) returns the state before the call, so that
%   a function can restore it; DUNVEL_QUIET() only returns the state.
%
%   The switch is the environment variable DUNVEL_QUIET, which the commands
%   read at every call: setenv('DUNVEL_QUIET', '1') has the same effect, and
%   an empty value or '0' means on. It lasts for the session of the host
%   (and the programs it starts).
%
%   Example:
%     dunvel_quiet(true);                 % no more progress lines
%     w = dunvel_taperkit('Hanning', 64);
%     was = dunvel_quiet(false);          % on again; was is true
%     % in a function: quiet until it returns, then as before
%     %   was = dunvel_quiet(true);  restore = onCleanup(@() dunvel_quiet(was));
%
%   See also DUNVEL_LPSD (option 'Verbose').

value = getenv('DUNVEL_QUIET');
was_quiet = ~(isempty(value) || strcmp(value, '0'));
if nargin < 1
  return;
end
if ~((islogical(quiet) || isnumeric(quiet)) && isscalar(quiet) && isreal(quiet) && ~isnan(quiet))
  error('dunvel:quiet:badArgument', 'dunvel_quiet: the argument must be true or false');
end
if quiet
  setenv('DUNVEL_QUIET', '1');
else
  unsetenv('DUNVEL_QUIET');
end
end
