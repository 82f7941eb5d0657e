// Files written whole or not at all: the bytes go into a temporary file in the target's
// folder, which replaces the target in one rename only when everything has been written. A
// failure removes the temporary file and leaves the target as it was, with the reason in words.
//
// The temporary file has no name while it is written (O_TMPFILE), so a run that ends in any
// way, even killed, leaves nothing behind; it gets a short hidden name only for the moment of
// the rename. Where the file system has no unnamed files, it is made under a short hidden name
// from the start. Either way the target's own name may be as long as the file system allows.
// Named temporaries are recorded for a signal handler (temporary_files.h).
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

#include "frame/status.h"

namespace kestul::exporting {

enum class TemporaryKind {
  kUnnamed,  // unnamed where the file system allows it, else named
  kNamed,    // named from the start (what a file system without unnamed files gets)
};

class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(TemporaryKind kind = TemporaryKind::kUnnamed) : m_kind(kind) {}
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Each step fails with the reason of the first failure, such as "Permission denied"; once a
  // step has failed, every later one fails with that same reason and writes nothing. A failure
  // of the temporary file rather than of the target names it: "File exists (temporary file
  // /d/.kestul-...)".

  // Creates the temporary file in the target's folder.
  Status Open(const std::string& path);
  // Appends bytes.
  Status Write(std::string_view bytes);
  // Closes the temporary file and renames it over the target.
  Status Commit();
  // Closes and removes the temporary file; the target is left as it was.
  void Abandon();

  const std::string& Path() const { return m_path; }
  // The temporary file's name in the target's folder while it has one, else empty.
  const std::string& TemporaryName() const { return m_tempName; }

 private:
  Status Fail(int errorNumber, const std::string& temporaryName = {});
  int CreateNamedTemporary();
  Status NameUnnamedTemporary();

  TemporaryKind m_kind;
  std::FILE* m_file = nullptr;
  bool m_direct = false;  // writing straight into a device or pipe
  int m_folder = -1;      // the target's folder, open while a temporary exists
  std::string m_path;     // the target, symbolic links followed
  std::string m_folderPath;
  std::string m_name;              // the target's name in its folder
  std::string m_tempName;          // the temporary's name, while it has one
  int m_tempEntry = -1;            // its entry among the recorded temporaries
  Status m_status = Status::Ok();  // the first failure, once there is one
};

// Writes the whole file through AtomicFileWriter.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace kestul::exporting
