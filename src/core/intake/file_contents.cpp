// Whole-file reading with the reason of a failure kept for the user.
#include "intake/file_contents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

namespace kestul {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string ErrorText(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("read error");
}

}  // namespace

bool ReadFileContents(const std::string& path, std::string& contents, std::string& reason) {
  contents.clear();
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    reason = ErrorText(errno);
    return false;
  }
  try {
    // The size of a plain file lets the text be read with a single allocation (one byte more,
    // so that its end is seen without growing); pipes and devices are read in chunks.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      if (!error && size < contents.max_size())
        contents.reserve(static_cast<std::size_t>(size) + 1);
    }
    std::size_t length = 0;
    for (;;) {
      std::size_t room = contents.capacity() - length;
      if (room == 0) room = std::max<std::size_t>(length, 1 << 16);
      contents.resize(length + room);
      errno = 0;
      const std::size_t got = std::fread(&contents[length], 1, room, file.get());
      length += got;
      if (got < room) break;
    }
    contents.resize(length);
  } catch (const std::bad_alloc&) {
    contents = std::string();
    reason = "too large to hold in memory";
    return false;
  } catch (const std::length_error&) {
    contents = std::string();
    reason = "too large to hold in memory";
    return false;
  }
  if (std::ferror(file.get())) {
    reason = ErrorText(errno);
    contents = std::string();
    return false;
  }
  return true;
}

}  // namespace kestul
