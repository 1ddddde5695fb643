function opt = lpsd_file_defaults(opt)
% LPSD_FILE_DEFAULTS  The options of a spectrum of a file and their
% defaults, added to the spectrum options OPT: how its samples lie in it
% (see lpsd_file_options) and the samples read at once.
opt.Format = '';
opt.Header = 0;
opt.Channels = [];
opt.Interleaved = true;
opt.Axis = [];
opt.Count = [];
opt.BlockSize = 0;
end
