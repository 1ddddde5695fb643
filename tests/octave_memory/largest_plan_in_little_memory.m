% The largest Jdes on 4096 samples: the plan holds about a thousand
% frequencies, and its storage is bounded by that, not by Jdes (two arrays
% of 2*Jdes doubles would need 320 MB, more than the limit leaves; the rest
% of the room is for the worker thread's stack and allocator arena).
function largest_plan_in_little_memory()
  plan = dunvel_lpsd_plan(4096, 10, 'Jdes', 1e7);
  assert(numel(plan.f) <= 4096 / 2 / 2 + 2 && numel(plan.f) > 100);
  [Pxx, f] = dunvel_lpsd(randn(4096, 1), 10, 'Jdes', 1e7);
  assert(isequal(f, plan.f) && all(isfinite(Pxx)));
end
