function opt = lpsd_plan_defaults()
% LPSD_PLAN_DEFAULTS  The plan options and their defaults ([]: computed).
opt = struct('Window', 'Kaiser', 'PSLL', 150, 'Jdes', 1000, 'Kdes', 100, ...
             'Kmin', 2, 'fmin', [], 'fmax', []);
end
