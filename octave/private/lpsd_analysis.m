function [R, window] = lpsd_analysis(verbose, varargin)
% LPSD_ANALYSIS  Runs dunvel_lpsd_analysis and completes what it returns.
%   [R, WINDOW] = lpsd_analysis(VERBOSE, FORM, CALLER, ..., REQUEST) calls
%   dunvel_lpsd_analysis(FORM, CALLER, ..., REQUEST) with its progress lines
%   and dunvel_taperkit's shown only when VERBOSE is true; raises the
%   analysis's warnings as 'dunvel:lpsd:lowFmin'; and returns as WINDOW the
%   window structure of dunvel_taperkit for the window REQUEST asked for.
%   A file read in blocks ('file spectra', 'file pair') shows its progress
%   line unless the session is quiet (dunvel_quiet), and its summary lines
%   with VERBOSE: REQUEST gets the field Verbose for the command.
%   A refusal of the command ends the call with its message as the command
%   gave it, without the prefix that the host adds to a command's errors.
form = varargin{1};
request = varargin{end};
if any(strcmp(form, {'file spectra', 'file pair'}))
  request.Verbose = double(verbose);
  R = command_call('dunvel_lpsd_analysis', varargin{1:end-1}, request);
  % dunvel_taperkit's lines below only with VERBOSE.
  was_quiet = dunvel_quiet(~verbose || dunvel_quiet());
  restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
else
  was_quiet = dunvel_quiet(~verbose);
  restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
  R = command_call('dunvel_lpsd_analysis', varargin{:});
end
for k = 1:numel(R.warnings)
  warning('dunvel:lpsd:lowFmin', '%s', R.warnings{k});
end
if strcmpi(request.Window, 'Kaiser')
  window = dunvel_taperkit('Kaiser', 64, request.PSLL);
elseif strcmpi(request.Window, 'Flattop')
  window = dunvel_taperkit('Flattop', 64, request.PSLL);
else
  window = dunvel_taperkit(request.Window, 64);
end
end
