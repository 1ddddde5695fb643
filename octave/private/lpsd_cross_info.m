function info = lpsd_cross_info(R, window)
% LPSD_CROSS_INFO  The per-frequency description every spectrum function
% returns: plan, segmentation, degrees of freedom and the options used, from
% the structure R of dunvel_lpsd_analysis and the window structure.
info.enbw = R.enbw;
info.r = R.r;
info.L = R.L;
info.m = R.m;
info.K = R.K;
info.shift = R.shift;
info.dof = R.dof;
info.overlap = R.overlap;
info.confidence = R.confidence;
info.fmin = R.fmin;
info.fmax = R.fmax;
info.halfwidth = R.halfwidth;
info.window = window;
info.detrend = R.detrend;
end
