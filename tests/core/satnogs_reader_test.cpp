// The SatNOGS CSV reader: line ends, the heading, duplicates, the reverse order, the byte
// count rule, unreadable lines and the two summary lines of the frame log.
#include "intake/satnogs_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame_buffer.h"
#include "load/file_loads.h"
#include "reader_test_util.h"
#include "support/duplicate_lines.h"
#include "support/literal_decoder.h"
#include "support/memory_loads.h"
#include "support/table_load.h"

namespace kestul {
namespace {

using readertest::RecordingObserver;
using readertest::TelemetryFrame;
using readertest::TempFile;
using testsupport::HexPair;
using testsupport::RemoveAdjacentDuplicates;

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  std::string text;
  for (std::size_t i = from; i < bytes.size(); ++i) text += HexPair(bytes[i]);
  return text;
}

// "2020-01-21 12:34:SS|" and the 180 hexadecimal digits of a telemetry frame.
std::string DataLine(int second, unsigned seed = 0) {
  char time[32];
  std::snprintf(time, sizeof time, "2020-01-21 12:%02d:%02d|", second / 60 % 60, second % 60);
  return time + Hex(TelemetryFrame(seed + static_cast<unsigned>(second)), 1);
}

std::string Label(int second) { return DataLine(second).substr(0, 19); }

struct Loaded {
  testsupport::TableLoad state;
  LoadCounts counts;
  RecordingObserver observer;
};

void Load(Loaded& run, const std::string& contents) {
  run.counts = testsupport::LoadSatnogsText(contents, run.state.Target(), run.observer);
}

std::vector<std::string> Timestamps(const RecordTable& table) {
  std::vector<std::string> stamps;
  for (int n = 1; n <= table.RecordCount(); ++n) stamps.push_back(table.Record(n).Timestamp);
  return stamps;
}

std::string Summary(int lines, int kept) {
  return "records from SatNOGS: " + std::to_string(lines) +
         "\r\nafter removing duplicates: " + std::to_string(kept) + "\r\n";
}

// Which lines become records, in which order, and what the summary lines say: the number of
// line ends, and what de-duplication keeps of lines 1 to that number, the text after the last
// line end included.
TEST(SatnogsReader, LinesHeadingDuplicatesAndOrder) {
  const std::string a = DataLine(1), b = DataLine(2), c = DataLine(3);
  struct Case {
    const char* name;
    std::string contents;
    int lines;
    int kept;
    int frames;  // lines handled: every line but a heading
    std::vector<std::string> timestamps;
  };
  const Case cases[] = {
      {"empty file", "", -1, -1, 0, {}},
      {"heading and three lines",
       "timestamp|frame\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n",
       4,
       4,
       3,
       {Label(3), Label(2), Label(1)}},
      {"export without heading",
       a + "\r\n" + b + "\r\n" + c + "\r\n",
       3,
       3,
       3,
       {Label(3), Label(2), Label(1)}},
      {"lines ended by LF alone",
       a + "\n" + b + "\n" + c + "\n",
       3,
       3,
       3,
       {Label(3), Label(2), Label(1)}},
      {"mixed line ends", a + "\n" + b + "\r\n" + c, 2, 2, 3, {Label(3), Label(2), Label(1)}},
      {"last line without line end", a + "\r\n" + b, 1, 1, 2, {Label(2), Label(1)}},
      {"one line without line end", a, 0, 0, 1, {Label(1)}},
      {"heading alone", "timestamp|frame\r\n", 1, 1, 0, {}},
      {"an empty line alone", "\r\n", 1, 1, 0, {}},
      {"adjacent duplicates",
       a + "\r\n" + a + "\r\n" + a + "\r\n" + b + "\r\n",
       4,
       3,
       2,
       {Label(2), Label(1)}},
      {"equal lines apart",
       a + "\r\n" + b + "\r\n" + a + "\r\n",
       3,
       3,
       3,
       {Label(1), Label(2), Label(1)}},
      {"duplicate of the heading kept", "h\r\nh\r\n" + a + "\r\n", 3, 3, 2, {Label(1)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Loaded run;
    Load(run, k.contents);
    EXPECT_EQ(run.state.log.Text().substr(0, Summary(k.lines, k.kept).size()),
              Summary(k.lines, k.kept));
    EXPECT_EQ(Timestamps(run.state.table), k.timestamps);
    EXPECT_EQ(run.counts.frames, k.frames);
    EXPECT_EQ(run.counts.files, 1);
    EXPECT_EQ(run.counts.Skipped(), 0);
  }
}

// A lone CR is text: the line goes on, here into a hexadecimal text that cannot be read.
TEST(SatnogsReader, LoneCarriageReturnDoesNotEndALine) {
  Loaded run;
  Load(run, DataLine(1) + "\r\n" + DataLine(2) + "\r" + DataLine(3) + "\r\n");
  EXPECT_EQ(run.state.log.Text().substr(0, Summary(2, 2).size()), Summary(2, 2));
  EXPECT_EQ(Timestamps(run.state.table), std::vector<std::string>{Label(1)});
  EXPECT_EQ(run.counts.linesUnreadable, 1);
}

// 179 to 181 hexadecimal characters make 90 bytes: a telemetry frame.
TEST(SatnogsReader, ByteCountRoundsHalvesToEven) {
  const std::string full = DataLine(0) + "AB";  // 182 hexadecimal characters
  struct Case {
    std::size_t hexLength;
    int count;
  };
  const Case cases[] = {{178, 89}, {179, 90}, {180, 90}, {181, 90}, {182, 91},
                        {0, 0},    {1, 0},    {3, 2},    {5, 2},    {7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hexLength);
    Loaded run;
    Load(run, "heading\r\n" + full.substr(0, 20 + c.hexLength) + "\r\n");
    EXPECT_EQ(run.state.frame.Count(), c.count);
    EXPECT_EQ(run.state.table.RecordCount(), c.count == 90 ? 1 : 0);
    EXPECT_EQ(run.state.frame.ByteAt(1), 0);  // command byte 0
    EXPECT_EQ(run.state.frame.TimestampLabel(), Label(0));
  }
}

TEST(SatnogsReader, TelemetryLineInTheFrameLog) {
  const std::vector<std::uint8_t> frame = TelemetryFrame(9);
  const std::string line = "2020-01-21 12:34:56|" + Hex(frame, 1);
  Loaded run;
  Load(run, line + "\r\n");
  FrameBuffer direct;
  ASSERT_TRUE(direct.LoadFrame(frame.data(), frame.size()));
  ASSERT_EQ(direct.HexDump().substr(0, 3), "00 ");
  EXPECT_EQ(run.state.log.Text(),
            Summary(1, 1) + "2020-01-21 12:34:56 | 090 | " + direct.HexDump() + "\r\n");
}

// A pair that is not hexadecimal: the line is counted and not decoded; nothing of the frame
// before it is used. Characters beyond the pairs are never read.
TEST(SatnogsReader, UnreadableHexPairSkipsTheLine) {
  const std::string good = DataLine(1);
  std::string bad = DataLine(2);
  bad.replace(60, 2, "G1");
  std::string lowerCase = DataLine(3);
  for (char& ch : lowerCase) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  lowerCase.replace(0, 19, Label(3));
  const std::string extraCharacter = DataLine(4) + "Z";         // 181 characters: the Z is not read
  std::string badLastDigit = DataLine(5).substr(0, 199) + "x";  // 179 characters
  std::string spaceInPair = DataLine(6);
  spaceInPair[21] = ' ';

  Loaded run;
  Load(run, good + "\r\n" + bad + "\r\n" + lowerCase + "\r\n" + extraCharacter + "\r\n" +
                badLastDigit + "\r\n" + spaceInPair + "\r\n");
  EXPECT_EQ(Timestamps(run.state.table), (std::vector<std::string>{Label(4), Label(3), Label(1)}));
  EXPECT_EQ(run.counts.linesUnreadable, 3);
  EXPECT_EQ(run.counts.Skipped(), 3);
  EXPECT_EQ(run.counts.frames, 6);

  // Read last, the bad line sets its label but leaves the good line's frame in the buffer
  // and adds no record.
  Loaded last;
  Load(last, "heading\r\n" + bad + "\r\n" + good + "\r\n");
  FrameBuffer direct;
  const std::vector<std::uint8_t> goodFrame = TelemetryFrame(1);
  ASSERT_TRUE(direct.LoadFrame(goodFrame.data(), goodFrame.size()));
  EXPECT_EQ(last.state.frame.HexDump(), direct.HexDump());
  EXPECT_EQ(last.state.frame.TimestampLabel(), Label(2));
  EXPECT_EQ(Timestamps(last.state.table), std::vector<std::string>{Label(1)});
  EXPECT_EQ(last.counts.linesUnreadable, 1);
}

// Frames beyond the buffer: the label is set, the line counted and passed over. A SatNOGS line
// has no command byte, so its limit is 512 frame bytes, counted apart from KISS frames.
TEST(SatnogsReader, OverlongLineSetsTheLabelAndIsCounted) {
  const std::string fits = "2020-01-21 12:00:01|" + std::string(1024, 'A');     // 512 bytes
  const std::string tooLong = "2020-01-21 12:00:02|" + std::string(1026, 'A');  // 513 bytes
  Loaded run;
  Load(run, fits + "\r\n" + tooLong + "||Station_22\r\n");
  EXPECT_EQ(run.counts.linesTooLong, 1);
  EXPECT_EQ(run.counts.framesTooLong, 0);
  EXPECT_EQ(run.counts.Skipped(), 1);
  EXPECT_EQ(run.state.frame.Count(), 512);
  EXPECT_EQ(run.state.frame.TimestampLabel(), "2020-01-21 12:00:01");

  Loaded last;
  Load(last, fits + "\r\n" + tooLong.substr(0, 19) + "|" + std::string(100000, '0') + "\r\n");
  EXPECT_EQ(last.counts.linesTooLong, 1);
}

TEST(SatnogsReader, ProgressAtEveryHundredthEntry) {
  std::string file;
  for (int i = 0; i < 250; ++i) file += DataLine(i) + "\r\n";
  Loaded run;
  Load(run, file);
  EXPECT_EQ(run.observer.calls, (std::vector<std::string>{"start", "200", "100", "done"}));
  EXPECT_EQ(run.state.table.RecordCount(), 250);
}

// Counts the progress points of a reading, those before the summary lines (the forward pass)
// apart, and stops it at the point numbered `stopAt` (1 for the first; 0: never).
class PassCounter : public ReaderSink {
 public:
  explicit PassCounter(int stopAt) : m_stopAt(stopAt) {}
  void OnLogText(std::string_view /*text*/) override {
    if (forwardPoints < 0) forwardPoints = points;
  }
  bool OnTelemetryFrame(const FrameBuffer& /*frame*/, const Reception& /*reception*/) override {
    return true;
  }
  void OnProgress(std::int64_t /*k*/) override { ++points; }
  bool StopRequested() const override { return points == m_stopAt; }

  int points = 0;
  int forwardPoints = -1;  // points before the summary lines; -1: no summary logged

 private:
  int m_stopAt;
};

// Files of few entries still make progress points, every 8 MiB in both passes, and can be
// stopped at any of them.
TEST(SatnogsReader, ProgressByBytesInBothPasses) {
  constexpr std::size_t kSize = std::size_t{40} << 20;
  struct Case {
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"empty lines", std::string(kSize, '\n')},
      {"one long line", std::string(kSize, 'x')},
  };
  for (const Case& c : cases) {
    const testsupport::MemoryFile file(c.contents);
    FrameBuffer frame;
    PassCounter all(0);
    const ReadOutcome read = FeedSatnogsFile(file.Path(), frame, all);
    EXPECT_TRUE(read.status.IsOk()) << c.name;
    EXPECT_FALSE(read.stopped) << c.name;
    EXPECT_EQ(all.forwardPoints, 5) << c.name;
    EXPECT_EQ(all.points, 10) << c.name;

    PassCounter first(1);
    const ReadOutcome stoppedFirst = FeedSatnogsFile(file.Path(), frame, first);
    EXPECT_TRUE(stoppedFirst.stopped) << c.name;
    EXPECT_EQ(first.points, 1) << c.name;
    EXPECT_EQ(first.forwardPoints, -1) << c.name;

    PassCounter backward(6);
    const ReadOutcome stoppedBackward = FeedSatnogsFile(file.Path(), frame, backward);
    EXPECT_TRUE(stoppedBackward.stopped) << c.name;
    EXPECT_EQ(backward.points, 6) << c.name;
    EXPECT_EQ(backward.forwardPoints, 5) << c.name;
  }
}

TEST(SatnogsReader, FullTableKeepsTheNewestLinesFirst) {
  std::string file;
  for (int i = 0; i < 1004; ++i)
    file += DataLine(i % 3600, static_cast<unsigned>(i / 3600)) + "\r\n";
  Loaded run;
  Load(run, file);
  EXPECT_EQ(run.state.table.RecordCount(), RecordTable::kCapacity);
  EXPECT_EQ(run.counts.droppedTableFull, 4);
  EXPECT_EQ(run.counts.recordsStored, 1000);
  // The last line of the file is record 1; the first four lines found the table full.
  EXPECT_EQ(run.state.table.Record(1).Timestamp, Label(1003));
  EXPECT_EQ(run.state.table.Record(1000).Timestamp, Label(4));
  EXPECT_EQ(run.observer.calls.back(), "done");
}

TEST(SatnogsReader, RemoveAdjacentDuplicates) {
  using Lines = std::vector<std::string_view>;
  EXPECT_FALSE(RemoveAdjacentDuplicates({}).has_value());
  EXPECT_FALSE(RemoveAdjacentDuplicates({"only"}).has_value());
  const auto kept = RemoveAdjacentDuplicates({"h", "a", "a", "b", "a", "A", "A", ""});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, (Lines{"", "a", "b", "a", "A", ""}));
  EXPECT_EQ(*RemoveAdjacentDuplicates({"a", "a"}), (Lines{"", "a"}));  // line 0 never copied
}

// The reader drops duplicates as it goes, from the end of the file; on exports full of runs
// it keeps what the rule over the whole list keeps: the same count in the summary, and the
// kept entries as records, newest first.
TEST(SatnogsReader, StreamingDuplicateRuleAgreesWithTheWholeList) {
  const std::string pool[] = {DataLine(1), DataLine(2), DataLine(3)};
  std::mt19937 random(7);
  for (int file = 0; file < 300; ++file) {
    std::string contents = "timestamp|frame\n";
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      contents += pool[random() % 3];
      if (i + 1 < count || random() % 2 == 0) contents += '\n';
    }
    std::vector<std::string_view> lines;  // lines 0..U: the pieces between line ends
    for (std::size_t at = 0;;) {
      const std::size_t end = contents.find('\n', at);
      lines.push_back(std::string_view(contents).substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    const auto kept = RemoveAdjacentDuplicates(lines);
    ASSERT_TRUE(kept.has_value());
    std::vector<std::string>
        expected;  // newest first; the empty text after the last LF is no entry
    for (std::size_t a = kept->size() - 1; a >= 1; --a) {
      if (!(*kept)[a].empty()) expected.emplace_back((*kept)[a].substr(0, 19));
    }
    SCOPED_TRACE(contents);
    Loaded run;
    Load(run, contents);
    const int u = static_cast<int>(lines.size()) - 1;
    const int a = static_cast<int>(kept->size()) - 1;
    EXPECT_EQ(run.state.log.Text().substr(0, Summary(u, a).size()), Summary(u, a));
    EXPECT_EQ(Timestamps(run.state.table), expected);
  }
}

// The first line is a heading only when it does not begin like a data line. A data line with
// a fault stays data, and its fault is counted as the same line's fault is further down.
TEST(SatnogsReader, FirstLineIsAHeadingOnlyWithoutATimeText) {
  const std::string good = DataLine(1);
  const std::string data = DataLine(2);
  const auto with = [&data](std::size_t at, const std::string& bytes, std::size_t replaced = 0) {
    return std::string(data).replace(at, replaced, bytes);
  };
  struct Case {
    const char* name;
    std::string first;
    int headings;
    int unreadable;
    std::vector<std::string> timestamps;
  };
  const Case cases[] = {
      {"heading", "timestamp|frame", 1, 0, {Label(1)}},
      {"heading of today's fields", "timestamp|frame|observer|station", 1, 0, {Label(1)}},
      {"heading of many words", "reception_time_text|frame_in_hex_2020", 1, 0, {Label(1)}},
      {"empty first line", "", 0, 0, {Label(1)}},
      {"data line", data, 0, 0, {Label(1), Label(2)}},
      {"data line with more fields",
       data + "||SONIKS: Station_22-KO04hr",
       0,
       0,
       {Label(1), Label(2)}},
      {"space before the time", " " + data, 0, 1, {Label(1)}},
      {"NUL before the time", with(0, std::string(1, '\0')), 0, 1, {Label(1)}},
      {"pair G1", with(60, "G1", 2), 0, 1, {Label(1)}},
      {"space in the frame", with(61, " ", 1), 0, 1, {Label(1)}},
      {"NUL in the frame", with(61, std::string(1, '\0'), 1), 0, 1, {Label(1)}},
      {"NUL in the time",
       with(4, std::string(1, '\0'), 1),
       0,
       0,
       {Label(1), "2020 01-21 12:00:02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded first;
    Load(first, c.first + "\r\n" + good + "\r\n");
    EXPECT_EQ(first.counts.headingsSetAside, c.headings);
    EXPECT_EQ(first.counts.linesUnreadable, c.unreadable);
    EXPECT_EQ(Timestamps(first.state.table), c.timestamps);
    if (c.headings == 0 && !c.first.empty()) {
      // The same line second: the same fault, the same count.
      Loaded second;
      Load(second, good + "\r\n" + c.first + "\r\n");
      EXPECT_EQ(second.counts.headingsSetAside, 0);
      EXPECT_EQ(second.counts.linesUnreadable, c.unreadable);
      EXPECT_EQ(second.state.table.RecordCount(), first.state.table.RecordCount());
    }
  }
}

// A byte-order mark before the first line is dropped: that line is data with its own label.
TEST(SatnogsReader, ByteOrderMarkIsDropped) {
  for (const std::string& first : {DataLine(2), std::string("timestamp|frame")}) {
    SCOPED_TRACE(first);
    Loaded plain;
    Load(plain, first + "\r\n" + DataLine(1) + "\r\n");
    Loaded marked;
    Load(marked, "\xEF\xBB\xBF" + first + "\r\n" + DataLine(1) + "\r\n");
    EXPECT_EQ(Timestamps(marked.state.table), Timestamps(plain.state.table));
    EXPECT_EQ(marked.state.log.Text(), plain.state.log.Text());
    EXPECT_EQ(marked.counts.headingsSetAside, plain.counts.headingsSetAside);
    EXPECT_EQ(marked.counts.Skipped(), 0);
  }
}

// Today's exports carry more fields after the frame: the frame ends at the next '|', and the
// rest is not read; duplicates are still whole lines.
TEST(SatnogsReader, FrameEndsAtTheNextBar) {
  const std::string a = DataLine(1), b = DataLine(2);
  const std::string station = "||SONIKS: Station_22-KO04hr";
  struct Case {
    const char* name;
    std::string contents;
    int unreadable;
    std::vector<std::string> timestamps;
  };
  const Case cases[] = {
      {"observer and station",
       a + station + "\r\n" + b + station + "\r\n",
       0,
       {Label(2), Label(1)}},
      {"one empty field", a + "|\r\n", 0, {Label(1)}},
      {"later fields not read", a + "|G1|zz\r\n", 0, {Label(1)}},
      {"no frame before the fields", Label(1) + "||obs|station\r\n" + b + "\r\n", 1, {Label(2)}},
      {"same frame, other station", a + "||one\r\n" + a + "||two\r\n", 0, {Label(1), Label(1)}},
      {"same whole line", a + station + "\r\n" + a + station + "\r\n", 0, {Label(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded run;
    Load(run, c.contents);
    EXPECT_EQ(Timestamps(run.state.table), c.timestamps);
    EXPECT_EQ(run.counts.linesUnreadable, c.unreadable);
    EXPECT_EQ(run.counts.headingsSetAside, 0);
  }

  // The record is the frame's alone: the same as from the old form of the line.
  Loaded old;
  Load(old, a + "\r\n");
  Loaded today;
  Load(today, a + station + "\r\n");
  EXPECT_EQ(today.state.log.Text(), old.state.log.Text());
  EXPECT_EQ(today.state.table.Record(1).Values, old.state.table.Record(1).Values);
}

TEST(SatnogsReader, FilesAreReadOrReported) {
  TempFile good("satnogs_reader_good.csv", DataLine(1) + "\r\n" + DataLine(2) + "\r\n");
  testsupport::TableLoad state;
  RecordingObserver observer;
  const std::string missing = good.Path() + ".missing";
  LoadCounts total = LoadSatnogsFile(missing, state.Target(), observer);
  EXPECT_EQ(state.log.Text(), Summary(-1, -1));  // logged as an empty file
  total += LoadSatnogsFile(good.Path(), state.Target(), observer);
  EXPECT_EQ(total.unreadableFiles, 1);
  EXPECT_EQ(total.files, 1);
  EXPECT_EQ(total.problems,
            (std::vector<LoadProblem>{{missing, Status::Failure("No such file or directory")}}));
  EXPECT_EQ(Timestamps(state.table), (std::vector<std::string>{Label(2), Label(1)}));
  EXPECT_EQ(observer.calls, (std::vector<std::string>{"start", "done", "start", "done"}));
}

}  // namespace
}  // namespace kestul
