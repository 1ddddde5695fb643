function [R, plan, detrend_mode] = lpsd_file_estimate(caller, file, fs, opt)
% LPSD_FILE_ESTIMATE  The spectrum of a series in a file, read in blocks.
%   [R, PLAN, DETREND] = lpsd_file_estimate(CALLER, FILE, FS, OPT) checks
%   the file options (Format, Header, BlockSize) and the averaging options,
%   makes the plan for the file's length and runs dunvel_lpsd_file once. R
%   has the fields that lpsd_cross_estimate's structure has for one channel.
%   A file is analysed in consecutive segments: 'Overlap' must be 0 or []
%   (which asks for 0 here), and the per-segment detrending modes are not
%   offered.
source = lpsd_file_options(caller, file, opt);
[verbose, detrend_mode, overlap, level] = lpsd_average_options(caller, opt);
if ~(isempty(overlap) || overlap == 0)
  lpsd_fail(caller, 'a file is analysed in consecutive segments: ''Overlap'' must be 0 or []');
end
if any(strcmp(detrend_mode, {'segment-mean', 'segment-linear'}))
  lpsd_fail(caller, '''Detrend'' of a file must be ''none'', ''mean'' or ''linear''');
end

% The library reads the file in blocks, and detrends it on the way.
N = dunvel_lpsd_file(source.file, source.format, source.header);
plan = lpsd_make_plan(caller, N, fs, opt, verbose);
was_quiet = dunvel_quiet(~verbose);
restore_quiet = onCleanup(@() dunvel_quiet(was_quiet));
[R.P, R.Pxx, R.enbw, R.lower, R.upper, R.dof] = ...
    dunvel_lpsd_file(source.file, source.format, source.header, full(double(fs)), plan.f, ...
                     plan.r, plan.m, plan.L, plan.window, detrend_mode, source.block, level);
R.K = plan.K;
R.shift = plan.L;
R.overlap = 0;
R.level = level;
end
