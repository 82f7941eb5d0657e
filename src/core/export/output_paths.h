// Names of the files the program writes: exports beside the file read last, screenshots in
// the screenshot folder. Paths use "/" as the separator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestul::exporting {

// The path with the extension of its file name (the text after the name's last ".") replaced
// by `extension`; a name without one gets "." and `extension` appended. Dots in folder names
// do not count, nor does the dot that begins a hidden file's name (".pass" has no extension).
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// The export path for `inputPath` (the file read last) with `extension`, such as "csv". When
// that names one of the files the records came from (a SatNOGS pass1.csv), "-tlm" goes before
// the extension (pass1-tlm.csv), as often as needed, so that no input is ever written over.
// Empty for an empty input path.
std::string ExportPath(std::string_view inputPath, std::string_view extension,
                       const std::vector<std::string>& inputPaths);

// Where a path leads, for telling whether two names reach one file. A file that exists is its
// device and inode, however it is named (links, "..", /dev/stdout, /proc/self/fd/1); a file
// that does not exist yet is the folder it would be made in, with symbolic links followed, and
// its name.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool nullDevice = false;  // the null device: takes any number of writers and loses nothing
  std::string resolved;     // when it does not exist: the absolute, resolved path
};

FileIdentity IdentityOfPath(const std::string& path);
// The file open as descriptor `fd` (such as 1, standard output); not existing when closed.
FileIdentity IdentityOfDescriptor(int fd);

bool SameFile(const FileIdentity& a, const FileIdentity& b);
// True when both paths reach the same file.
bool SameFile(const std::string& a, const std::string& b);

// The screenshot path: `imagePath` as it stands (a plain prefix, no separator added) and the
// name of the file read last with its extension replaced by "bmp". When that BMP, or the PNG
// the converter makes beside it, is one of `inputPaths`, "-tlm" goes before the extension as
// often as needed, as for the exports. Nothing for an empty input path.
std::optional<std::string> ScreenshotPath(std::string_view imagePath, std::string_view inputPath,
                                          const std::vector<std::string>& inputPaths = {});

}  // namespace kestul::exporting
