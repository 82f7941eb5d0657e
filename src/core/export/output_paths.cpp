// Output names. Only the file name's own extension is replaced, so that an export stays in the
// folder of its input and inputs of different names never share an output.
#include "export/output_paths.h"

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

}  // namespace

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const std::size_t dot = ExtensionDot(path);
  std::string result(path.substr(0, dot));  // the whole path when there is no extension
  result.append(".").append(extension);
  return result;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(a, b, error) && !error) return true;
  // The output usually does not exist yet: compare the absolute, normalised paths.
  const fs::path absoluteA = fs::absolute(a, error);
  if (error) return false;
  const fs::path absoluteB = fs::absolute(b, error);
  if (error) return false;
  return absoluteA.lexically_normal() == absoluteB.lexically_normal();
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

std::optional<std::string> ScreenshotPath(std::string_view imagePath, std::string_view inputPath) {
  if (inputPath.empty()) return std::nullopt;
  const std::size_t slash = inputPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? inputPath : inputPath.substr(slash + 1);
  std::string path(imagePath);
  path.append(ReplaceExtension(name, "bmp"));
  return path;
}

}  // namespace kestul::exporting
