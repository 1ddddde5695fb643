// lpsd_kernels.cpp: windowed DFT kernels from two small angle tables per
// frequency (block starts and offsets) and one angle addition a sample, and
// the three results of a frequency.
#include "lpsd_kernels.h"

#include <algorithm>
#include <cstring>

#include "lpsd_sums.h"
#include "taperkit_dispatch.h"
#include "taperkit_trig.h"

namespace lpsd_kernels {
namespace {

// The block length: the power of two at or above sqrt(length), so that both
// tables hold about sqrt(length) values.
int32_t block_shift_for(int64_t length) {
  // The loop finds the smallest shift with 4^shift >= length. For 1000 samples that is 5 (4^5 =
  // 1024), so a block has 32 samples; a length of 1 gives shift 0 and a block of one.
  int32_t shift = 0;
  while ((int64_t{1} << (2 * shift)) < length) ++shift;
  return shift;
}

// Rounds up, so that a last, partly used block also gets a start: 1000 samples with shift 5 give
// (1000 + 31) >> 5 = 32 blocks.
int32_t blocks_for(int64_t length, int32_t shift) {
  return static_cast<int32_t>((length + (int64_t{1} << shift) - 1) >> shift);
}

}  // namespace

// The number of doubles make_tables needs as storage for the same length: a cosine and a sine for
// each offset in a block and for each block start. For 1000 samples this is 2 * 32 + 2 * 32 = 128,
// in place of 2000 for a full table.
size_t table_size(int64_t length) {
  const int32_t shift = block_shift_for(length);
  return 2 * (size_t{1} << shift) + 2 * static_cast<size_t>(blocks_for(length, shift));
}

// Splits sample i into a block q = i >> block_shift and an offset i & (block - 1), and tabulates
// the angles of both, which the kernel bodies add up again. The tables lie in the caller's
// storage, which must hold table_size(length) doubles and outlive the returned Tables, since that
// keeps only pointers into it.
Tables make_tables(double phase_step, int64_t length, double *storage) {
  Tables t;
  t.block_shift = block_shift_for(length);
  const int32_t block = int32_t{1} << t.block_shift;
  const int32_t n_blocks = blocks_for(length, t.block_shift);
  double *offset_cos = storage, *offset_sin = storage + block;
  double *start_cos = offset_sin + block, *start_sin = start_cos + n_blocks;
  // The offsets advance by 1 sample and the starts, in the second call, by a whole block. Both
  // calls take the sine array before the cosine array, the reverse of the order in storage.
  taperkit_trig::sincos_product_steps(phase_step, 0.0, 1.0, block, offset_sin, offset_cos);
  taperkit_trig::sincos_product_steps(phase_step, 0.0, static_cast<double>(block), n_blocks,
                                      start_sin, start_cos);
  t.offset_cos = offset_cos;
  t.offset_sin = offset_sin;
  t.start_cos = start_cos;
  t.start_sin = start_sin;
  return t;
}

namespace {

// Compiled once per vector unit below; the same operations on every sample.
inline __attribute__((always_inline)) void fill_body(const Tables &tables, const double *win,
                                                     int64_t first64, int32_t count,
                                                     double *kernel_cos, double *kernel_sin) {
  // The positions are handled as 32-bit integers, so first64 + count must fit in int32_t, and the
  // tables must have been made for at least that length.
  const int32_t first = static_cast<int32_t>(first64);
  const int32_t mask = (int32_t{1} << tables.block_shift) - 1;
  const int32_t end = first + count;
  // Each turn handles a run that stays in one table block, so that the start's cosine and sine are
  // constants of the inner loop. With shift 5, first = 40 and count = 100, the runs are 40 to 63,
  // 64 to 95, 96 to 127 and 128 to 139.
  for (int32_t i = first; i < end;) {
    const int32_t q = i >> tables.block_shift;
    // Formed in 64 bits, because the end of the last block can lie beyond the last sample and so
    // beyond the range of int32_t.
    const int64_t block_end = (int64_t{q} + 1) << tables.block_shift;
    const int32_t n = static_cast<int32_t>((block_end < end ? block_end : end) - i);
    const double cq = tables.start_cos[q], sq = tables.start_sin[q];
    // The restrict qualifiers promise that the outputs do not overlap the offset tables. The
    // window pointer carries none, since it may be the same array as an output.
    const double *__restrict oc = tables.offset_cos + (i & mask);
    const double *__restrict os = tables.offset_sin + (i & mask);
    // The kernel may overwrite the window in place: each sample is read first.
    const double *w = win + (i - first);
    double *kc = kernel_cos + (i - first);
    double *ks = kernel_sin + (i - first);
    // cos(a + b) and sin(a + b) by angle addition, then the window.
    for (int32_t r = 0; r < n; ++r) {
      const double c = cq * oc[r] - sq * os[r];
      const double s = sq * oc[r] + cq * os[r];
      const double wr = w[r];
      kc[r] = c * wr;
      ks[r] = s * wr;
    }
    i += n;
  }
}

// fill_body's samples, four at a time where a run of one angle-table block
// has four left (a block of at least four samples starts at a multiple of
// four, as the piece does, so lane l always holds the samples whose place is
// l mod 4), and the window sums in WindowSums's lanes: lane l adds, in
// rising order, the samples of its place and their squares; at the end of
// each window-sum block (or of the piece) the lanes are folded as
// (lane 0 + lane 1) + (lane 2 + lane 3) and start again from zero.
inline __attribute__((always_inline)) void fill_and_sum_body(const Tables &tables,
                                                             const double *win, int64_t first64,
                                                             int32_t count, double *kernel_cos,
                                                             double *kernel_sin,
                                                             double *block_sums) {
  using lpsd_sums::Vec4;
  // block_sums gets two values for each window-sum block the piece touches: the sum of the window
  // samples and then the sum of their squares. Here first64 must be a multiple of four, or the
  // vector lanes would no longer match the sample places.
  constexpr int64_t kWindowBlock = taperkit_sampling::kWindowSumBlock;
  const int32_t first = static_cast<int32_t>(first64);
  const int32_t mask = (int32_t{1} << tables.block_shift) - 1;
  const int32_t end = first + count;
  // The lanes live outside the loop, because a window-sum block can span several table blocks and
  // its sums must carry on from one run to the next.
  Vec4 lanes = {0.0, 0.0, 0.0, 0.0}, lanes2 = lanes;
  for (int32_t i = first; i < end;) {
    const int32_t q = i >> tables.block_shift;
    const int64_t table_end = (int64_t{q} + 1) << tables.block_shift;
    const int64_t sum_end = (i / kWindowBlock + 1) * kWindowBlock;
    // A run ends at the nearest of three limits: the end of the table block, where the start angle
    // changes; the end of the window-sum block, where the lanes are folded; and the end of the
    // piece.
    const int32_t stop = static_cast<int32_t>(std::min(std::min(table_end, sum_end), int64_t{end}));
    const int32_t n = stop - i;
    const double cq = tables.start_cos[q], sq = tables.start_sin[q];
    const Vec4 cqv = {cq, cq, cq, cq}, sqv = {sq, sq, sq, sq};
    const double *oc = tables.offset_cos + (i & mask);
    const double *os = tables.offset_sin + (i & mask);
    // The kernel may overwrite the window in place: each sample is read first.
    const double *w = win + (i - first);
    double *kc = kernel_cos + (i - first);
    double *ks = kernel_sin + (i - first);
    const int32_t whole = n - n % lpsd_sums::kLanes;
    for (int32_t r = 0; r < whole; r += lpsd_sums::kLanes) {
      Vec4 o_c, o_s, wr;
      lpsd_sums::load(&o_c, oc + r);
      lpsd_sums::load(&o_s, os + r);
      lpsd_sums::load(&wr, w + r);
      const Vec4 c = cqv * o_c - sqv * o_s;
      const Vec4 s = sqv * o_c + cqv * o_s;
      // The sums use wr, the copy loaded above, and not the array, which the stores below may
      // overwrite when the kernel replaces the window in place.
      lanes += wr;
      lanes2 += wr * wr;
      const Vec4 kcr = c * wr, ksr = s * wr;
      // Storing through memcpy asks for no particular alignment of the output arrays.
      std::memcpy(kc + r, &kcr, sizeof kcr);
      std::memcpy(ks + r, &ksr, sizeof ksr);
    }
    // Fewer than four samples are left at the end of a piece, or in tables whose blocks are
    // shorter than four samples, which happens for lengths up to 4. The lanes are unpacked, added
    // to one at a time and packed again.
    if (whole < n) {
      double lane[lpsd_sums::kLanes], lane2[lpsd_sums::kLanes];
      std::memcpy(lane, &lanes, sizeof lane);
      std::memcpy(lane2, &lanes2, sizeof lane2);
      for (int32_t r = whole; r < n; ++r) {
        const double c = cq * oc[r] - sq * os[r];
        const double s = sq * oc[r] + cq * os[r];
        const double wr = w[r];
        // The lane follows from the place in the window, not from the place in the run. In blocks
        // of two samples, the run starting at i = 2 adds to lanes 2 and 3, just as a vector step
        // over samples 0 to 3 would.
        lane[(i + r) % lpsd_sums::kLanes] += wr;
        lane2[(i + r) % lpsd_sums::kLanes] += wr * wr;
        kc[r] = c * wr;
        ks[r] = s * wr;
      }
      std::memcpy(&lanes, lane, sizeof lane);
      std::memcpy(&lanes2, lane2, sizeof lane2);
    }
    i = stop;
    if (i == sum_end || i == end) {
      double lane[lpsd_sums::kLanes], lane2[lpsd_sums::kLanes];
      std::memcpy(lane, &lanes, sizeof lane);
      std::memcpy(lane2, &lanes2, sizeof lane2);
      // By now i is one past the last sample added, so i - 1 names the block just finished. The
      // index counts from the block that holds first, so a piece starting at kWindowBlock writes
      // its first pair at index 0. A block covered only in part yields the sums of that part.
      const int64_t b = (i - 1) / kWindowBlock - first / kWindowBlock;
      block_sums[2 * b] = taperkit_sampling::WindowSums::fold(lane);
      block_sums[2 * b + 1] = taperkit_sampling::WindowSums::fold(lane2);
      lanes = Vec4{0.0, 0.0, 0.0, 0.0};
      lanes2 = lanes;
    }
  }
}

// Hanning samples j = first ... first+count-1 as the whole window forms
// them: (1 - T(i)) / 2 with i = j up to the middle and i = length - j past
// it (the mirror image), T(i) the table entry formed from the exact start of
// i's block and i's offset in it, cos A - (cos A (1 - cos B) + sin A sin B).
inline __attribute__((always_inline)) void hanning_body(const HanningTable &t, int64_t first64,
                                                        int32_t count, double *out) {
  // As in fill_body, first64 + count must fit in int32_t. Each sample depends only on its own j
  // and on the table, so a window made in pieces has the same values as one made whole.
  const int32_t first = static_cast<int32_t>(first64);
  const int32_t end = first + count;
  const int32_t mask = (int32_t{1} << t.block_shift) - 1;
  const double *__restrict omc = t.one_minus_cos;
  const double *__restrict sine = t.sine;
  int32_t j = first;
  // Up to the middle the entries rise with j, a run per block.
  while (j < end && j <= t.half) {
    const int32_t q = j >> t.block_shift;
    const int32_t block_last = (q << t.block_shift) + mask;
    // The run stops at the end of the table block, at the middle of the window or at the last
    // sample asked for, whichever comes first.
    const int32_t last = std::min(std::min(block_last, t.half), end - 1);
    const double sa = t.start_sin[q], ca = t.start_cos[q], ca_lo = t.start_cos_lo[q];
    const int32_t b0 = j & mask;
    const int32_t n = last - j + 1;
    double *o = out + (j - first);
    for (int32_t r = 0; r < n; ++r) {
      // The small correction is joined with the low part of cos A first, and the large ca is added
      // last, so that the low part still counts in the rounding. Another grouping could change the
      // last bits.
      const double entry = ca + (ca_lo - (ca * omc[b0 + r] + sa * sine[b0 + r]));
      o[r] = (1.0 - entry) * 0.5;
    }
    j += n;
  }
  // Past it the entries fall: sample j is that of i = length - j.
  while (j < end) {
    // Past the middle, i counts down while j goes up. For length 1000 and j = 501, i is 499: with
    // blocks of 16 that is block 31, offset 3, so this run makes the four samples 501 to 504 from
    // entries 499 down to 496. The next run starts at entry 495, the top of block 30.
    const int32_t i = t.length - j;
    const int32_t q = i >> t.block_shift;
    const int32_t block_first = q << t.block_shift;
    // The count includes the block's first entry, hence the + 1; the offset b0 - r therefore ends
    // at 0 and does not go below it.
    const int32_t n = std::min(i - block_first + 1, end - j);
    const double sa = t.start_sin[q], ca = t.start_cos[q], ca_lo = t.start_cos_lo[q];
    const int32_t b0 = i & mask;
    double *o = out + (j - first);
    for (int32_t r = 0; r < n; ++r) {
      const double entry = ca + (ca_lo - (ca * omc[b0 - r] + sa * sine[b0 - r]));
      o[r] = (1.0 - entry) * 0.5;
    }
    j += n;
  }
}

// G blocks of count samples, each against its own kernels, in the lane
// arithmetic of lpsd_sums::block_dot.
template <int G>
inline __attribute__((always_inline)) void separate_body(const double *const *x,
                                                         const double *const *kernel_cos,
                                                         const double *const *kernel_sin,
                                                         int32_t count, double *re, double *im) {
  using lpsd_sums::Vec4;
  // r collects the products with the cosine kernels and q those with the sine kernels, one vector
  // of four lanes for each block. The blocks are interleaved but share no sums, so the result for
  // a block does not depend on G.
  Vec4 r[G], q[G];
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) r[g] = Vec4{0.0, 0.0, 0.0, 0.0}, q[g] = r[g];
  const int32_t whole = count - count % lpsd_sums::kLanes;
  for (int32_t i = 0; i < whole; i += lpsd_sums::kLanes) {
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      Vec4 v, c, s;
      lpsd_sums::load(&c, kernel_cos[g] + i);
      lpsd_sums::load(&s, kernel_sin[g] + i);
      lpsd_sums::load(&v, x[g] + i);
      r[g] += v * c;
      q[g] += v * s;
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    // Passes whole and count along with the lanes, because the vector loop has left the last count
    // % 4 samples unadded.
    re[g] = lpsd_sums::fold_lanes(r[g], x[g], kernel_cos[g], whole, count);
    im[g] = lpsd_sums::fold_lanes(q[g], x[g], kernel_sin[g], whole, count);
  }
}

// Turns the run-time number of blocks into the template argument, so that the loops over g have a
// fixed length. The number must be 1 to 4: the default case handles a single block, whatever value
// led to it.
inline __attribute__((always_inline)) void separate_dispatch(int blocks, const double *const *x,
                                                             const double *const *kernel_cos,
                                                             const double *const *kernel_sin,
                                                             int32_t count, double *re,
                                                             double *im) {
  switch (blocks) {
    case 4: separate_body<4>(x, kernel_cos, kernel_sin, count, re, im); break;
    case 3: separate_body<3>(x, kernel_cos, kernel_sin, count, re, im); break;
    case 2: separate_body<2>(x, kernel_cos, kernel_sin, count, re, im); break;
    default: separate_body<1>(x, kernel_cos, kernel_sin, count, re, im); break;
  }
}

// G blocks against kernels made on the way: runs over which every block's
// angle-table block start stays the same (the tables' blocks are a power of
// two long, at least 4 samples, and the sum blocks start at multiples of
// their length or of kSumBlock), each kernel sample as fill_body forms it,
// each block's sums in the lane arithmetic of lpsd_sums::block_dot.
template <int G>
inline __attribute__((always_inline)) void windowed_body(const Tables &tables,
                                                         const int64_t *first,
                                                         const double *const *win,
                                                         const double *const *x, int32_t count,
                                                         double *re, double *im) {
  using lpsd_sums::Vec4;
  constexpr int kLanes = lpsd_sums::kLanes;
  const int32_t block = int32_t{1} << tables.block_shift;
  const int32_t mask = block - 1;
  // Table blocks longer than kSumBlock are cut to it, because first[g] is then only known to be a
  // multiple of kSumBlock. Within a run of this length no block crosses into another table block,
  // so one start angle for each g is enough.
  const int32_t run = block < lpsd_sums::kSumBlock ? block : lpsd_sums::kSumBlock;
  const int32_t whole = count - count % kLanes;
  Vec4 r[G], q[G];
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) r[g] = Vec4{0.0, 0.0, 0.0, 0.0}, q[g] = r[g];
  for (int32_t start = 0; start < whole; start += run) {
    const int32_t end = start + run < whole ? start + run : whole;
    double start_c[G], start_s[G];
    const double *oc[G], *os[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      // The place in the window of this run's first sample. With blocks of 32, first[g] = 64 and
      // start = 32 it is 96: table block 3, offset 0.
      const int32_t i = static_cast<int32_t>(first[g]) + start;
      start_c[g] = tables.start_cos[i >> tables.block_shift];
      start_s[g] = tables.start_sin[i >> tables.block_shift];
      // Taking start off here lets the inner loop index the offset tables with the same i as win
      // and x.
      oc[g] = tables.offset_cos + (i & mask) - start;
      os[g] = tables.offset_sin + (i & mask) - start;
    }
    for (int32_t i = start; i < end; i += kLanes) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const Vec4 cq = {start_c[g], start_c[g], start_c[g], start_c[g]};
        const Vec4 sq = {start_s[g], start_s[g], start_s[g], start_s[g]};
        Vec4 o_c, o_s, w, v;
        lpsd_sums::load(&o_c, oc[g] + i);
        lpsd_sums::load(&o_s, os[g] + i);
        lpsd_sums::load(&w, win[g] + i);
        lpsd_sums::load(&v, x[g] + i);
        const Vec4 c = cq * o_c - sq * o_s;
        const Vec4 s = sq * o_c + cq * o_s;
        // The kernel sample c * w is formed first and then multiplied by v, the order that results
        // when fill_body stores the kernel and separate_body reads it. Writing v * c * w would
        // round differently.
        r[g] += v * (c * w);
        q[g] += v * (s * w);
      }
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    double lane_r[kLanes], lane_q[kLanes];
    std::memcpy(lane_r, &r[g], sizeof lane_r);
    std::memcpy(lane_q, &q[g], sizeof lane_q);
    // The lanes are folded in pairs before the leftover samples are added. Addition of doubles is
    // not associative, so this order is part of the result.
    double sum_r = (lane_r[0] + lane_r[1]) + (lane_r[2] + lane_r[3]);
    double sum_q = (lane_q[0] + lane_q[1]) + (lane_q[2] + lane_q[3]);
    // Up to three samples remain. Each looks up its own table block, so this loop does not rely on
    // the runs above.
    for (int32_t k = whole; k < count; ++k) {
      const int32_t i = static_cast<int32_t>(first[g]) + k;
      const int32_t qb = i >> tables.block_shift;
      const double cqs = tables.start_cos[qb], sqs = tables.start_sin[qb];
      const double o_c = tables.offset_cos[i & mask], o_s = tables.offset_sin[i & mask];
      const double c = cqs * o_c - sqs * o_s;
      const double s = sqs * o_c + cqs * o_s;
      const double wk = win[g][k];
      sum_r += x[g][k] * (c * wk);
      sum_q += x[g][k] * (s * wk);
    }
    re[g] = sum_r;
    im[g] = sum_q;
  }
}

// As in separate_dispatch, blocks must be 1 to 4, and the default case computes one block.
inline __attribute__((always_inline)) void windowed_dispatch(const Tables &tables, int blocks,
                                                             const int64_t *first,
                                                             const double *const *win,
                                                             const double *const *x,
                                                             int32_t count, double *re,
                                                             double *im) {
  switch (blocks) {
    case 4: windowed_body<4>(tables, first, win, x, count, re, im); break;
    case 3: windowed_body<3>(tables, first, win, x, count, re, im); break;
    case 2: windowed_body<2>(tables, first, win, x, count, re, im); break;
    default: windowed_body<1>(tables, first, win, x, count, re, im); break;
  }
}

// The generic functions hold the bodies compiled for the build's base target, so they run wherever
// the library does. The avx2 functions below inline the same bodies; a change to a body therefore
// reaches both.
void windowed_generic(const Tables &tables, int blocks, const int64_t *first,
                      const double *const *win, const double *const *x, int32_t count,
                      double *re, double *im) {
  windowed_dispatch(tables, blocks, first, win, x, count, re, im);
}

void separate_generic(int blocks, const double *const *x, const double *const *kernel_cos,
                      const double *const *kernel_sin, int32_t count, double *re, double *im) {
  separate_dispatch(blocks, x, kernel_cos, kernel_sin, count, re, im);
}

void hanning_generic(const HanningTable &t, int64_t first, int32_t count, double *out) {
  hanning_body(t, first, count, out);
}

void fill_generic(const Tables &tables, const double *win, int64_t first, int32_t count,
                  double *kernel_cos, double *kernel_sin) {
  fill_body(tables, win, first, count, kernel_cos, kernel_sin);
}

void fill_and_sum_generic(const Tables &tables, const double *win, int64_t first, int32_t count,
                          double *kernel_cos, double *kernel_sin, double *block_sums) {
  fill_and_sum_body(tables, win, first, count, kernel_cos, kernel_sin, block_sums);
}

#if defined(__x86_64__) || defined(__i386__)
#define KERNELS_X86_VARIANTS 1
// The attribute applies to this function and to the body inlined into it, so it must run only on a
// processor with AVX2. It names avx2 and not fma: it does not itself permit fused multiply-adds,
// which round once in place of twice and could change the results.
__attribute__((target("avx2"))) void fill_avx2(const Tables &tables, const double *win,
                                               int64_t first, int32_t count, double *kernel_cos,
                                               double *kernel_sin) {
  fill_body(tables, win, first, count, kernel_cos, kernel_sin);
}
__attribute__((target("avx2"))) void fill_and_sum_avx2(const Tables &tables, const double *win,
                                                       int64_t first, int32_t count,
                                                       double *kernel_cos, double *kernel_sin,
                                                       double *block_sums) {
  fill_and_sum_body(tables, win, first, count, kernel_cos, kernel_sin, block_sums);
}
__attribute__((target("avx2"))) void separate_avx2(int blocks, const double *const *x,
                                                   const double *const *kernel_cos,
                                                   const double *const *kernel_sin,
                                                   int32_t count, double *re, double *im) {
  separate_dispatch(blocks, x, kernel_cos, kernel_sin, count, re, im);
}
__attribute__((target("avx2"))) void windowed_avx2(const Tables &tables, int blocks,
                                                   const int64_t *first,
                                                   const double *const *win,
                                                   const double *const *x, int32_t count,
                                                   double *re, double *im) {
  windowed_dispatch(tables, blocks, first, win, x, count, re, im);
}
__attribute__((target("avx2"))) void hanning_avx2(const HanningTable &t, int64_t first,
                                                  int32_t count, double *out) {
  hanning_body(t, first, count, out);
}
#endif

}  // namespace

// The entries are filled by position, so the functions must stay in the order of Variant's
// members. The generic entry is present on every platform, hence *count is at least 1. The array
// is static and the returned pointer stays valid.
const Variant *variants(int *count) {
  static const Variant all[] = {
      {"generic", fill_generic, fill_and_sum_generic, hanning_generic, separate_generic,
       windowed_generic},
#ifdef KERNELS_X86_VARIANTS
      {"avx2", fill_avx2, fill_and_sum_avx2, hanning_avx2, separate_avx2, windowed_avx2},
#endif
  };
  *count = static_cast<int>(sizeof all / sizeof all[0]);
  return all;
}

// The decision goes by the variant's name, so the names in the table above have to be ones that
// taperkit_dispatch knows.
bool runnable(const Variant &v) { return taperkit_dispatch::unit_runs(v.name); }

namespace {

const Variant &chosen_variant() {
  // The choice is made once, on the first call, and C++ makes this initialisation safe when
  // several threads arrive together. The reference points into the static array of variants, so it
  // does not dangle.
  static const Variant &chosen = [] () -> const Variant & {
    int n_variants = 0;
    const Variant *all = variants(&n_variants);
    return taperkit_dispatch::widest(all, n_variants);
  }();
  return chosen;
}

// The offsets of a length-n table's blocks as the window sampling takes
// them: the most, up to 256, that keep every offset below 1/8 radian.
int32_t hanning_block_shift(int64_t length) {
  // An offset of b samples is an angle of 2 pi b / length. For length 1000 the loop doubles count
  // while 2 * count * 2 pi <= 125: 100.5 still passes at count 8, 201 fails at 16, so the shift is
  // 4. Below a length of 101 the shift is 0 and every entry is a block start; the cap of 256 is
  // reached from length 12868 on.
  const double kPi = 3.141592653589793;
  const double kLargestOffset = 1.0 / 8;
  const int32_t n = static_cast<int32_t>(length);
  int32_t count = 1, shift = 0;
  while (count < 256 && 2 * count * (2 * kPi) <= kLargestOffset * n) count *= 2, ++shift;
  return shift;
}

}  // namespace

// Writes count kernel samples to each output, with win[0], kernel_cos[0] and kernel_sin[0]
// belonging to window place first. Either output may be the window array itself.
void fill(const Tables &tables, const double *win, int64_t first, int32_t count,
          double *kernel_cos, double *kernel_sin) {
  chosen_variant().fill(tables, win, first, count, kernel_cos, kernel_sin);
}

// Gives the same kernels as fill and the window sums in one pass over the samples. In addition,
// first must be a multiple of four, and block_sums needs two doubles for each window-sum block
// touched.
void fill_and_sum(const Tables &tables, const double *win, int64_t first, int32_t count,
                  double *kernel_cos, double *kernel_sin, double *block_sums) {
  chosen_variant().fill_and_sum(tables, win, first, count, kernel_cos, kernel_sin, block_sums);
}

// The range is tested before winlist is indexed, so an unknown number gives false. The window is
// recognised by its function and not by its name.
bool is_hanning(int32_t win_no) {
  return win_no >= 0 && win_no < TAPERKIT_NWINS && winlist[win_no].winfun == win_Hanning;
}

// The number of doubles make_hanning_table needs as storage. The starts reach only to the middle,
// because hanning_body mirrors the second half. For length 1000 there are 16 offsets and (500 >>
// 4) + 1 = 32 starts, so 2 * 16 + 3 * 32 = 128 doubles.
size_t hanning_table_size(int64_t length) {
  const int32_t shift = hanning_block_shift(length);
  const size_t starts = static_cast<size_t>((length / 2) >> shift) + 1;
  return 2 * (size_t{1} << shift) + 3 * starts;
}

// As with make_tables, the result points into storage, which must hold hanning_table_size(length)
// doubles and outlive the table. The length must be positive and fit in int32_t.
HanningTable make_hanning_table(int64_t length, double *storage) {
  using taperkit_trig::DoubleDouble;
  HanningTable t;
  t.length = static_cast<int32_t>(length);
  t.half = t.length / 2;
  t.block_shift = hanning_block_shift(length);
  const int32_t count = int32_t{1} << t.block_shift;
  const int32_t starts = (t.half >> t.block_shift) + 1;
  double *one_minus_cos = storage, *sine = storage + count;
  double *start_sin = sine + count, *start_cos = start_sin + starts,
         *start_cos_lo = start_cos + starts;
  DoubleDouble s, c;
  for (int32_t b = 0; b < count; ++b) {
    taperkit_trig::sincos_turns(b, length, &s, &c);
    // For these small angles c.hi lies between 0.5 and 1, so 1.0 - c.hi is exact; taking c.lo off
    // afterwards keeps digits that a cosine rounded to one double would have lost.
    one_minus_cos[b] = (1.0 - c.hi) - c.lo;
    sine[b] = s.hi;
  }
  for (int32_t q = 0; q < starts; ++q) {
    taperkit_trig::sincos_turns(int64_t{q} << t.block_shift, length, &s, &c);
    start_sin[q] = s.hi;
    start_cos[q] = c.hi;
    // The low part is kept for the cosine alone, since the cosine enters an entry at full size,
    // while the sine is multiplied by the sine of a small offset.
    start_cos_lo[q] = c.lo;
  }
  t.one_minus_cos = one_minus_cos;
  t.sine = sine;
  t.start_sin = start_sin;
  t.start_cos = start_cos;
  t.start_cos_lo = start_cos_lo;
  return t;
}

// Writes window samples first to first + count - 1 to out, which must not overlap the table's
// arrays. The range should stay within the window's length, or the mirrored index would run below
// the table.
void hanning_range(const HanningTable &table, int64_t first, int32_t count, double *out) {
  chosen_variant().hanning_range(table, first, count, out);
}

// Takes 1 to 4 blocks of the same count, each with its own pair of kernels already formed, and
// writes one value for each block to re and im.
void separate_blocks(int blocks, const double *const *x, const double *const *kernel_cos,
                     const double *const *kernel_sin, int32_t count, double *re, double *im) {
  chosen_variant().separate_blocks(blocks, x, kernel_cos, kernel_sin, count, re, im);
}

// Does the work of fill followed by separate_blocks without storing the kernels. Each first[g]
// must be a multiple of the table block length or of kSumBlock, whichever is shorter, and the
// tables need blocks of at least four samples.
void windowed_blocks(const Tables &tables, int blocks, const int64_t *first,
                     const double *const *win, const double *const *x, int32_t count,
                     double *re, double *im) {
  chosen_variant().windowed_blocks(tables, blocks, first, win, x, count, re, im);
}

// The three results hang together as P = Pxx * enbw, up to rounding. With fs = 1000, ws = 4, ws2 =
// 4 and A = 16, enbw is 1000 * 4 / 16 = 250, Pxx is 16 / 1000 / 4 = 0.004 and P is 16 / 16 = 1.
// None of fs, ws and ws2 may be zero, as each is a divisor.
void store_results(double *enbw, double *P, double *Pxx, int64_t j, double fs, double A,
                   double ws, double ws2) {
  enbw[j] = fs * ws2 / (ws * ws);
  Pxx[j] = A / fs / ws2;
  P[j] = A / (ws * ws);
}

}  // namespace lpsd_kernels
