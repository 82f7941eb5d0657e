// Files written whole or not at all: the bytes go into a temporary file beside the target,
// which is renamed over the target only when everything has been written. A failure removes
// the temporary file and leaves the target as it was, with the reason in words.
//
// Only regular files are replaced that way. A target that is a device or a pipe (/dev/null,
// /dev/stdout, a FIFO) is written directly: renaming over it would put a plain file in its
// place. A symbolic link is followed, so the file it names is replaced and the link stays.
// A file that this user may not write is left alone with the reason ("Permission denied"),
// and a replaced file keeps its permissions, as a write in place would have it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestul::exporting {

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file in the target's folder.
  bool Open(const std::string& path);
  // Appends bytes; false (and nothing more is written) after the first failure.
  bool Write(std::string_view bytes);
  // Closes the temporary file and renames it over the target.
  bool Commit();
  // Closes and removes the temporary file; the target is left as it was.
  void Abandon();

  // The reason of the first failure, such as "Permission denied".
  const std::string& Error() const { return m_error; }
  const std::string& Path() const { return m_path; }

 private:
  bool Fail(int errorNumber);

  std::FILE* m_file = nullptr;
  bool m_direct = false;  // writing straight into a device or pipe
  std::string m_path;
  std::string m_tempPath;
  std::string m_error;
};

struct WriteResult {
  bool ok = false;
  std::string reason;  // empty when ok
};

// Writes the whole file through AtomicFileWriter.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace kestul::exporting
