% Hundreds of malformed calls of every command in this one Octave process:
% random classes, shapes and values in every argument and structure field,
% wrong argument and result counts, structures with missing, extra or empty
% fields. Each call must either return or raise an error in the command's
% own style, and the process must still answer at the end.
rand('state', 20240611);
randn('state', 20240611);

calls_per_command = 300;
% The errors a command may end with, after Octave's "<command>: " prefix.
own_prefix = '### ';
own_texts = {'Above field is empty!', ...
             ['the number of denominator coefficients must be greater than', blanks(17), ...
              'or equal to the number of numerator coefficients.']};

evalc('window = dunvel_taperkit(''Hanning'', 64);');
x = randn(256, 1);
filter3 = struct('name', 'test', 'fs', 100, 'ntaps', 3, 'a', [0.5 0.25 0.1], 'b', [1 -0.5 0.25], ...
                 'gain', 1, 'histin', [0 0], 'histout', [0 0]);
plain = struct();
plain.dunvel_taperkit = {1, {'Kaiser', 64, 100}};
plain.dunvel_lpsd_core = {3, {x, 10, [0.2 0.4 0.8], [0.1 0.1 0.2], [2 4 8], [100 100 50], window}};
plain.dunvel_lpsd_cross = {1, {[x x], 10, [4 6 8], [100 64 50], window, 0.5, 'linear', [1 2], 0.9}};
plain.dunvel_iirfilter = {2, {filter3, x(1:50), 50}};
plain.dunvel_filtfilt = plain.dunvel_iirfilter;

commands = fieldnames(plain);
for c = 1:numel(commands)
  command = commands{c};
  nlhs_plain = plain.(command){1};
  args_plain = plain.(command){2};
  [ok, message] = abuse_call(command, nlhs_plain, args_plain);
  assert(ok, '%s refused its plain call: %s', command, message);

  returned = 0;
  refused = 0;
  for n = 1:calls_per_command
    args = args_plain;
    nlhs = nlhs_plain;
    switch randi(6)
      case 1  % one argument of any kind
        args{randi(numel(args))} = abuse_value(2);
      case 2  % several
        for k = find(rand(1, numel(args)) < 0.5)
          args{k} = abuse_value(2);
        end
      case 3  % too few or too many arguments
        m = randi([0 numel(args) + 2]);
        extra = cell(1, max(0, m - numel(args)));
        for k = 1:numel(extra)
          extra{k} = abuse_value(1);
        end
        args = [args(1:min(m, numel(args))), extra];
      case 4  % a wrong result count
        nlhs = randi([0 4]);
      case 5  % a structure argument with a field broken, removed or added
        k = find(cellfun(@isstruct, args), 1);
        if ~isempty(k)
          s = args{k};
          names = fieldnames(s);
          switch randi(4)
            case 1
              s.(names{randi(numel(names))}) = abuse_value(1);
            case 2
              s = rmfield(s, names{randi(numel(names))});
            case 3
              s.(sprintf('extra%d', randi(9))) = abuse_value(1);
            otherwise
              s = repmat(s, randi([0 2]), randi([0 2]));
          end
          args{k} = s;
        else
          args{randi(numel(args))} = abuse_value(2);
        end
      otherwise  % a plain call with one number made extreme
        numbers = find(cellfun(@(a) isnumeric(a) && ~isempty(a), args));
        if ~isempty(numbers)
          extremes = [NaN Inf -Inf 0 -1 0.4 2^31 1e300 -2^31-1];
          k = numbers(randi(numel(numbers)));
          args{k}(randi(numel(args{k}))) = extremes(randi(numel(extremes)));
        end
    end
    [ok, message] = abuse_call(command, nlhs, args);
    if ok
      returned = returned + 1;
    else
      refused = refused + 1;
      lead = [command ': '];
      own = strncmp(message, lead, numel(lead));
      text = message(numel(lead) + 1:end);
      own = own && (strncmp(text, own_prefix, numel(own_prefix)) || any(strcmp(text, own_texts)));
      assert(own, 'call %d of %s ended with a foreign error: %s', n, command, message);
    end
  end
  printf('%s: %d calls returned, %d refused\n', command, returned, refused);
  assert(returned > 0 && refused > 0, '%s: the calls did not reach both outcomes', command);
end

% Still alive and answering: the plain calls give what they gave before.
evalc('again = dunvel_taperkit(''Hanning'', 64);');
assert(isequal(again, window));
assert(1 + 1 == 2);
printf('octave_abuse: alive after %d calls\n', calls_per_command * numel(commands));
