// Each archived frame's submission to the SatNOGS DB, kept in the archive (table submission)
// so that every frame is sent once, across outages and restarts of the program.
//
// Which frames are offered: those this station received, that is frames that a KISS capture or
// a live connection brought (frames that only SatNOGS exports or the SatNOGS DB brought are
// never sent back), kept whole (a frame archived by version 1 lacks its last byte and is never
// sent), and neither sent nor refused yet. A frame without a row has not been tried; a row says
// whether it waits (the server did not take it), was sent or was refused.
//
//   ArchiveSubmissions submissions(*store);      // the store's thread only
//   submissions.NextToShare(afterKey, 256, batch);  // oldest first
//   ... send ...  submissions.Record(frame.key, SubmissionState::kSent, now, "201");
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive_store.h"
#include "frame/status.h"

namespace kestul {

enum class SubmissionState { kWaiting = 0, kSent = 1, kRefused = 2 };

// An archived frame to offer.
struct ShareCandidate {
  std::int64_t key = 0;  // the frame's key in the archive
  std::int64_t utcMillis = 0;
  std::array<std::uint8_t, kArchivedFrameBytes> bytes{};  // as received, command byte first
  int size = 0;
};

// The lowest key a frame of `utcMillis` can have: the frames from that time on have this key or
// a higher one.
std::int64_t FirstFrameKeyOf(std::int64_t utcMillis);

class ArchiveSubmissions {
 public:
  // On the store's connection; used by the store's thread only.
  explicit ArchiveSubmissions(ArchiveStore& store);
  ~ArchiveSubmissions();
  ArchiveSubmissions(const ArchiveSubmissions&) = delete;
  ArchiveSubmissions& operator=(const ArchiveSubmissions&) = delete;

  // Up to `most` frames to offer with a key above `afterKey`, oldest first (replaces `out`).
  Status NextToShare(std::int64_t afterKey, std::size_t most, std::vector<ShareCandidate>& out);
  // How many frames to offer there are with a key of `fromKey` or above.
  Status CountToShare(std::int64_t fromKey, std::int64_t& count);
  // The key of the archived frame of `utcMillis` with these bytes, or none.
  Status FindFrame(std::int64_t utcMillis, const std::uint8_t* bytes, std::size_t size,
                   std::optional<std::int64_t>& key);
  // The frame's state, or none when it has not been tried.
  Status StateOf(std::int64_t key, std::optional<SubmissionState>& state);
  // A try of frame `key` at `nowMillis` and what it gave (committed at once).
  Status Record(std::int64_t key, SubmissionState state, std::int64_t nowMillis,
                std::string_view answer);

 private:
  struct Statements;
  ArchiveStore& m_store;
  std::unique_ptr<Statements> m_statements;
  Status Prepare();
};

}  // namespace kestul
