// taperkit_dispatch.h: the choice among variants of a routine compiled for
// several vector units, made in one place for the window sampling, the LPSD
// kernels and the segment sums. A variant is named after its unit; the plain
// one ("generic") always runs. C++ only.
#ifndef TAPERKIT_DISPATCH_H
#define TAPERKIT_DISPATCH_H

#include <cstring>

namespace taperkit_dispatch {

// Whether the processor runs code built for the named unit: "generic",
// "avx", "avx2" (with FMA) or "avx512f" (the last three on x86 only).
inline bool unit_runs(const char *unit) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  if (std::strcmp(unit, "avx") == 0) return __builtin_cpu_supports("avx");
  // The AVX2 variants may use fused multiply-adds, which every processor
  // with AVX2 has in practice; both are asked for.
  if (std::strcmp(unit, "avx2") == 0)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (std::strcmp(unit, "avx512f") == 0) return __builtin_cpu_supports("avx512f");
#endif
  return std::strcmp(unit, "generic") == 0;
}

// The last of all[0 ... count-1] (each with a member name) that the
// processor runs; all[0] is the plain variant. Listed narrowest first, so
// this is the widest.
template <class Variant>
const Variant &widest(const Variant *all, int count) {
  const Variant *pick = &all[0];
  for (int k = 1; k < count; ++k)
    if (unit_runs(all[k].name)) pick = &all[k];
  return *pick;
}

}  // namespace taperkit_dispatch

#endif  // TAPERKIT_DISPATCH_H
