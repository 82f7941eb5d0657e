// The reader choice: the first byte of the file, then the ending of its name.
#include "intake/reader_choice.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "intake/kiss_codec.h"

namespace kestul {
namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithFolded(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  name.remove_prefix(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (FoldCase(name[i]) != ending[i]) return false;
  }
  return true;
}

// The first byte of a plain file, or -1 when there is none to read. Pipes and devices are not
// looked into: a byte taken from a pipe would be missing when the reader opens it.
int FirstByte(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  const int byte = std::fgetc(file);  // EOF for an empty file or a read error
  std::fclose(file);
  return byte == EOF ? -1 : byte;
}

}  // namespace

InputKind ChooseReader(const std::string& path) { return ChooseReader(path, path); }

InputKind ChooseReader(const std::string& path, const std::string& contentPath) {
  if (FirstByte(contentPath) == kFend) return InputKind::kKiss;
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return EndsWithFolded(name, ".kss") || EndsWithFolded(name, ".kiss") ? InputKind::kKiss
                                                                       : InputKind::kSatnogs;
}

}  // namespace kestul
