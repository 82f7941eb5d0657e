// Fuzz target for the SatNOGS CSV reader and its line splitter. Besides surviving any input,
// the reader must deliver exactly the telemetry frames, labels, counts and summary lines that
// a plain, slow reading of the same text finds, and fill the record table up to 1000 only.
// The push parts must agree with the plain reading whatever the pieces: the line splitter fed
// pieces cut where the input itself says, and the file readers (forward, backward and the
// whole reader) reading the input from a file in blocks of a size the input chooses.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "intake/satnogs_lines.h"
#include "intake/satnogs_reader.h"
#include "load/file_loads.h"
#include "support/memory_loads.h"
#include "support/table_load.h"
#include "telemetry_collector.h"

namespace {

using kestul::FrameBuffer;
using kestul::fuzz::CollectingSink;
using kestul::fuzz::Telemetry;

class ProgressObserver : public kestul::LoadObserver {
 public:
  void OnProgress(std::int64_t k) override { progress.push_back(k); }
  std::vector<std::int64_t> progress;
};

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

struct Expected {
  std::vector<Telemetry> telemetry;
  std::string summary;
  std::vector<std::int64_t> progress;
  std::int64_t frames = 0;
  std::int64_t tooLong = 0;
  std::int64_t unreadable = 0;
  std::int64_t headings = 0;
};

// The label as stored: ';', CR, LF and NUL become spaces.
std::string Label(const std::string& line) {
  std::string label = line.substr(0, 19);
  for (char& c : label) {
    if (c == ';' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return label;
}

// The lines of a text: cut at LF, a CR before the LF dropped, the text after the last LF a
// line when it is not empty.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

Expected ReadPlainly(std::string_view text) {
  Expected expected;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::vector<std::string> lines = SplitLines(text);

  // A data line begins with a time text: 10 digits or more in its first 19 characters.
  auto isData = [](const std::string& l) {
    const std::string time = l.substr(0, 19);
    return std::count_if(time.begin(), time.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) >= 10;
  };
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && !isData(lines[0])) {
      if (!lines[0].empty()) ++expected.headings;
      continue;
    }
    if (kept.empty() || kept.back() != lines[i]) kept.push_back(lines[i]);
  }
  // The summary counts line ends, and what de-duplication keeps of lines 1..U with the text
  // after the last line end.
  long count = -1;
  long keptCount = -1;
  if (!text.empty()) {
    std::vector<std::string> literal = lines;
    if (text.back() == '\n') literal.push_back("");
    count = static_cast<long>(literal.size()) - 1;
    keptCount = count;
    if (count >= 1) {
      keptCount = 1;
      for (std::size_t i = 2; i < literal.size(); ++i) {
        if (literal[i] != literal[i - 1]) ++keptCount;
      }
    }
  }
  expected.summary = "records from SatNOGS: " + std::to_string(count) +
                     "\r\nafter removing duplicates: " + std::to_string(keptCount) + "\r\n";

  std::string label;
  for (std::size_t k = kept.size(); k >= 1; --k) {
    if (k % 100 == 0) expected.progress.push_back(static_cast<std::int64_t>(k));
    const std::string& entry = kept[k - 1];
    ++expected.frames;
    label = Label(entry);
    const std::string rest = entry.size() > 20 ? entry.substr(20) : "";
    const std::string hex = rest.substr(0, rest.find('|'));
    // Rounding half to even: 2m + 1 characters give m bytes for an even m, m + 1 for odd.
    std::size_t n = hex.size() / 2;
    if (hex.size() % 2 == 1 && n % 2 == 1) ++n;
    if (hex.empty() && !rest.empty()) {
      ++expected.unreadable;
      continue;
    }
    if (n > 512) {
      ++expected.tooLong;
      continue;
    }
    std::string usedHex = hex.substr(0, std::min(hex.size(), 2 * n));
    if (!std::all_of(usedHex.begin(), usedHex.end(), IsHex)) {
      ++expected.unreadable;
      continue;
    }
    if (n == 90) {
      std::string dump = "00 ";
      for (std::size_t i = 0; i < 89; ++i) {
        std::string pair = usedHex.substr(2 * i, 2);
        for (char& c : pair) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        dump += pair + " ";
      }
      expected.telemetry.push_back({label, dump});
    }
  }
  return expected;
}

// A line as the splitter and the file readers hand it over.
struct Line {
  std::string head;
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  bool operator==(const Line& other) const {
    return head == other.head && length == other.length && hash == other.hash;
  }
};

Line PlainLine(const std::string& text) {
  return {text.substr(0, kestul::kLineHeadKept), text.size(), kestul::LineHash(text)};
}

class CollectingLines : public kestul::LineSink {
 public:
  void OnLine(const kestul::TextLine& line) override {
    lines.push_back({std::string(line.head), line.length, line.hash});
  }
  std::vector<Line> lines;
};

// Feeds the splitter pieces of 1 to 64 bytes (the size of each taken from the byte at the
// start of the piece), so that cuts fall between a CR and its LF and inside long lines.
void CheckSplitterInPieces(std::string_view text, const std::vector<Line>& expected) {
  CollectingLines sink;
  kestul::SatnogsLineSplitter splitter(sink);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t piece =
        std::min<std::size_t>(text.size() - at, 1 + static_cast<std::uint8_t>(text[at]) % 64);
    splitter.Feed(text.substr(at, piece));
    KESTUL_FUZZ_CHECK(splitter.HeldBytes() <= kestul::kLineHeadKept);
    at += piece;
  }
  splitter.Finish();
  KESTUL_FUZZ_CHECK(sink.lines == expected);
  KESTUL_FUZZ_CHECK(splitter.LineEnds() ==
                    static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')));
  KESTUL_FUZZ_CHECK(splitter.Bytes() == text.size());
}

// Collects what the reader hands on, as the load would store it.
class CollectingReaderSink : public kestul::ReaderSink {
 public:
  void OnLogText(std::string_view text) override { log.append(text); }
  bool OnTelemetryFrame(const FrameBuffer& frame, const kestul::Reception& /*reception*/) override {
    frames.push_back({frame.TimestampLabel(), frame.HexDump()});
    return true;
  }
  std::string log;
  std::vector<Telemetry> frames;
};

// The input as a file, read in blocks of 1 to 97 bytes: the forward and backward line
// readers give the plain lines (the backward one last first), and the whole reader gives the
// plain reading's frames and counts.
void CheckFileReadInBlocks(std::string_view text, const std::vector<Line>& lines,
                           const Expected& expected) {
  // An anonymous file of this run alone: runs side by side never meet in a shared folder.
  const kestul::testsupport::MemoryFile file(text);
  const std::string& path = file.Path();
  const std::size_t block = text.empty() ? 1 : 1 + static_cast<std::uint8_t>(text.back()) % 97;

  CollectingLines forward;
  const kestul::LineReadResult there = kestul::ReadLinesForward(path, forward, block);
  KESTUL_FUZZ_CHECK(there.status.IsOk());
  KESTUL_FUZZ_CHECK(forward.lines == lines);
  CollectingLines backward;
  const kestul::LineReadResult back = kestul::ReadLinesBackward(path, backward, block);
  KESTUL_FUZZ_CHECK(back.status.IsOk());
  KESTUL_FUZZ_CHECK(
      std::equal(backward.lines.rbegin(), backward.lines.rend(), lines.begin(), lines.end()));
  KESTUL_FUZZ_CHECK(back.lineEnds == there.lineEnds && back.bytes == there.bytes);

  FrameBuffer frame;
  CollectingReaderSink sink;
  const kestul::ReadOutcome outcome = kestul::FeedSatnogsFile(path, frame, sink, block);
  KESTUL_FUZZ_CHECK(outcome.status.IsOk());
  KESTUL_FUZZ_CHECK(sink.frames == expected.telemetry);
  KESTUL_FUZZ_CHECK(sink.log.compare(0, expected.summary.size(), expected.summary) == 0);
  KESTUL_FUZZ_CHECK(outcome.frames == expected.frames);
  KESTUL_FUZZ_CHECK(outcome.linesTooLong == expected.tooLong);
  KESTUL_FUZZ_CHECK(outcome.linesUnreadable == expected.unreadable);
  KESTUL_FUZZ_CHECK(outcome.headingsSetAside == expected.headings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Expected expected = ReadPlainly(text);
  std::vector<Line> lines;
  for (const std::string& line : SplitLines(text)) lines.push_back(PlainLine(line));
  CheckSplitterInPieces(text, lines);
  CheckFileReadInBlocks(text, lines, expected);

  static kestul::testsupport::TableLoad sinkState;
  static kestul::testsupport::TableLoad tableState;

  {
    kestul::testsupport::TableLoad& state = sinkState;
    state.frame = FrameBuffer();
    CollectingSink sink(state.frame);
    std::string log;
    kestul::FrameLog frameLog;
    frameLog.SetSink([&log](std::string_view part) { log.append(part); });
    ProgressObserver observer;
    const kestul::LoadCounts counts =
        kestul::testsupport::LoadSatnogsText(text, {state.frame, sink, &frameLog}, observer);
    KESTUL_FUZZ_CHECK(log.compare(0, expected.summary.size(), expected.summary) == 0);
    KESTUL_FUZZ_CHECK(sink.frames == expected.telemetry);
    KESTUL_FUZZ_CHECK(observer.progress == expected.progress);
    KESTUL_FUZZ_CHECK(counts.frames == expected.frames);
    KESTUL_FUZZ_CHECK(counts.linesTooLong == expected.tooLong);
    KESTUL_FUZZ_CHECK(counts.framesTooLong == 0);
    KESTUL_FUZZ_CHECK(counts.linesUnreadable == expected.unreadable);
    KESTUL_FUZZ_CHECK(counts.headingsSetAside == expected.headings);
    KESTUL_FUZZ_CHECK(counts.recordsStored == static_cast<std::int64_t>(sink.frames.size()));
  }
  {
    kestul::testsupport::TableLoad& state = tableState;
    state.frame = FrameBuffer();
    state.table.Reset();
    kestul::LoadObserver observer;
    const kestul::LoadCounts counts =
        kestul::testsupport::LoadSatnogsText(text, {state.frame, state.tableSink}, observer);
    kestul::fuzz::CheckTableReading(state, counts, expected.telemetry);
  }
  return 0;
}
