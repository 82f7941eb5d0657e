// Whole-or-nothing file writing with the C library only: an exclusive create ("x") of a
// temporary name beside the target, then std::rename, which replaces the target in one step.
#include "export/file_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace kestul::exporting {
namespace {

// "<folder>/.<name>.<random>.tmp": hidden, and plainly ours should one ever be left behind.
std::string TemporaryName(const std::string& path, std::mt19937_64& random) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  std::uint64_t bits = random();
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(kHex[bits & 0xF]);
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + "." + suffix + ".tmp";
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Fail(int errorNumber) {
  if (m_error.empty()) m_error = std::strerror(errorNumber);
  return false;
}

bool AtomicFileWriter::Open(const std::string& path) {
  Abandon();
  m_path = path;
  m_error.clear();
  m_direct = false;
  if (path.empty() || path.back() == '/') return Fail(EISDIR);
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status target = fs::status(path, error);  // follows symbolic links
  if (!error && fs::is_directory(target)) return Fail(EISDIR);
  if (!error && fs::exists(target) && !fs::is_regular_file(target)) {
    errno = 0;
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) return Fail(errno != 0 ? errno : EIO);
    m_direct = true;
    return true;
  }
  const bool replacing = !error && fs::is_regular_file(target);
  if (replacing) {
    // A file that may not be written is not replaced either: the rename would pass by its
    // protection. Opening it to append changes nothing in it.
    errno = 0;
    std::FILE* probe = std::fopen(path.c_str(), "ab");
    if (probe == nullptr) return Fail(errno != 0 ? errno : EACCES);
    std::fclose(probe);
  }
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return Fail(error.value());
    m_path = resolved.string();
  }
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    m_tempPath = TemporaryName(m_path, random);
    errno = 0;
    m_file = std::fopen(m_tempPath.c_str(), "wbx");
    if (m_file != nullptr) {
      // The new file keeps the old one's permissions, as a write in place would.
      if (replacing) {
        fs::permissions(m_tempPath, target.permissions() & fs::perms::all,
                        fs::perm_options::replace, error);
      }
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int reason = errno != 0 ? errno : EIO;
  m_tempPath.clear();
  return Fail(reason);
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (m_file == nullptr || !m_error.empty()) return Fail(EBADF);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
    return Fail(errno != 0 ? errno : EIO);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (m_file == nullptr || !m_error.empty()) {
    Abandon();
    return Fail(EBADF);
  }
  errno = 0;
  const bool flushed = std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(m_file) == 0;  // a full disk may only show here
  const int closeError = errno;
  m_file = nullptr;
  if (!flushed || !closed) {
    Fail(!flushed ? (flushError != 0 ? flushError : EIO) : (closeError != 0 ? closeError : EIO));
    Abandon();
    return false;
  }
  if (m_direct) return true;
  errno = 0;
  if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
    Fail(errno != 0 ? errno : EIO);
    Abandon();
    return false;
  }
  m_tempPath.clear();
  return true;
}

void AtomicFileWriter::Abandon() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  if (!m_tempPath.empty()) {
    std::remove(m_tempPath.c_str());
    m_tempPath.clear();
  }
}

WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFileWriter writer;
  if (writer.Open(path) && writer.Write(bytes) && writer.Commit()) return {true, {}};
  return {false, writer.Error()};
}

}  // namespace kestul::exporting
