function opt = lpsd_cross_defaults()
% LPSD_CROSS_DEFAULTS  The options of the spectrum functions and their
% defaults: the plan's, then the averaging and the output ones.
opt = lpsd_plan_defaults();
opt.Overlap = [];
opt.Detrend = 'mean';
opt.Confidence = 0.68;
opt.Verbose = false;
end
