// A copy of an input that can be read only once, front to back (a pipe, a FIFO, a socket,
// such as /dev/stdin fed by a pipe or a process substitution): what it gives is copied to an
// unnamed file in the temporary folder, which can then be read like any regular file, from its
// end too, and looked into without losing a byte. The copy goes when the object goes.
#pragma once

#include <functional>
#include <string>

#include "frame/status.h"

namespace kestul {

class InputCopy {
 public:
  // Whether `path` must be copied before it is read: it leads to a pipe or a socket. Regular
  // files, folders, devices and paths that cannot be looked at are read as they are.
  static bool Needed(const std::string& path);

  InputCopy() = default;
  ~InputCopy();
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;

  // Copies everything `path` gives until its end, a piece at a time (memory stays bounded).
  // `goOn` is asked after every kKissProgressBytes bytes; false ends the copy (Stopped()). A
  // failure tells whether the input could not be read or its copy could not be written (a
  // full disk, with the system's words).
  Status Make(const std::string& path, const std::function<bool()>& goOn);
  bool Stopped() const { return m_stopped; }
  // A path that opens the copy once it is made.
  const std::string& Path() const { return m_path; }

 private:
  int m_fd = -1;
  std::string m_path;
  bool m_stopped = false;
};

}  // namespace kestul
