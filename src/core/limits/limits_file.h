// The limits file "limits.ini": read it, find it, and tell what was wrong in it.
//
//   [battery_volt]            ; a channel by its key, or [ch0] .. [ch46]; never by caption
//   yellow = 6.8 .. 8.4       ; allowed range, inclusive; one side may be empty (".. 8.4")
//   red    = 6.0 .. 8.6       ; must contain the yellow range
//   persistence = 2           ; samples in a row outside before an episode opens (default 1)
//   deadband = 0.05           ; how far back inside before it closes (default 0)
//   [obc_mode]
//   red_states = SAFE, LOWPWR ; mode names of channels 6 and 7; also yellow_states
//   [status.uhf1]
//   expect = 1                ; a lamp is red when its bit differs (also persistence)
//   [colors]
//   yellow = #E6B800
//   red = #D03030
//
// Numbers are read with "." whatever the locale. A line whose first non-blank character is
// ';' or '#' is a comment, and ';' anywhere on a line begins a comment ('#' does not, as the
// colours use it). Section names and keys are compared without regard to ASCII letter case.
// Lines end in CR LF, LF or CR. A key given twice for a channel takes the later line.
//
// A bad file never stops the program: every line that cannot be used is told as an issue
// (file, line, reason) and skipped, and the rest of the file applies. A red range that does
// not contain the yellow one is told and the yellow range of that channel is dropped, so that
// the red alarm (the one that matters most) stays as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "limits/limit_set.h"

namespace kestul {

inline constexpr const char* kLimitsFileName = "limits.ini";

// A larger file is not a limits file: it is refused as a whole, with an issue.
inline constexpr std::size_t kLimitsMaxBytes = 1 << 20;

struct LimitsIssue {
  std::string file;  // the path as given, or the name passed to ParseLimits
  int line = 0;      // 1-based; 0 for the file as a whole
  std::string reason;

  // "limits.ini:12: unknown key "yelow"", or "limits.ini: <reason>" for the whole file.
  std::string Text() const;
};

struct LimitsResult {
  LimitSet limits;                  // what the usable lines set; empty when nothing was read
  std::vector<LimitsIssue> issues;  // in the order of the lines
  bool read = false;                // whether a file was found and read
};

// Parses the bytes of a limits file; `fileName` only names it in the issues.
LimitsResult ParseLimits(std::string_view fileBytes, std::string_view fileName);

// Reads the file at `path`. A missing file gives an empty set, `read` false and no issue when
// `missingIsIssue` is false (the file looked for at start), one issue when it is true (a file
// the user named). A file that is not a regular file (a FIFO, a device) is not opened for
// reading to its end, and one over kLimitsMaxBytes is refused; both are told.
LimitsResult ReadLimitsFile(const std::string& path, bool missingIsIssue);

// Where the limits file is looked for when none is named, as conf.ini is: "limits.ini" in
// `programFolder` when something of that name that is no folder is there, else
// "$XDG_CONFIG_HOME/kestul/limits.ini", where an unset, empty or relative XDG_CONFIG_HOME
// counts as "$HOME/.config". The environment values are parameters, so that the window (with
// Qt's view of them) and the CLI ask the same rule.
std::string FindLimitsFile(const std::string& programFolder, const char* xdgConfigHome,
                           const char* home);

}  // namespace kestul
