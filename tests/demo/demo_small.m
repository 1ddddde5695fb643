% The demo on 2^16 samples into a temporary folder: it meets its accuracy
% (it fails otherwise) and writes a PNG image of a sensible size.

folder = tempname();
mkdir(folder);
png = fullfile(folder, 'demo-spectrum.png');
printed = evalc('result = dunvel_demo(2^16, png);');
assert(~isempty(strfind(printed, 'sinusoid amplitude')) && ~isempty(strfind(printed, 'white-noise density')));
assert(abs(result.amplitude_error_db) < 0.01 && abs(result.density_error) < 0.05);

fid = fopen(png, 'r');
assert(fid >= 0, 'no image written');
bytes = fread(fid, Inf, 'uint8')';
fclose(fid);
assert(numel(bytes) > 10000, 'the image has only %d bytes', numel(bytes));
assert(isequal(bytes(1:8), [137 80 78 71 13 10 26 10]), 'no PNG signature');
assert(isequal(char(bytes(13:16)), 'IHDR'));
width = bytes(17:20) * 256.^(3:-1:0)';
height = bytes(21:24) * 256.^(3:-1:0)';
assert(width >= 400 && height >= 300, 'image of %d x %d pixels', width, height);
delete(png);
rmdir(folder);
