// The temporary files that exist under a name right now, so that a signal handler can remove
// them before the program ends. Each is kept as an open folder and a short name in a fixed
// table; nothing here allocates, and every function may be called from a signal handler.
#pragma once

#include <signal.h>

#include <cstddef>

namespace kestul::exporting {

// Room for a temporary's name (not its folder); longer names are not recorded.
inline constexpr std::size_t kTemporaryNameRoom = 48;

// Records the file `name` in the folder open as `folder`. Returns the entry's number, or -1
// when the table is full or the name too long (the file is then simply not recorded).
int RecordTemporary(int folder, const char* name);

// Forgets entry `entry` (-1 is ignored); the file itself is left alone.
void ForgetTemporary(int entry);

// Removes every recorded file. For a handler of a signal that ends the program.
void RemoveRecordedTemporaries();

// Blocks the signals that end a run (SIGINT, SIGTERM) in this thread while it lives, so that a
// temporary is never created without being recorded, nor recorded without being there.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t m_old;
};

}  // namespace kestul::exporting
