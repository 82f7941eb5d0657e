// Progress of a batch read on standard error, for a person watching a terminal: which file is
// being read, the frames read so far and their rate (or, in a SatNOGS export, the entries
// left), rewritten in place on one line at most twice a second and wiped before anything else
// is written there. Nothing is shown when standard error is no terminal (a script, a log).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "load/load_observer.h"

namespace kestul::cli {

// Whether `stream` is a terminal.
bool IsTerminal(std::FILE* stream);

class LoadProgress : public LoadObserver {
 public:
  // `shown` false: tells nothing.
  LoadProgress(std::FILE* err, std::size_t fileCount, bool shown);
  bool Shown() const { return m_shown; }
  // Before file `index` (0 on) is read: its name and whether it is a SatNOGS export.
  void StartFile(std::size_t index, const std::string& path, bool satnogs);
  // After a file: the frames it had, and the line wiped.
  void EndFile(std::int64_t frames);

  // Progress from the readers: KISS frames read so far in the file, or SatNOGS entries left.
  void OnProgress(std::int64_t k) override;

 private:
  void Show(const std::string& text);

  std::FILE* m_err;
  std::size_t m_fileCount;
  bool m_shown;
  std::size_t m_index = 0;
  std::string m_name;
  bool m_satnogs = false;
  std::int64_t m_framesBefore = 0;  // frames of the files read before this one
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastShown;
  bool m_anyShown = false;
  std::size_t m_lineLength = 0;  // what is on the line now, to be wiped
};

}  // namespace kestul::cli
