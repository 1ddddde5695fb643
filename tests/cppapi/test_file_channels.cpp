// test_file_channels.cpp: files of several channels as sources of the C++
// interface: a layout and a view give the channels the file holds, the
// source keeps its file open, and every refusal (an open, a read of a file
// cut since) is a dunvel::error in the library's words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "temp_folder.h"

namespace {

void write_int16(const std::string &path, const std::vector<int16_t> &values) {
  std::ofstream out(path, std::ios::binary);
  out.write("head", 4);
  out.write(reinterpret_cast<const char *>(values.data()),
            static_cast<std::streamsize>(2 * values.size()));  // little-endian machines
}

TEST(FileChannels, ALayoutAndAViewGiveTheChannelsAndKeepTheFileOpen) {
  TempFolder folder("dunvel-cppapi-channels");
  const std::string path = folder.file("frames.i16");
  // Frames of 3 channels: channel c of frame i holds 10*i + c.
  std::vector<int16_t> frames;
  for (int16_t i = 0; i < 6; ++i)
    for (int16_t c = 0; c < 3; ++c) frames.push_back(static_cast<int16_t>(10 * i + c));
  write_int16(path, frames);

  dunvel::channels_source source;
  {
    dunvel::file_layout layout;
    layout.format = "int16";
    layout.header = 4;
    layout.channels = 3;
    source = dunvel::file_channels(path, layout);
  }
  ASSERT_EQ(source.length, 6);
  ASSERT_EQ(source.channels, 3);
  ASSERT_EQ(unlink(path.c_str()), 0);  // the source holds the file open
  std::vector<double> out(6);
  const dunvel::channels_source copy = source;
  source = dunvel::channels_source();
  copy.read(2, 2, out.data());
  EXPECT_EQ(out, (std::vector<double>{20, 30, 21, 31, 22, 32}));

  // Channel 2 backwards, and channel 0 every other frame.
  const std::string again = folder.file("frames-again.i16");
  write_int16(again, frames);
  dunvel::file_view view;
  view.format = "int16";
  view.offset = 4 + 2 * (3 * 5 + 2);
  view.channels = 2;
  view.length = 3;
  view.channel_stride = -4;
  view.sample_stride = -12;
  const dunvel::channels_source strided = dunvel::file_channels(again, view);
  ASSERT_EQ(strided.channels, 2);
  strided.read(0, 3, out.data());
  EXPECT_EQ(out, (std::vector<double>{52, 32, 12, 50, 30, 10}));
}

TEST(FileChannels, RefusalsAreErrorsInTheLibrarysWords) {
  TempFolder folder("dunvel-cppapi-channels");
  const std::string path = folder.file("short.i16");
  write_int16(path, std::vector<int16_t>(7, 1));  // 18 bytes: 3 frames of 2, and one sample
  dunvel::file_layout layout;
  layout.format = "int16";
  layout.header = 4;
  layout.channels = 2;
  try {
    dunvel::file_channels(path, layout);
    FAIL() << "frames cut short were opened";
  } catch (const dunvel::error &e) {
    const std::string rest = "'" + path +
                             "' ends at byte 18, inside frame 3 of 2 samples (a truncated file, "
                             "or the wrong format, header or channels)";
    EXPECT_EQ(std::string(e.what()), "dunvel::file_channels: " + rest);
    EXPECT_EQ(e.text(dunvel::surface::octave), "### lpsd_file_open: " + rest);
    EXPECT_EQ(e.kind(), dunvel::fault::file);
    EXPECT_EQ(e.system_error(), 0);
  }
  const std::string missing = folder.file("missing.npy");
  try {
    dunvel::file_channels(missing);
    FAIL() << "a missing file was opened";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(std::string(e.what()),
              "dunvel::file_channels: cannot open '" + missing + "': No such file or directory");
    EXPECT_EQ(e.system_error(), ENOENT);
  }
  // A file of its header alone holds no sample for any spectrum.
  const std::string header_only = folder.file("header.i16");
  std::ofstream(header_only, std::ios::binary) << "0123456789";
  dunvel::file_layout raw;
  raw.format = "int16";
  raw.header = 10;
  raw.channels = 2;
  try {
    dunvel::file_channels(header_only, raw);
    FAIL() << "a file without samples was opened";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(std::string(e.what()), "dunvel::file_channels: '" + header_only +
                                         "' holds no samples: the file ends at byte 10, where "
                                         "its first sample would start");
    EXPECT_EQ(e.kind(), dunvel::fault::file);
  }
  layout.format = "double";
  EXPECT_THROW(dunvel::file_channels(path, layout), dunvel::error);
  dunvel::file_view empty;
  empty.length = 0;
  try {
    dunvel::file_channels(path, empty);
    FAIL() << "an empty view was opened";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(e.kind(), dunvel::fault::value);
  }

  // A file cut after it was opened fails the read, naming the offset.
  layout.format = "int16";
  layout.count = 3;
  const dunvel::channels_source source = dunvel::file_channels(path, layout);
  ASSERT_EQ(truncate(path.c_str(), 10), 0);
  std::vector<double> out(6);
  try {
    source.read(0, 3, out.data());
    FAIL() << "a cut file was read";
  } catch (const dunvel::error &e) {
    EXPECT_EQ(std::string(e.what()), "dunvel::file_channels: '" + path +
                                         "' ends at byte 10, before sample 1 of channel 1 "
                                         "(byte 10); it was truncated after it was opened");
    EXPECT_EQ(e.kind(), dunvel::fault::file);
    EXPECT_EQ(e.system_error(), 0);
  }
}

}  // namespace
