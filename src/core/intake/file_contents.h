// Reading a whole input file into memory in one go, for the two readers.
#pragma once

#include <string>

namespace kestul {

// Reads the file's bytes into `contents`. On failure returns false and says why in `reason`
// (the system's text, such as "No such file or directory").
bool ReadFileContents(const std::string& path, std::string& contents, std::string& reason);

}  // namespace kestul
