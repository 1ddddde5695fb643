function source = lpsd_file_options(caller, file, opt)
% LPSD_FILE_OPTIONS  Checks the options of a spectrum of a file.
%   SOURCE = lpsd_file_options(CALLER, FILE, OPT) checks the file name and
%   the options 'Format', 'Header', 'Channels', 'Interleaved', 'Axis',
%   'Count' and 'BlockSize' of OPT and returns the fields file, layout (the
%   structure dunvel_lpsd_analysis takes: Format, Header, Channels,
%   Interleaved, Axis and Count, as numbers) and block of SOURCE. A name
%   ending in .npy is read as an .npy file unless 'Format' says otherwise.
%   What the values mean for the file itself (its header, shape and size)
%   is checked by the reader, which names the file and the byte offset.
formats = {'npy', 'float64', 'float32', 'int16', 'int32'};
if ~(isrow(file) && ~isempty(file))
  lpsd_fail(caller, 'the file name must be a single row of text');
end
format = opt.Format;
if isempty(format)
  if numel(file) > 4 && strcmpi(file(end-3:end), '.npy')
    format = 'npy';
  else
    lpsd_fail(caller, ['a file needs ''Format'': ''npy'', ''float64'', ''float32'', ' ...
                       '''int16'' or ''int32''']);
  end
end
if ~(ischar(format) && isrow(format) && any(strcmpi(format, formats)))
  lpsd_fail(caller, '''Format'' must be ''npy'', ''float64'', ''float32'', ''int16'' or ''int32''');
end
format = lower(format);
npy = strcmp(format, 'npy');
whole = @(v) isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v >= 0 && v == fix(v);
if ~whole(opt.Header)
  lpsd_fail(caller, '''Header'' must be a whole number of bytes, at least 0');
end
if npy && opt.Header ~= 0
  lpsd_fail(caller, '''Header'' is read from an .npy file itself: leave it 0');
end
channels = opt.Channels;
if isempty(channels) && isnumeric(channels)
  % An .npy file says how many channels it holds; a raw file holds one
  % unless told.
  channels = double(~npy);
elseif ~(whole(channels) && channels >= 1 && channels <= 1024)
  lpsd_fail(caller, '''Channels'' must be a whole number from 1 to 1024, or [] for %s', ...
            ifelse_text(npy, 'the file''s own', '1'));
end
if ~((islogical(opt.Interleaved) || isnumeric(opt.Interleaved)) && isscalar(opt.Interleaved) ...
     && isreal(opt.Interleaved) && ~isnan(opt.Interleaved))
  lpsd_fail(caller, '''Interleaved'' must be true (frames of one sample of every channel) or false (one channel after another)');
end
axis = opt.Axis;
if isempty(axis) && isnumeric(axis)
  axis = -1;
elseif ~(isnumeric(axis) && isreal(axis) && isscalar(axis) && any(axis == [-1 0 1]))
  lpsd_fail(caller, '''Axis'' must be 0 (an .npy array of shape (N, C)), 1 or -1 (shape (C, N)), or [] for -1');
end
count = opt.Count;
if isempty(count) && isnumeric(count)
  count = -1;
elseif ~(whole(count) && count >= 1)
  lpsd_fail(caller, '''Count'' must be a whole number of samples per channel, at least 1, or [] for all');
end
if ~whole(opt.BlockSize)
  lpsd_fail(caller, '''BlockSize'' must be a whole number of samples (0 for the default)');
end
layout = struct('Format', format, 'Header', full(double(opt.Header)), ...
                'Channels', full(double(channels)), ...
                'Interleaved', double(logical(full(opt.Interleaved))), ...
                'Axis', full(double(axis)), 'Count', full(double(count)));
source = struct('file', file, 'layout', layout, 'block', full(double(opt.BlockSize)));
end

function text = ifelse_text(condition, yes, no)
if condition
  text = yes;
else
  text = no;
end
end
