// Fuzz target for the KISS capture reader and its push parser. Besides surviving any input,
// the reader must deliver exactly the telemetry frames and labels that a plain, slow reading
// of the same bytes finds, keep its counts consistent and fill the record table up to 1000
// only; the splitter, fed the input in pieces cut where the input itself says, must hand over
// exactly the frames of the plain reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "intake/kiss_codec.h"
#include "intake/kiss_reader.h"
#include "load/file_loads.h"
#include "support/memory_loads.h"
#include "support/table_load.h"
#include "telemetry_collector.h"

namespace {

using kestul::FrameBuffer;
using kestul::fuzz::CollectingSink;
using kestul::fuzz::Telemetry;

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
    text += ' ';
  }
  return text;
}

// The label as stored: at most 19 characters, with ';', CR, LF and NUL as spaces.
std::string Cut(std::string text) {
  text = text.substr(0, 19);
  for (char& c : text) {
    if (c == ';' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

// The C library's reading of a binary timestamp.
std::string MillisLabel(const std::vector<std::uint8_t>& frame) {
  std::uint64_t millis = 0;
  for (std::size_t i = 1; i <= 8; ++i) millis = (millis << 8) | frame[i];
  const auto seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return Cut(text);
}

struct Expected {
  std::vector<std::vector<std::uint8_t>> frames;  // every frame that fits, unescaped
  std::vector<Telemetry> telemetry;
  std::int64_t parts = 0;
  std::int64_t tooLong = 0;
  std::string lastLabel;
};

// The straightforward reading: split, unescape into a growing vector, look at each frame.
Expected ReadPlainly(std::string_view bytes) {
  Expected expected;
  std::vector<std::vector<std::uint8_t>> parts(1);
  for (char c : bytes) {
    if (static_cast<std::uint8_t>(c) == 0xC0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<std::uint8_t>(c));
    }
  }
  parts.pop_back();  // the text after the last FEND is no frame
  for (const auto& part : parts) {
    if (part.empty()) continue;
    ++expected.parts;
    std::vector<std::uint8_t> frame;
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (part[i] == 0xDB && i + 1 < part.size() && part[i + 1] == 0xDC) {
        frame.push_back(0xC0);
        ++i;
      } else if (part[i] == 0xDB && i + 1 < part.size() && part[i + 1] == 0xDD) {
        frame.push_back(0xDB);
        ++i;
      } else {
        frame.push_back(part[i]);
      }
    }
    if (frame.size() > 513) {
      ++expected.tooLong;
      continue;
    }
    expected.frames.push_back(frame);
    if (frame[0] == 9) {
      if (frame.size() == 9 && frame[1] == 0) {
        expected.lastLabel = MillisLabel(frame);
      } else {
        expected.lastLabel =
            frame.size() >= 2 ? Cut(std::string(frame.begin() + 1, frame.end() - 1)) : "";
      }
    } else if (frame.size() == 91) {
      expected.telemetry.push_back({expected.lastLabel, Hex(frame, 90)});
    }
  }
  return expected;
}

class CollectingFrames : public kestul::FrameSink {
 public:
  void OnFrame(const std::uint8_t* frame, std::size_t length) override {
    frames.emplace_back(frame, frame + length);
  }
  std::vector<std::vector<std::uint8_t>> frames;
};

// Feeds the splitter pieces of 1 to 64 bytes (the size of each taken from the byte at the
// start of the piece), so that cuts fall inside transpositions and right after FESCs.
void CheckSplitterInPieces(const std::uint8_t* data, std::size_t size, const Expected& expected) {
  CollectingFrames sink;
  kestul::KissSplitter splitter(sink);
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at] % 64);
    splitter.Feed(data + at, piece);
    at += piece;
  }
  splitter.Finish();
  KESTUL_FUZZ_CHECK(sink.frames == expected.frames);
  KESTUL_FUZZ_CHECK(splitter.Frames() == expected.parts);
  KESTUL_FUZZ_CHECK(splitter.FramesTooLong() == expected.tooLong);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Expected expected = ReadPlainly(bytes);
  CheckSplitterInPieces(data, size, expected);
  kestul::LoadObserver observer;

  // The states are made once (the record table sets aside its 1000 slots) and emptied for
  // every input.
  static kestul::testsupport::TableLoad sinkState;
  static kestul::testsupport::TableLoad tableState;

  // Into a sink, against the plain reading.
  {
    kestul::testsupport::TableLoad& state = sinkState;
    state.frame = FrameBuffer();
    CollectingSink sink(state.frame);
    std::string log;
    kestul::FrameLog frameLog;
    frameLog.SetSink([&log](std::string_view text) { log.append(text); });
    const kestul::LoadCounts counts =
        kestul::testsupport::LoadKissBytes(bytes, {state.frame, sink, &frameLog}, observer);
    KESTUL_FUZZ_CHECK(sink.frames == expected.telemetry);
    KESTUL_FUZZ_CHECK(counts.frames == expected.parts);
    KESTUL_FUZZ_CHECK(counts.framesTooLong == expected.tooLong);
    KESTUL_FUZZ_CHECK(counts.telemetryFrames == static_cast<std::int64_t>(sink.frames.size()));
    KESTUL_FUZZ_CHECK(counts.recordsStored == counts.telemetryFrames);
    KESTUL_FUZZ_CHECK(state.frame.TimestampLabel() == expected.lastLabel);
    // One log line of 28 + 270 characters and CR LF per telemetry frame (label of 19 or less).
    KESTUL_FUZZ_CHECK(log.size() <= 300 * sink.frames.size());
  }

  // Into the record table, which takes 1000 and drops the rest.
  {
    kestul::testsupport::TableLoad& state = tableState;
    state.frame = FrameBuffer();
    state.table.Reset();
    const kestul::LoadCounts counts =
        kestul::testsupport::LoadKissBytes(bytes, {state.frame, state.tableSink}, observer);
    kestul::fuzz::CheckTableReading(state, counts, expected.telemetry);
  }
  return 0;
}
