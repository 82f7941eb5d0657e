// Whole-or-nothing file writing: an unnamed file made in the target's folder (or an exclusive
// create of a short name there), linked to a short name at the end and renamed over the
// target, which replaces it in one step.
#include "export/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "export/temporary_files.h"

namespace kestul::exporting {
namespace {

// ".kestul-<12 hex digits>.tmp": short, hidden, and plainly ours should one ever be left.
std::string TemporaryNameFrom(std::mt19937_64& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".kestul-";
  std::uint64_t bits = random();
  for (int i = 0; i < 12; ++i, bits >>= 4) name.push_back(kHex[bits & 0xF]);
  return name + ".tmp";
}

std::mt19937_64& Random() {
  thread_local std::mt19937_64 random(std::random_device{}());
  return random;
}

// The file systems that cannot make unnamed files answer so (EISDIR: kernels before O_TMPFILE).
bool NoUnnamedFiles(int errorNumber) {
  return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == EINVAL;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

Status AtomicFileWriter::Fail(int errorNumber, const std::string& temporaryName) {
  if (m_status.IsOk()) {
    std::string reason = std::strerror(errorNumber);
    if (!temporaryName.empty()) {
      const std::string folder = m_folderPath == "/" ? "" : m_folderPath;
      reason += " (temporary file " + folder + "/" + temporaryName + ")";
    }
    m_status = Status::Failure(std::move(reason));
  }
  return m_status;
}

Status AtomicFileWriter::Open(const std::string& path) {
  Abandon();
  m_path = path;
  m_status = Status::Ok();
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
    return Status::Ok();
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
  const std::size_t slash = m_path.rfind('/');
  m_folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
  m_name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
  m_folder = ::open(m_folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (m_folder < 0) return Fail(errno);
  // The name itself is only used by the final rename: a name too long is told now, before
  // anything is written.
  const long nameMax = ::pathconf(m_folderPath.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && m_name.size() > static_cast<std::size_t>(nameMax)) {
    const Status failed = Fail(ENAMETOOLONG);
    Abandon();
    return failed;
  }

  int fd = -1;
  if (m_kind == TemporaryKind::kUnnamed) {
    fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && !NoUnnamedFiles(errno)) {
      const Status failed = Fail(errno);
      Abandon();
      return failed;
    }
  }
  if (fd < 0) fd = CreateNamedTemporary();
  if (fd < 0) {
    Abandon();
    return m_status;
  }
  // The new file keeps the old one's permissions, as a write in place would.
  if (replacing) {
    ::fchmod(fd, static_cast<mode_t>(target.permissions() & fs::perms::all));
  }
  m_file = ::fdopen(fd, "wb");
  if (m_file == nullptr) {
    const Status failed = Fail(errno);
    ::close(fd);
    Abandon();
    return failed;
  }
  return Status::Ok();
}

int AtomicFileWriter::CreateNamedTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryNameFrom(Random());
    const EndSignalsHeld held;
    const int fd = ::openat(m_folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_tempName = name;
      m_tempEntry = RecordTemporary(m_folder, name.c_str());
      return fd;
    }
    if (errno != EEXIST) {
      static_cast<void>(Fail(errno, name));  // kept for Commit to tell
      return -1;
    }
  }
  static_cast<void>(Fail(EEXIST, ".kestul-*.tmp"));
  return -1;
}

Status AtomicFileWriter::NameUnnamedTemporary() {
  const std::string link = "/proc/self/fd/" + std::to_string(::fileno(m_file));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryNameFrom(Random());
    const EndSignalsHeld held;
    int result = ::linkat(AT_FDCWD, link.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT) {
      // Without /proc mounted; this form needs more privilege, but is worth the try.
      result = ::linkat(::fileno(m_file), "", m_folder, name.c_str(), AT_EMPTY_PATH);
    }
    if (result == 0) {
      m_tempName = name;
      m_tempEntry = RecordTemporary(m_folder, name.c_str());
      return Status::Ok();
    }
    if (errno != EEXIST) return Fail(errno, name);
  }
  return Fail(EEXIST, ".kestul-*.tmp");
}

Status AtomicFileWriter::Write(std::string_view bytes) {
  if (!m_status.IsOk()) return m_status;
  if (m_file == nullptr) return Fail(EBADF);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
    return Fail(errno != 0 ? errno : EIO);
  }
  return Status::Ok();
}

// Every failure abandons the temporary file, so that the target stays as it was.
Status AtomicFileWriter::Commit() {
  const auto failed = [this](int errorNumber) {
    const Status status = Fail(errorNumber);
    Abandon();
    return status;
  };
  if (!m_status.IsOk() || m_file == nullptr) return failed(EBADF);
  errno = 0;
  if (std::fflush(m_file) != 0 || std::ferror(m_file) != 0) return failed(errno != 0 ? errno : EIO);
  if (!m_direct && m_tempName.empty() && !NameUnnamedTemporary().IsOk()) return failed(EIO);
  errno = 0;
  const bool closed = std::fclose(m_file) == 0;  // a full disk may only show here
  m_file = nullptr;
  if (!closed) return failed(errno != 0 ? errno : EIO);
  if (m_direct) return Status::Ok();
  if (::renameat(m_folder, m_tempName.c_str(), m_folder, m_name.c_str()) != 0) {
    return failed(errno);
  }
  ForgetTemporary(m_tempEntry);
  m_tempEntry = -1;
  m_tempName.clear();
  Abandon();  // closes the folder
  return Status::Ok();
}

void AtomicFileWriter::Abandon() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  if (!m_tempName.empty()) {
    ::unlinkat(m_folder, m_tempName.c_str(), 0);
    ForgetTemporary(m_tempEntry);
    m_tempEntry = -1;
    m_tempName.clear();
  }
  if (m_folder >= 0) {
    ::close(m_folder);
    m_folder = -1;
  }
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFileWriter writer;
  Status status = writer.Open(path);
  if (status) status = writer.Write(bytes);
  if (status) status = writer.Commit();
  return status;
}

}  // namespace kestul::exporting
