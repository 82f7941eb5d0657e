// Names of the files the program writes: exports beside the file read last, screenshots in
// the screenshot folder. Paths use "/" as the separator.
#pragma once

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

// True when both paths name the same file: the same text, the same file on disk, or the same
// absolute path once "." and ".." are resolved.
bool SameFile(const std::string& a, const std::string& b);

// The screenshot path: `imagePath` as it stands (a plain prefix, no separator added) and the
// name of the file read last with its extension replaced by "bmp". Nothing for an empty
// input path.
std::optional<std::string> ScreenshotPath(std::string_view imagePath, std::string_view inputPath);

}  // namespace kestul::exporting
