// The KISS capture reader: framing, transpositions, timestamps, the telemetry step and the
// failures it counts instead of ending the load.
#include "intake/kiss_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "decode/frame_decoder.h"
#include "frame/reception.h"
#include "load/file_loads.h"
#include "reader_test_util.h"
#include "support/kiss_bytes.h"
#include "support/memory_loads.h"
#include "support/table_load.h"

namespace kestul {
namespace {

using readertest::RecordingObserver;
using readertest::TelemetryFrame;
using readertest::TempFile;
using testsupport::KissFrame;
using testsupport::KissTextTimestamp;
using Bytes = std::vector<std::uint8_t>;

constexpr char kFendChar = static_cast<char>(kFend);

std::string BinaryTimestamp(std::uint64_t millis) {
  Bytes frame{9};
  for (int shift = 56; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<std::uint8_t>(millis >> shift));
  }
  return KissFrame(frame);
}

struct Loaded {
  testsupport::TableLoad state;
  LoadCounts counts;
  RecordingObserver observer;
};

void Load(Loaded& run, const std::string& contents) {
  run.counts = testsupport::LoadKissBytes(contents, run.state.Target(), run.observer);
}

std::vector<std::string> Timestamps(const RecordTable& table) {
  std::vector<std::string> stamps;
  for (int n = 1; n <= table.RecordCount(); ++n) stamps.push_back(table.Record(n).Timestamp);
  return stamps;
}

// Part bytes (after command byte 1) in, the bytes the buffer holds out. A filler byte ends
// every part, since the buffer drops a frame's last byte.
TEST(KissReader, TranspositionsAreUndoneInOnePass) {
  struct Case {
    Bytes raw;
    Bytes expected;
  };
  const Case cases[] = {
      {{0xDB, 0xDC}, {0xC0}},
      {{0xDB, 0xDD}, {0xDB}},
      {{0xDB, 0x41}, {0xDB, 0x41}},
      {{0xDB, 0xDD, 0xDC}, {0xDB, 0xDC}},        // the produced DB starts nothing
      {{0xDB, 0xDB, 0xDC}, {0xDB, 0xC0}},        // a lone FESC, then a pair
      {{0xDC, 0xDD, 0x01}, {0xDC, 0xDD, 0x01}},  // TFEND and TFESC alone are data
      {{0x10, 0xDB}, {0x10, 0xDB}},              // FESC as the part's last byte
  };
  for (const Case& c : cases) {
    Loaded run;
    std::string part(1, '\x01');
    part.append(c.raw.begin(), c.raw.end());
    const bool fescLast = c.raw.back() == 0xDB;
    if (!fescLast) part += '\x7F';  // filler
    Load(run, kFendChar + part + kFendChar);
    const FrameBuffer& fb = run.state.frame;
    // Count: the unescaped bytes plus the filler; all but the part's last byte are stored.
    const std::size_t count = c.expected.size() + (fescLast ? 0 : 1);
    ASSERT_EQ(fb.Count(), static_cast<int>(count));
    EXPECT_EQ(fb.ByteAt(1), 0x01);
    for (std::size_t i = 0; i + 1 < count; ++i) {
      EXPECT_EQ(fb.ByteAt(static_cast<int>(i) + 2), c.expected[i]) << i;
    }
  }
}

// Which parts are frames: every part a FEND ends, empty ones skipped, the rest ignored.
TEST(KissReader, FramingDecidesWhichFramesAreRead) {
  const std::string stamp = KissTextTimestamp("2020-01-21 12:34:56.789");  // 23 bytes of text
  const std::string tlm = KissFrame(TelemetryFrame(1));
  const std::string tlmNoFinalFend = tlm.substr(0, tlm.size() - 1);
  const std::string tlmNoLeadingFend = tlm.substr(1);
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::string> timestamps;
    std::int64_t frames;
  };
  const Case cases[] = {
      {"empty file", "", {}, 0},
      {"no FEND at all", "\x01\x02\x03\x09", {}, 0},
      {"timestamp then telemetry", stamp + tlm, {"2020-01-21 12:34:56"}, 2},
      {"without the final FEND", stamp + tlmNoFinalFend, {}, 1},
      {"text before the first FEND", tlmNoLeadingFend + tlm, {"", ""}, 2},
      {"empty parts between FENDs",
       std::string(3, kFendChar) + stamp + std::string(2, kFendChar) + tlm,
       {"2020-01-21 12:34:56"},
       2},
      {"two frames share a timestamp",
       stamp + tlm + tlm,
       {"2020-01-21 12:34:56", "2020-01-21 12:34:56"},
       3},
      {"a later timestamp applies to later frames",
       stamp + tlm + KissTextTimestamp("2020-01-22 00:00:01.5") + tlm,
       {"2020-01-21 12:34:56", "2020-01-22 00:00:01"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded run;
    Load(run, c.contents);
    EXPECT_EQ(Timestamps(run.state.table), c.timestamps);
    EXPECT_EQ(run.counts.frames, c.frames);
    EXPECT_EQ(run.counts.recordsStored, static_cast<std::int64_t>(c.timestamps.size()));
    EXPECT_EQ(run.counts.files, 1);
    EXPECT_EQ(run.observer.calls, (std::vector<std::string>{"start", "done"}));
  }
}

TEST(KissReader, EscapedTelemetryFrameDecodesLikeTheFrameItself) {
  const Bytes frame = TelemetryFrame(7);
  const std::string file = KissTextTimestamp("2021-06-30 23:59:59xx") + KissFrame(frame);
  ASSERT_GT(file.size(), 91u + 26u);  // the transpositions made the part longer than 91
  Loaded run;
  Load(run, file);
  ASSERT_EQ(run.state.table.RecordCount(), 1);

  FrameBuffer direct;
  ASSERT_TRUE(direct.LoadFrame(frame.data(), frame.size()));
  ChannelValues expected{};
  DecodeValues(direct, expected);
  EXPECT_EQ(run.state.table.Record(1).Values, expected);
  EXPECT_EQ(run.state.frame.HexDump(), direct.HexDump());
  // The frame log line: label, count, dump.
  EXPECT_EQ(run.state.log.Text(), "2021-06-30 23:59:59 | 090 | " + direct.HexDump() + "\r\n");
}

TEST(KissReader, CommandByteDecidesBetweenTimestampAndTelemetry) {
  Bytes ninety(91, 0x35);
  ninety[0] = 9;  // 90 bytes after a timestamp command: still a timestamp
  Bytes other = TelemetryFrame(3);
  other[0] = 0x42;  // any command but 9 with 90 bytes: telemetry
  Loaded run;
  Load(run, KissFrame(ninety) + KissFrame(other));
  ASSERT_EQ(run.state.table.RecordCount(), 1);
  EXPECT_EQ(run.state.table.Record(1).Timestamp, std::string(19, '\x35'));
  EXPECT_EQ(run.counts.telemetryFrames, 1);
}

// A part beyond the buffer is skipped and counted; reading goes on with the next part.
TEST(KissReader, OversizedPartIsSkippedAndCounted) {
  const std::string tlm = KissFrame(TelemetryFrame(2));
  struct Case {
    const char* name;
    std::string part;
    std::int64_t tooLong;
    int countAfterPart;  // the part's own count when it fits, else the frame before it
  };
  const Case cases[] = {
      {"513 bytes fit", std::string(513, '\x01'), 0, 512},
      {"514 bytes", std::string(514, '\x01'), 1, 90},
      {"many more bytes", std::string(100000, '\x01'), 1, 90},
      // 1024 bytes in the file, 513 after unescaping: fits.
      {"escaped to 513",
       "\x01" +
           [] {
             std::string s;
             for (int i = 0; i < 511; ++i) s += "\xDB\xDC";
             return s;
           }() +
           "\x01",
       0, 512},
      {"escaped to 514",
       "\x01" +
           [] {
             std::string s;
             for (int i = 0; i < 513; ++i) s += "\xDB\xDD";
             return s;
           }(),
       1, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string upToPart =
        KissTextTimestamp("2020-01-21 12:00:00..") + tlm + kFendChar + c.part + kFendChar;
    Loaded partLast;
    Load(partLast, upToPart);
    EXPECT_EQ(partLast.state.frame.Count(), c.countAfterPart);

    Loaded run;
    Load(run, upToPart + tlm);
    EXPECT_EQ(run.counts.framesTooLong, c.tooLong);
    EXPECT_EQ(run.counts.Skipped(), c.tooLong);
    EXPECT_EQ(run.counts.frames, 4);
    EXPECT_EQ(run.state.table.RecordCount(), 2);
  }
}

TEST(KissReader, BinaryTimestampIsMillisecondsSince1970) {
  struct Case {
    std::uint64_t millis;
    const char* label;
  };
  const Case cases[] = {
      {1579610096000, "2020-01-21 12:34:56"},
      {1579610096999, "2020-01-21 12:34:56"},  // milliseconds are cut, not rounded
      {0, "1970-01-01 00:00:00"},
      {951782400000, "2000-02-29 00:00:00"},
      {4107542399000, "2100-02-28 23:59:59"},
      {4107542400000, "2100-03-01 00:00:00"},  // 2100 has no 29 February
      {253402300799000, "9999-12-31 23:59:59"},
      {0xC0DBC0DBC0DBull, "8689-08-07 04:06:38"},  // bytes that need transpositions
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(UtcLabelFromMillis(c.millis), c.label);
    Loaded run;
    Load(run, BinaryTimestamp(c.millis) + KissFrame(TelemetryFrame(1)));
    ASSERT_EQ(run.state.table.RecordCount(), 1);
    EXPECT_EQ(run.state.table.Record(1).Timestamp, c.label);
  }
}

// Times before 1970 count back in the same calendar.
TEST(KissReader, UtcLabelBefore1970) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1, "1969-12-31 23:59:59"},
      {-86400, "1969-12-31 00:00:00"},
      {-11670955199, "1600-02-29 12:00:01"},
      {-62135596800, "0001-01-01 00:00:00"},
  };
  for (const auto& [seconds, label] : cases) EXPECT_EQ(UtcLabelFromSeconds(seconds), label);
}

// Command-9 frames that are not 8 bytes starting with 0x00 keep the text rule.
TEST(KissReader, OtherTimestampFramesKeepTheTextRule) {
  const std::vector<Bytes> frames = {
      {9, 0x01, 0x70, 0xC6, 0x33, 0xD0, 0x80, 0x41, 0x42},        // 8 bytes, first not 0
      {9, 0x00, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36},              // 7 bytes
      {9, 0x00, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38},  // 9 bytes
  };
  for (const Bytes& frame : frames) {
    Loaded run;
    Load(run, KissFrame(frame));
    // Text: the bytes after the command byte but the last, a NUL among them as a space.
    std::string text(frame.begin() + 1, frame.end() - 1);
    std::replace(text.begin(), text.end(), '\0', ' ');
    EXPECT_EQ(run.state.frame.TimestampLabel(), text);
  }
}

// The conversion against the C library's over many dates, including far ones.
TEST(KissReader, UtcLabelAgreesWithTheCLibrary) {
  const std::uint64_t limit = (std::uint64_t{1} << 56) - 1;
  std::vector<std::uint64_t> samples = {limit, limit - 999, 86399999, 86400000};
  for (std::uint64_t ms = 0; ms < 20000ull * 86400000; ms += 86400000ull * 7 + 3661001) {
    samples.push_back(ms);
  }
  for (std::uint64_t ms = 1; ms < limit / 3; ms = ms * 3 + 12345) samples.push_back(ms);
  for (std::uint64_t ms : samples) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    ASSERT_NE(gmtime_r(&seconds, &parts), nullptr);
    char expected[64];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &parts);
    // Years beyond 9999 have five or more digits on both sides.
    EXPECT_EQ(UtcLabelFromMillis(ms), expected) << ms;
  }
}

TEST(KissReader, FullTableDropsAndCountsFurtherFrames) {
  std::string file = KissTextTimestamp("2020-01-21 12:34:56..");
  for (int i = 0; i < 1003; ++i) file += KissFrame(TelemetryFrame(static_cast<unsigned>(i)));
  file += KissTextTimestamp("2020-01-21 13:00:00..");  // still read after the table filled
  Loaded run;
  Load(run, file);
  EXPECT_EQ(run.state.table.RecordCount(), RecordTable::kCapacity);
  EXPECT_EQ(run.counts.telemetryFrames, 1003);
  EXPECT_EQ(run.counts.recordsStored, 1000);
  EXPECT_EQ(run.counts.droppedTableFull, 3);
  EXPECT_EQ(run.counts.Skipped(), 3);
  EXPECT_EQ(run.state.frame.TimestampLabel(), "2020-01-21 13:00:00");
  // Every telemetry frame has its log line, stored or not.
  std::size_t lines = 0;
  for (std::size_t p = 0; (p = run.state.log.Text().find("\r\n", p)) != std::string::npos; p += 2) {
    ++lines;
  }
  EXPECT_EQ(lines, 1003u);
}

TEST(KissReader, FilesAreReadOrReportedAndTheLoadGoesOn) {
  const std::string contents =
      KissTextTimestamp("2020-01-21 12:34:56..") + KissFrame(TelemetryFrame(5));
  TempFile good("kiss_reader_good.kss", contents);
  testsupport::TableLoad state;
  RecordingObserver observer;

  const std::string missing = good.Path() + ".missing";
  LoadCounts total = LoadKissFile(missing, state.Target(), observer);
  total += LoadKissFile(std::string(::testing::TempDir()), state.Target(), observer);  // a folder
  total += LoadKissFile(good.Path(), state.Target(), observer);

  EXPECT_EQ(total.unreadableFiles, 2);
  EXPECT_EQ(total.files, 1);
  ASSERT_EQ(total.problems.size(), 2u);
  EXPECT_EQ(total.problems[0],
            (LoadProblem{missing, Status::Failure("No such file or directory")}));
  EXPECT_EQ(total.problems[1],
            (LoadProblem{std::string(::testing::TempDir()), Status::Failure("Is a directory")}));
  EXPECT_EQ(state.table.RecordCount(), 1);
  EXPECT_EQ(state.table.Record(1).Timestamp, "2020-01-21 12:34:56");
  EXPECT_EQ(observer.calls,
            (std::vector<std::string>{"start", "done", "start", "done", "start", "done"}));
}

}  // namespace
}  // namespace kestul
