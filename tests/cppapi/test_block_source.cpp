// test_block_source.cpp: dunvel::spectrum of a series read in blocks
// against dunvel::spectrum of the same samples in memory with the same
// options, bit for bit, for a file and for a reader of the caller's, in
// every detrend mode with the window's overlap; the readers' failures and
// the options refused.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "temp_folder.h"

namespace {

std::vector<double> walk(size_t n) {
  std::mt19937_64 gen(12);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  double level = 5.0;
  for (double &v : x) v = (level += 0.01 * normal(gen)) + normal(gen);
  return x;
}


// Vectors and scalars are compared with ==, without tolerance, so a difference in the last bit
// fails. ASSERT_EQ on f leaves only this helper: the remaining fields are skipped, but the calling
// test goes on.
void expect_same(const dunvel::spectrum_result &got, const dunvel::spectrum_result &want) {
  ASSERT_EQ(got.f, want.f);
  EXPECT_EQ(got.enbw, want.enbw);
  EXPECT_EQ(got.K, want.K);
  EXPECT_EQ(got.shift, want.shift);
  EXPECT_EQ(got.dof, want.dof);
  EXPECT_EQ(got.overlap, want.overlap);
  EXPECT_EQ(got.detrend, want.detrend);
  EXPECT_EQ(got.P, want.P);
  EXPECT_EQ(got.Pxx, want.Pxx);
  EXPECT_EQ(got.lower, want.lower);
  EXPECT_EQ(got.upper, want.upper);
}

// Fields other than jdes and detrend keep their defaults, the overlap among them.
dunvel::spectrum_options options_for(const std::string &detrend) {
  dunvel::spectrum_options o;
  o.jdes = 60;
  o.detrend = detrend;
  return o;
}

TEST(SpectrumSource, AFileGivesTheInMemorySpectrumInEveryDetrendMode) {
  TempFolder folder("dunvel-cppapi-source");
  const std::vector<double> x = walk(50021);
  const std::string path = folder.file("walk.f64");
  {
    // The inner scope closes the stream, so the samples are flushed to disk before file_source
    // opens the path.
    std::ofstream out(path, std::ios::binary);
    // Four bytes that are no sample come first; the offset 4 given to file_source has to match
    // their length.
    out.write("0123", 4);
    out.write(reinterpret_cast<const char *>(x.data()),
              static_cast<std::streamsize>(x.size() * sizeof(double)));
  }
  const dunvel::series_source file = dunvel::file_source(path, "float64", 4);
  EXPECT_EQ(file.length, 50021);
  for (const char *mode : {"none", "mean", "linear", "segment-mean", "segment-linear"}) {
    SCOPED_TRACE(mode);
    dunvel::block_options blocks;
    // 3001 does not divide the length: 50021 = 16 * 3001 + 2005, so whole blocks cannot cover the
    // series.
    blocks.block_size = 3001;
    expect_same(dunvel::spectrum(file, 7.0, options_for(mode), blocks),
                dunvel::spectrum(x, 7.0, options_for(mode)));
  }
}

TEST(SpectrumSource, AReaderOfTheCallersOwnIsReadInRisingBlocks) {
  const std::vector<double> x = walk(20011);
  std::vector<int64_t> firsts;
  dunvel::series_source source;
  source.length = static_cast<int64_t>(x.size());
  // first counts samples from 0, and out receives exactly count of them. The lambda holds x and
  // firsts by reference, so both must outlive source.
  source.read = [&](int64_t first, int64_t count, double *out) {
    firsts.push_back(first);
    std::copy(x.begin() + first, x.begin() + first + count, out);
  };
  dunvel::block_options blocks;
  blocks.block_size = 4096;
  dunvel::spectrum_options consecutive = options_for("mean");
  // Replaces the default overlap that options_for leaves in place.
  consecutive.overlap = 0;
  expect_same(dunvel::spectrum(source, 3.0, consecutive, blocks),
              dunvel::spectrum(x, 3.0, consecutive));
  // Must stop the test when nothing was read, since front() of an empty vector is undefined.
  ASSERT_FALSE(firsts.empty());
  EXPECT_EQ(firsts.front(), 0);
}

TEST(SpectrumSource, AReadersExceptionComesOutAndNothingElse) {
  dunvel::series_source source;
  source.length = 10000;
  source.read = [](int64_t first, int64_t count, double *out) {
    // A request ending at 6000 is still filled; one for 1000 samples from 6000 ends at 7000 and
    // throws.
    if (first + count > 6000) throw std::out_of_range("the store lost its second half");
    std::fill(out, out + count, 1.0);
  };
  dunvel::block_options blocks;
  blocks.block_size = 1000;
  EXPECT_THROW(
      {
        try {
          dunvel::spectrum(source, 1.0, options_for("none"), blocks);
        } catch (const std::out_of_range &e) {
          EXPECT_STREQ(e.what(), "the store lost its second half");
          // Rethrown so that EXPECT_THROW sees the exception too; the inner catch is there only to
          // check its text.
          throw;
        }
      },
      std::out_of_range);
}

TEST(SpectrumSource, FilesThatCannotBeReadAndNegativeBlocksAreRefused) {
  TempFolder folder("dunvel-cppapi-source");
  const std::string missing = folder.file("missing.npy");
  try {
    dunvel::file_source(missing);
    FAIL() << "a missing file was opened";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(std::string(e.what()),
              "dunvel::file_source: cannot open '" + missing + "': No such file or directory");
    // The same error object also carries Octave's wording, with a different prefix.
    EXPECT_EQ(e.text(dunvel::surface::octave),
              "### lpsd_file_open: cannot open '" + missing + "': No such file or directory");
    EXPECT_EQ(e.kind(), dunvel::fault::file);
    EXPECT_EQ(e.system_error(), ENOENT);
  }
  EXPECT_THROW(dunvel::file_source(missing, "double"), dunvel::error);

  dunvel::series_source source;
  source.length = 5000;
  // The reader and length are usable, which leaves the block size of -1 as the reason for refusal.
  source.read = [](int64_t, int64_t count, double *out) { std::fill(out, out + count, 0.5); };
  dunvel::block_options negative;
  negative.block_size = -1;
  try {
    dunvel::spectrum(source, 1.0, options_for("none"), negative);
    // Unlike FAIL, this does not return, so the check of the empty source below still runs.
    ADD_FAILURE() << "a negative block size was taken";
  } catch (const dunvel::error &e) {
    EXPECT_STREQ(e.what(), "dunvel: block_size and kernel_room must be 0 (the default) or above");
  }
  // Default constructed, with neither a length nor a reader assigned.
  dunvel::series_source nothing;
  EXPECT_THROW(dunvel::spectrum(nothing, 1.0), dunvel::error);
}

}  // namespace
