// Output names. Only the file name's own extension is replaced, so that an export stays in the
// folder of its input and inputs of different names never share an output.
#include "export/output_paths.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

namespace kestul::exporting {
namespace {

// Position of the extension's "." in `path`, or npos when the file name has none.
std::size_t ExtensionDot(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= nameStart) return std::string_view::npos;
  return dot;
}

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.nullDevice =
      S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 && minor(info.st_rdev) == 3;
  return identity;
}

}  // namespace

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const std::size_t dot = ExtensionDot(path);
  std::string result(path.substr(0, dot));  // the whole path when there is no extension
  result.append(".").append(extension);
  return result;
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return IdentityOfStat(info);
  // Not there yet: follow a symbolic link that points at nothing, then resolve the folder.
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path where = fs::absolute(path, error);
  if (error) where = path;
  for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(where, error)); ++hop) {
    const fs::path target = fs::read_symlink(where, error);
    if (error) break;
    where = target.is_absolute() ? target : where.parent_path() / target;
  }
  const fs::path folder = fs::weakly_canonical(where.parent_path(), error);
  FileIdentity identity;
  identity.resolved =
      ((error ? where.parent_path() : folder) / where.filename()).lexically_normal();
  return identity;
}

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0) return IdentityOfStat(info);
  return {};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return !a.resolved.empty() && a.resolved == b.resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
  return a == b || SameFile(IdentityOfPath(a), IdentityOfPath(b));
}

std::string ExportPath(std::string_view inputPath, std::string_view extension,
                       const std::vector<std::string>& inputPaths) {
  if (inputPath.empty()) return {};
  const std::size_t dot = ExtensionDot(inputPath);
  std::string stem(inputPath.substr(0, dot));
  std::string candidate = stem + "." + std::string(extension);
  // Each input can stand in the way of one candidate at most.
  for (std::size_t attempt = 0; attempt <= inputPaths.size(); ++attempt) {
    bool clash = false;
    for (const std::string& input : inputPaths) {
      if (SameFile(candidate, input)) {
        clash = true;
        break;
      }
    }
    if (!clash) break;
    stem += "-tlm";
    candidate = stem + "." + std::string(extension);
  }
  return candidate;
}

std::optional<std::string> ScreenshotPath(std::string_view imagePath, std::string_view inputPath,
                                          const std::vector<std::string>& inputPaths) {
  if (inputPath.empty()) return std::nullopt;
  const std::size_t slash = inputPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? inputPath : inputPath.substr(slash + 1);
  std::string stem(imagePath);
  stem.append(name.substr(0, ExtensionDot(name)));
  const auto clashes = [&](const std::string& candidate) {
    for (const std::string& input : inputPaths) {
      if (SameFile(candidate, input) || SameFile(ReplaceExtension(candidate, "png"), input)) {
        return true;
      }
    }
    return false;
  };
  std::string candidate = stem + ".bmp";
  // Each input can stand in the way of one candidate at most.
  for (std::size_t attempt = 0; attempt < inputPaths.size() && clashes(candidate); ++attempt) {
    stem += "-tlm";
    candidate = stem + ".bmp";
  }
  return candidate;
}

}  // namespace kestul::exporting
