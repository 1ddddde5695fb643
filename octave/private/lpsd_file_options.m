function source = lpsd_file_options(caller, file, opt)
% LPSD_FILE_OPTIONS  Checks the options of a spectrum of a file.
%   SOURCE = lpsd_file_options(CALLER, FILE, OPT) checks the file name and
%   the options 'Format', 'Header' and 'BlockSize' of OPT and returns them as
%   the fields file, format, header and block of SOURCE. A name ending in
%   .npy is read as an .npy file unless 'Format' says otherwise.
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
whole = @(v) isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v >= 0 && v == fix(v);
if ~whole(opt.Header)
  lpsd_fail(caller, '''Header'' must be a whole number of bytes, at least 0');
end
if ~whole(opt.BlockSize)
  lpsd_fail(caller, '''BlockSize'' must be a whole number of samples (0 for the default)');
end
source = struct('file', file, 'format', lower(format), 'header', full(double(opt.Header)), ...
                'block', full(double(opt.BlockSize)));
end
