% The demos on 2^16 samples into a temporary folder: they meet their accuracy
% (they fail otherwise) and write PNG images of a sensible size.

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

% The transfer-function demo: the exact response within its intervals at 90 %
% of the frequencies or more (it fails otherwise), and a PNG image.
png = fullfile(folder, 'demo-transfer.png');
printed = evalc('result = dunvel_demo_transfer(2^16, png);');
assert(~isempty(strfind(printed, 'exact magnitude within its 95 % interval')));
assert(result.magnitude_within >= 0.9 && result.phase_within >= 0.9 && result.nf > 100);
fid = fopen(png, 'r');
assert(fid >= 0, 'no transfer image written');
bytes = fread(fid, Inf, 'uint8')';
fclose(fid);
assert(numel(bytes) > 10000 && isequal(bytes(1:8), [137 80 78 71 13 10 26 10]));
delete(png);
rmdir(folder);
