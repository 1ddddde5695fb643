function colour = plot_colour(axes_handle, k)
% PLOT_COLOUR  The K-th colour of the axes' colour order, cycling: the
%   colour of channel K's line and band.
order = get(axes_handle, 'colororder');
colour = order(mod(k - 1, size(order, 1)) + 1, :);
end
