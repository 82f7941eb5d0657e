// An input file opened for reading by the file readers: the descriptor, closed when the
// handle goes, and the system's words for a failure.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kestul {

class InputFile {
 public:
  // Opens `path` read-only; `flags` are added to the open flags (O_NONBLOCK for a file that
  // might be a pipe without a writer). Fd() is below 0 when that failed, with errno set.
  explicit InputFile(const std::string& path, int flags = 0)
      : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)) {}
  ~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

// The system's text for an error number, such as "No such file or directory".
inline std::string ReadErrorText(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("read error");
}

}  // namespace kestul
