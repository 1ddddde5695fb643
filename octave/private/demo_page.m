function figure_handle = demo_page()
% An off-screen figure of 11 by 12 inches, the page of a demo's three
% panels, in a graphics toolkit that can print it (see print_demo_page).
use_printing_toolkit();
figure_handle = figure('visible', 'off');
set(figure_handle, 'paperunits', 'inches', 'paperposition', [0 0 11 12]);
end
