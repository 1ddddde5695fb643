function info = lpsd_cross_info(R, plan, detrend_mode)
% LPSD_CROSS_INFO  The per-frequency description every spectrum function
% returns: plan, segmentation, degrees of freedom and the options used.
info.enbw = R.enbw;
info.r = plan.r;
info.L = plan.L;
info.m = plan.m;
info.K = R.K;
info.shift = R.shift;
info.dof = R.dof;
info.overlap = R.overlap;
info.confidence = R.level;
info.fmin = plan.fmin;
info.fmax = plan.fmax;
info.halfwidth = plan.halfwidth;
info.window = plan.window;
info.detrend = detrend_mode;
end
