// file_channels.cpp: files of several channels as sources of the C++
// interface: an .npy file or raw samples laid out as a file_layout says, or
// a strided view of raw samples. The file is opened and checked here (a file
// without a sample is refused), and stays open while any copy of the source
// is alive.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "dunvel/dunvel.hpp"
#include "lpsd_source.h"
#include "messages.h"

namespace dunvel {
namespace {

// A reader's message ("### lpsd_file_open: ..." or "### lpsd_file: ...") as
// a pattern, the reader's name where a surface names it.
std::string reader_message(const std::string &message) {
  static const struct {
    const char *name, *token;
  } kReaders[] = {{"### lpsd_file_open: ", "{channels_open}"},
                  {"### lpsd_file: ", "{channels_read}"}};
  for (const auto &reader : kReaders) {
    const std::string name = reader.name;
    if (message.compare(0, name.size(), name) == 0)
      return reader.token + detail::literal(message.substr(name.size()));
  }
  return detail::literal(message);
}

struct OpenFile {
  lpsd_file *file = nullptr;
  ~OpenFile() { lpsd_file_close(file); }
};

int32_t format_code(const std::string &format) {
  const int32_t code = lpsd_format_from_name(format.c_str());
  if (code == 0)
    throw error("{prefix}unknown format '" + detail::literal(format) +
                "': use 'float64', 'float32', 'int16', 'int32' or 'npy'");
  return code;
}

// The source over a file just opened (status and message of the open).
channels_source source_of(const std::shared_ptr<OpenFile> &open, int32_t status,
                          const char *message) {
  const int system = status == LPSD_SOURCE_FAILED ? errno : 0;
  if (status == LPSD_NO_MEMORY) throw error("{prefix}out of memory", fault::memory);
  if (status != LPSD_OK)
    throw error(reader_message(message), status == LPSD_SOURCE_FAILED ? fault::file : fault::value,
                system);
  channels_source source;
  source.length = lpsd_file_length(open->file);
  source.channels = lpsd_file_nchan(open->file);
  source.read = [open](int64_t first, int64_t count, double *out) {
    char text[4096] = "";
    if (lpsd_file_read_channels(open->file, first, count, out, text, sizeof text) != 0) {
      const int system = errno;
      throw error(reader_message(text), fault::file, system);
    }
  };
  return source;
}

}  // namespace

channels_source file_channels(const std::string &path, const file_layout &layout) {
  lpsd_file_layout l;
  l.format = format_code(layout.format);
  l.header_bytes = layout.header;
  l.nchan = layout.channels;
  l.interleaved = layout.interleaved ? 1 : 0;
  l.axis = layout.axis;
  l.count = layout.count;
  auto open = std::make_shared<OpenFile>();
  char message[4096] = "";
  const int32_t status =
      lpsd_file_open_channels(path.c_str(), &l, &open->file, message, sizeof message);
  channels_source source = source_of(open, status, message);
  if (source.length < 1) {
    // No spectrum has samples to read: refused here, naming the file and
    // the byte where its first sample would start.
    struct stat info;
    const long long size = stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    throw error(detail::format("{channels_open}'%s' holds no samples: the file ends at byte %lld, "
                               "where its first sample would start",
                               detail::literal(path).c_str(), size),
                fault::file);
  }
  return source;
}

channels_source file_channels(const std::string &path, const file_view &view) {
  const int32_t code = format_code(view.format);
  if (code == LPSD_FORMAT_NPY)
    throw error("{prefix}a view reads raw samples: use 'float64', 'float32', 'int16' or 'int32'");
  lpsd_file_view v;
  v.format = code;
  v.offset = view.offset;
  v.nchan = view.channels;
  v.length = view.length;
  v.channel_stride = view.channel_stride;
  v.sample_stride = view.sample_stride;
  auto open = std::make_shared<OpenFile>();
  char message[4096] = "";
  const int32_t status = lpsd_file_open_view(path.c_str(), &v, &open->file, message, sizeof message);
  return source_of(open, status, message);
}

}  // namespace dunvel
