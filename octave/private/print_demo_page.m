function print_demo_page(figure_handle, pngfile)
% Writes a demo's page (from demo_page) to the PNG file at 100 dots per
% inch, and closes it.
print(figure_handle, '-dpng', '-r100', pngfile);
close(figure_handle);
end
