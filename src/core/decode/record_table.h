// Decoded records: one TlmRecord per telemetry frame in a fixed table of 1000 slots.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/channel_catalogue.h"
#include "frame/reception.h"

namespace kestul {

using ChannelValues = std::array<double, kChannelCount>;

struct TlmRecord {
  std::string Timestamp;   // the timestamp label at decoding time, at most 19 characters
  ChannelValues Values{};  // engineering values by channel 0..46
  // Where and when the frame was received, as its load told: UTC milliseconds (kNoUtcTime when
  // the label is no UTC time), the kind of source and the SatNOGS station (or empty).
  std::int64_t UtcMillis = kNoUtcTime;
  SourceKind Source = SourceKind::kKissFile;
  std::string Station;
};

// Records numbered 1..1000. The slots are set aside once; a reset only sets the count to 0,
// and the next record reuses the first slot.
class RecordTable {
 public:
  static constexpr int kCapacity = 1000;

  RecordTable();

  // False until the first reset: the count then has no number yet (shown as empty text) and
  // counts as 0.
  bool HasRecordCount() const { return m_hasCount; }
  int RecordCount() const { return m_count; }
  bool IsFull() const { return m_count >= kCapacity; }

  // Empties the table: RecordCount becomes 0. Stored slots are left as they are.
  void Reset();

  // Record n, 1..1000. A slot never written holds zeros and an empty timestamp.
  const TlmRecord& Record(int n) const { return m_slots[static_cast<std::size_t>(n - 1)]; }

  // The slot that the next record goes into, or nullptr when the table is full. The record
  // counts only after Commit, so that readers never see a half-written record.
  TlmRecord* NextSlot();
  void Commit();

 private:
  std::vector<TlmRecord> m_slots;
  int m_count = 0;
  bool m_hasCount = false;
};

}  // namespace kestul
