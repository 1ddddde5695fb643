function labels = plot_labels(caller, labels, C)
% PLOT_LABELS  The legend's names of C channels: the option 'Labels'
%   checked (a cell of C texts, or one text for one channel), or
%   'channel 1', 'channel 2', ... when it is empty.
if isempty(labels)
  labels = arrayfun(@(k) sprintf('channel %d', k), 1:C, 'UniformOutput', false);
  return;
end
if ischar(labels) && C == 1
  labels = {labels};
end
if ~(iscellstr(labels) && numel(labels) == C)
  plot_fail(caller, '''Labels'' must be a cell of %d text(s), one per channel', C);
end
labels = reshape(labels, 1, C);
end
