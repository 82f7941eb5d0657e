// Loads of a capture or an export held in memory, for tests and fuzzers: the bytes are put in
// an anonymous in-memory file and read by the program's own file readers through its path, so
// that there is one reader and no copy of it for memory.
#pragma once

#include <string>
#include <string_view>

#include "load/file_loads.h"

namespace kestul::testsupport {

// An anonymous file in memory holding `contents`, with a path that opens it; closed (and gone)
// with the object.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view contents);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  int m_fd;
  std::string m_path;
};

// LoadKissFile and LoadSatnogsFile for bytes in memory.
LoadCounts LoadKissBytes(std::string_view contents, const LoadTarget& target,
                         LoadObserver& observer);
LoadCounts LoadSatnogsText(std::string_view contents, const LoadTarget& target,
                           LoadObserver& observer);

}  // namespace kestul::testsupport
