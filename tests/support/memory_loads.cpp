// Loads of bytes in memory through the file readers.
#include "support/memory_loads.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace kestul::testsupport {

MemoryFile::MemoryFile(std::string_view contents)
    : m_fd(::memfd_create("kestul-test", MFD_CLOEXEC)) {
  if (m_fd < 0) std::abort();  // no memory file: nothing a test could go on with
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(m_fd, contents.data() + written, contents.size() - written);
    if (n <= 0) std::abort();
    written += static_cast<std::size_t>(n);
  }
  m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemoryFile::~MemoryFile() { ::close(m_fd); }

LoadCounts LoadKissBytes(std::string_view contents, const LoadTarget& target,
                         LoadObserver& observer) {
  const MemoryFile file(contents);
  return LoadKissFile(file.Path(), target, observer);
}

LoadCounts LoadSatnogsText(std::string_view contents, const LoadTarget& target,
                           LoadObserver& observer) {
  const MemoryFile file(contents);
  return LoadSatnogsFile(file.Path(), target, observer);
}

}  // namespace kestul::testsupport
