function zi = filter_history_state(B, A, histin, histout)
  % The initial state of Octave's filter(B, A, x, zi) (transposed direct
  % form II) that continues a signal whose last N-1 inputs and outputs are
  % histin and histout, oldest first: zi(k) = sum over j = k ... N-1 of
  % B(j+1)*x(k-1-j) - A(j+1)*y(k-1-j), with x(-m) = histin(N-m).
  N = numel(A);
  zi = zeros(N - 1, 1);
  for k = 1:N-1
    for j = k:N-1
      t = k - 1 - j;
      zi(k) = zi(k) + B(j+1) * histin(N + t) - A(j+1) * histout(N + t);
    end
  end
end
