function opt = lpsd_options(caller, args, opt)
% LPSD_OPTIONS  Reads name/value pairs into a structure of defaults.
%   OPT = lpsd_options(CALLER, ARGS, DEFAULTS) takes the cell ARGS of
%   name/value pairs; the field names of DEFAULTS are the known options,
%   matched without regard to case. Values are checked by the caller.
opt = read_options(caller, args, opt, 'dunvel:lpsd:badArgument', 2, 'fs');
end
