function v = abuse_value(depth)
% A random value of any class and shape: numbers with NaN, Inf, huge and
% negative values, texts, integer classes, single, logical, complex, sparse,
% ranges, function handles, cells and structures (some fields empty),
% nested down to `depth` levels.
  if nargin < 1
    depth = 1;
  end
  specials = [NaN, Inf, -Inf, 0, -0, -1, 0.5, 1, 3, 40, 41, 64, 2^31, 2^31 - 1, -2^31 - 1, ...
              2^53, 1e300, -1e300, 4.9e-324, 100, 120, 250, 1e9];
  names = {'Kaiser', 'Flattop', 'kaiser', 'Hanning', 'HFT248D', 'Rectangular', '', ...
           repmat('H', 1, 99), repmat('x', 1, 100), repmat('n', 1, 52), 'na', 'Hanning '};
  kinds = 16;
  if depth <= 0
    kinds = 12;
  end
  switch randi(kinds)
    case 1
      v = specials(randi(numel(specials)));
    case 2
      v = specials(randi(numel(specials), randi([0 3]), randi([0 6])));
    case 3
      v = randn(randi([0 4]), randi([0 70])) * 10 ^ randi([-3 3]);
    case 4
      v = names{randi(numel(names))};
    case 5
      v = char(randi([0 255], randi([0 2]), randi([0 30])));
    case 6
      classes = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
      v = cast(specials(randi(numel(specials), 1, randi([0 3]))), classes{randi(numel(classes))});
    case 7
      v = single(specials(randi(numel(specials), 1, randi([0 3]))));
    case 8
      v = rand(randi([0 2]), randi([0 4])) > 0.5;
    case 9
      v = complex(specials(randi(numel(specials))), specials(randi(numel(specials))));
    case 10
      v = sparse(specials(randi(numel(specials), 1, randi([1 4]))));
    case 11
      v = randn(randi([0 3]), randi([0 3]), randi([0 3]));
    case 12
      ranges = {1:0, zeros(1, 0), zeros(0, 3), @sin, {}, struct([])};
      v = ranges{randi(numel(ranges))};
    case {13, 14}
      v = abuse_struct(depth);
    otherwise
      v = cell(randi([0 2]), randi([0 3]));
      for k = 1:numel(v)
        v{k} = abuse_value(depth - 1);
      end
  end
end

function s = abuse_struct(depth)
% A structure of 0 to 12 fields named from a pool, 1x1, 1x2 or 0x0.
  pool = {'name', 'fs', 'ntaps', 'a', 'b', 'gain', 'histin', 'histout', 'alpha', 'psll', ...
          'rov', 'nenbw', 'w3db', 'flatness', 'ws', 'ws2', 'nfft', 'win', 'x'};
  nfields = randi([0 12]);
  fields = pool(randperm(numel(pool), nfields));
  sizes = [1 1; 1 2; 0 0; 2 1];
  sz = sizes(randi(4), :);
  s = repmat(cell2struct(cell(nfields, 1), fields, 1), sz);
  for e = 1:numel(s)
    for k = 1:nfields
      if rand() < 0.8
        s(e).(fields{k}) = abuse_value(depth - 1);
      end
    end
  end
end
