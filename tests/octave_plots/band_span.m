function span = band_span(band, f)
% The lowest and the highest vertex of the patch BAND at every frequency of
% F (nf-by-2), from the vertices its faces use; NaN where the band has none
% (a gap).
vertices = get(band, 'vertices');
faces = get(band, 'faces');
used = vertices(faces(~isnan(faces)), :);
span = NaN(numel(f), 2);
for i = 1:numel(f)
  y = used(used(:, 1) == f(i), 2);
  if ~isempty(y)
    span(i, :) = [min(y), max(y)];
  end
end
end
