// memory_test.cpp: a spectrum of a 1 GB file (2^27 float64 samples) read in
// blocks of 2^20 samples keeps the process's peak resident memory within a
// small multiple of the block, far below the file's size, and still finds
// the sinusoid the file holds. Its own executable, so that no other test's
// memory counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lpsd_source.h"
#include "temp_folder.h"

namespace {

const int64_t kSamples = int64_t(1) << 27;
const int64_t kBlock = int64_t(1) << 20;
// Two series blocks (16 MB) and the kernels of the plan below (17 MB), with
// room to spare; the file is 1024 MB.
const long kBoundKiB = 64 * 1024;

long peak_kib() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(LpsdSourceMemory, A1GBFileTakesAFewBlocksOfMemory) {
  TempFolder folder("dunvel-memory");
  const std::string path = folder.file("series.f64");
  // A cosine of amplitude 2 with a period of 64 samples, written in small
  // pieces so that writing takes no memory worth counting.
  {
    std::vector<double> block(8192);
    for (int64_t i = 0; i < 8192; ++i)
      block[static_cast<size_t>(i)] = 2.0 * std::cos(6.283185307179586 * static_cast<double>(i % 64) / 64.0);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (int64_t done = 0; done < kSamples; done += 8192)
      ASSERT_EQ(write(fd, block.data(), sizeof(double) * block.size()),
                static_cast<ssize_t>(sizeof(double) * block.size()));
    close(fd);
  }

  lpsd_file *file = nullptr;
  char message[512] = "";
  ASSERT_EQ(lpsd_file_open(path.c_str(), LPSD_FORMAT_FLOAT64, 0, -1, &file, message,
                           sizeof message),
            0)
      << message;
  // The tone's own bin, one far from it, and a segment as long as a block.
  const std::vector<double> L = {65536, 4096, static_cast<double>(kBlock)};
  const std::vector<double> m = {1024, 100.5, 12345.5};
  std::vector<double> enbw(3), P(3), Pxx(3);
  const lpsd_source source = lpsd_file_source(file);
  const lpsd_source_options options{kBlock, 0, 0, nullptr, nullptr};
  const long before = peak_kib();
  const int32_t status = lpsd_source_run(enbw.data(), P.data(), Pxx.data(), &source, m.data(),
                                         L.data(), 3, 1.0, 23 /* HFT90D */, 0, &options,
                                         message, sizeof message);
  const long growth = peak_kib() - before;
  lpsd_file_close(file);

  ASSERT_EQ(status, LPSD_OK) << message;
  RecordProperty("peak_growth_kib", static_cast<int>(growth));
  EXPECT_LT(growth, kBoundKiB) << "peak resident memory grew by " << growth << " KiB";
  // A flat-top window reads the amplitude: P = a^2/2.
  EXPECT_NEAR(P[0], 2.0, 1e-4);
  EXPECT_LT(P[1], 1e-8);
}

}  // namespace
