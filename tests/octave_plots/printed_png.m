function printed_png(figure_handle)
% Prints the figure to a PNG file with print() and checks that a PNG image
% of some size was written, then closes the figure.
png = [tempname(), '.png'];
print(figure_handle, '-dpng', '-r50', png);
fid = fopen(png, 'r');
assert(fid >= 0, 'no image written');
bytes = fread(fid, Inf, 'uint8')';
fclose(fid);
delete(png);
assert(numel(bytes) > 1000 && isequal(bytes(1:8), [137 80 78 71 13 10 26 10]), ...
       'no PNG image (%d bytes)', numel(bytes));
close(figure_handle);
end
