// The telemetry frames a reader delivered, collected by the reader fuzz targets to compare
// them with a plain reading of the same input. Each frame is also decoded both ways, by the
// byte reader and by the literal reading of its bit text, which must agree bit for bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/frame_decoder.h"
#include "fuzz_check.h"
#include "load/load_observer.h"
#include "load/record.h"
#include "support/literal_decoder.h"
#include "support/table_load.h"

namespace kestul::fuzz {

struct Telemetry {
  std::string label;
  std::string hexDump;
  bool operator==(const Telemetry& other) const {
    return label == other.label && hexDump == other.hexDump;
  }
};

// Collects every record instead of storing it. The record's values must be the literal
// reading's of the frame in the load's buffer, bit for bit, and its frame the one received.
class CollectingSink : public RecordSink {
 public:
  explicit CollectingSink(const FrameBuffer& frame) : m_frame(frame) {}
  bool OnRecord(const Record& record) override {
    const FrameBuffer& frame = m_frame;
    KESTUL_FUZZ_CHECK(frame.FrameBits().size() == 720);
    ChannelValues literal{};
    testsupport::DecodeValuesFromBits(frame.FrameBits(), literal);
    KESTUL_FUZZ_CHECK(std::memcmp(record.values.data(), literal.data(), sizeof literal) == 0);
    KESTUL_FUZZ_CHECK(record.frameSize == 91);
    KESTUL_FUZZ_CHECK(std::memcmp(record.frame, frame.Positions() + 1, 90) == 0);
    KESTUL_FUZZ_CHECK(record.label == frame.TimestampLabel());
    frames.push_back({frame.TimestampLabel(), frame.HexDump()});
    return true;
  }
  std::vector<Telemetry> frames;

 private:
  const FrameBuffer& m_frame;
};

// A reading into the record table: it keeps the first 1000 telemetry frames in order, with
// their labels, and counts the rest as dropped.
inline void CheckTableReading(const testsupport::TableLoad& state, const LoadCounts& counts,
                              const std::vector<Telemetry>& expected) {
  const auto telemetry = static_cast<std::int64_t>(expected.size());
  KESTUL_FUZZ_CHECK(counts.telemetryFrames == telemetry);
  KESTUL_FUZZ_CHECK(counts.recordsStored == std::min<std::int64_t>(telemetry, 1000));
  KESTUL_FUZZ_CHECK(counts.droppedTableFull == telemetry - counts.recordsStored);
  KESTUL_FUZZ_CHECK(state.table.RecordCount() == counts.recordsStored);
  for (int n = 1; n <= state.table.RecordCount(); ++n) {
    KESTUL_FUZZ_CHECK(state.table.Record(n).Timestamp ==
                      expected[static_cast<std::size_t>(n - 1)].label);
  }
}

}  // namespace kestul::fuzz
