function [R, info] = lpsd_pair_call(caller, outputs, args)
% The estimates of a pair for the arguments of dunvel_lpsd_csd,
% dunvel_lpsd_coherence or dunvel_lpsd_transfer: (x, y, fs, options ...) of
% two series, or (file, fs, options ...) of two channels of a file.
if numel(args) >= 2 && ischar(args{1})
  [R, info] = lpsd_two_channels(caller, args{1}, [], args{2}, args(3:end));
else
  if numel(args) < 3
    error('dunvel:lpsd:badArgument', '%s: usage: %s = %s(x, y, fs, ''Name'', value, ...)', ...
          caller, outputs, caller);
  end
  [R, info] = lpsd_two_channels(caller, args{1}, args{2}, args{3}, args(4:end));
end
end
