// calloc_seam.h: a test-only seam around the C allocator. The test binary is
// linked with --wrap=calloc and --wrap=free, so every calloc and free of the
// engine (a static library linked into the binary) passes through here. When
// armed, the k-th calloc from then on returns null; all blocks handed out
// while armed are tracked until they are freed.
#ifndef DUNVEL_TESTS_CALLOC_SEAM_H
#define DUNVEL_TESTS_CALLOC_SEAM_H

namespace calloc_seam {

// Starts counting calls; fail_at = k > 0 makes the k-th call fail, 0 never.
void arm(int fail_at);
// Stops counting and failing.
void disarm();
// calloc calls since arm().
int calls();
// Blocks returned since arm() and not yet freed.
int outstanding();

}  // namespace calloc_seam

#endif
