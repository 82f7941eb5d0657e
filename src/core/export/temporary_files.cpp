// A fixed table of entries whose state is an atomic number: 0 free, 1 being filled, 2 recorded.
// A handler reads only entries in state 2, whose folder and name no longer change.
#include "export/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kestul::exporting {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "a handler may only use lock-free atomics");

// When all 16 entries are in use, RecordTemporary returns -1 and the file is not recorded.
constexpr int kEntries = 16;
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kRecorded = 2;

// folder and name are written only while state is kFilling and read only once state is seen as
// kRecorded; the release store and the acquire load order them.
struct Entry {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[kTemporaryNameRoom] = {};
};

Entry g_entries[kEntries];

}  // namespace

int RecordTemporary(int folder, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= kTemporaryNameRoom) return -1;
  for (int i = 0; i < kEntries; ++i) {
    int expected = kFree;
    // The exchange gives a free entry to this caller alone, so two threads recording at once never
    // share one.
    if (!g_entries[i].state.compare_exchange_strong(expected, kFilling)) continue;
    g_entries[i].folder = folder;
    // length + 1 also copies the terminating NUL, which the check above keeps inside the room: a
    // 47-character name fits, a 48-character one is refused.
    std::memcpy(g_entries[i].name, name, length + 1);
    g_entries[i].state.store(kRecorded, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTemporary(int entry) {
  if (entry < 0 || entry >= kEntries) return;
  g_entries[entry].state.store(kFree, std::memory_order_release);
}

void RemoveRecordedTemporaries() {
  for (Entry& entry : g_entries) {
    if (entry.state.load(std::memory_order_acquire) == kRecorded) {
      ::unlinkat(entry.folder, entry.name, 0);
    }
  }
}

EndSignalsHeld::EndSignalsHeld() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  // m_old lets the destructor restore the earlier mask rather than an empty one.
  pthread_sigmask(SIG_BLOCK, &block, &m_old);
}

EndSignalsHeld::~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }

}  // namespace kestul::exporting
