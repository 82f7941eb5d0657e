// The copy is an O_TMPFILE file where the temporary folder's file system has them, else a
// named one removed right after it is made: either way nothing is left behind, whatever ends
// the program. It is reached through /proc/self/fd, as long as its descriptor is open.
#include "intake/input_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "intake/input_file.h"
#include "intake/reader_sink.h"

namespace kestul {
namespace {

constexpr std::size_t kCopyPieceBytes = std::size_t{1} << 20;

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A new unnamed file in `folder` open for reading and writing, or -1 with errno set.
int UnnamedFile(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only a file system without unnamed files is worth a second try.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::string name = folder + "/kestul-input-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.c_str());
  return named;
}

Status WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::Failure(ReadErrorText(errno));
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return Status::Ok();
}

}  // namespace

bool InputCopy::Needed(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

InputCopy::~InputCopy() {
  if (m_fd >= 0) ::close(m_fd);
}

Status InputCopy::Make(const std::string& path, const std::function<bool()>& goOn) {
  errno = 0;
  const InputFile input(path);
  if (input.Fd() < 0) return Status::Failure(ReadErrorText(errno));
  const std::string folder = TemporaryFolder();
  m_fd = UnnamedFile(folder);
  if (m_fd < 0) {
    return Status::Failure("no temporary file for a copy of it in " + folder + ": " +
                           ReadErrorText(errno));
  }
  m_path = "/proc/self/fd/" + std::to_string(m_fd);
  std::vector<char> buffer(kCopyPieceBytes);
  std::size_t sinceProgress = 0;
  for (;;) {
    const ssize_t got = ::read(input.Fd(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Status::Failure(ReadErrorText(errno));
    }
    if (got == 0) return Status::Ok();
    const Status written = WriteAll(m_fd, buffer.data(), static_cast<std::size_t>(got));
    if (!written) {
      return Status::Failure("its copy in " + folder +
                             " could not be written: " + written.Reason());
    }
    sinceProgress += static_cast<std::size_t>(got);
    if (sinceProgress >= kKissProgressBytes) {
      sinceProgress = 0;
      if (!goOn()) {
        m_stopped = true;
        return Status::Ok();
      }
    }
  }
}

}  // namespace kestul
