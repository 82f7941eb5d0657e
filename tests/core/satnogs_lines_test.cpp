// The SatNOGS line splitter and file readers: the same lines whether fed whole, in pieces or
// read from the end of a file, bounded holding for long lines, and failures with their reason.
#include "intake/satnogs_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reader_test_util.h"

namespace kestul {
namespace {

using readertest::TempFile;

// A line as the sink received it; equality needs head, length and hash all equal, so lines
// differing only beyond the head still differ by length or hash.
struct SeenLine {
  std::string head;
  std::uint64_t length;
  std::uint64_t hash;
  bool operator==(const SeenLine& o) const {
    return head == o.head && length == o.length && hash == o.hash;
  }
};

// Lets gtest print SeenLine values in failure messages, with the head's full size in parentheses
// after the shortened text.
std::ostream& operator<<(std::ostream& out, const SeenLine& line) {
  // Long heads are cut short in failure messages.
  return out << "{" << testing::PrintToString(line.head.substr(0, 24)) << "(" << line.head.size()
             << "), " << line.length << ", " << line.hash << "}";
}

// Records every line; stops after `stopAfter` lines when that is not zero.
class RecordingSink : public LineSink {
 public:
  explicit RecordingSink(std::size_t stopAfter = 0) : m_stopAfter(stopAfter) {}
  void OnLine(const TextLine& line) override {
    lines.push_back({std::string(line.head), line.length, line.hash});
  }
  // A stopAfter of zero never asks to stop; otherwise the request holds from the moment that many
  // lines are recorded onward.
  bool StopRequested() const override { return m_stopAfter != 0 && lines.size() >= m_stopAfter; }
  std::vector<SeenLine> lines;

 private:
  std::size_t m_stopAfter;
};

// What the splitter should report for a whole line: its first kLineHeadKept bytes (all of it when
// shorter), its full length, and LineHash over every byte.
SeenLine Expected(const std::string& text) {
  return {text.substr(0, kLineHeadKept), text.size(), LineHash(text)};
}

// A line of `length` bytes whose bytes differ along it, so that a piece out of place shows.
std::string LongLine(std::size_t length) {
  std::string line(length, '\0');
  // The letter index gains one every 26 bytes, so the pattern repeats only every 676 bytes and a
  // misplaced piece changes the hash.
  for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return line;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  // Count of line ends the splitter saw; a final line without an ending is still delivered but not
  // counted.
  std::uint64_t lineEnds;
};

std::vector<SplitCase> SplitCases() {
  using namespace std::string_literals;
  const std::string longLine = LongLine(kLineHeadKept + 3);
  // The cases pin the rules: only LF ends a line, and one CR right before it is dropped. Any other
  // CR stays text, a trailing lone CR included, and text after the last LF becomes a final line.
  // ExactlyHead and LongerThanHead sit on either side of kLineHeadKept.
  return {
      {"Empty", "", {}, 0},
      {"CrLf", "ab\r\ncd\r\n", {"ab", "cd"}, 2},
      {"LoneLf", "ab\ncd\n", {"ab", "cd"}, 2},
      {"LoneCrIsText", "a\rb\r\n\r", {"a\rb", "\r"}, 1},
      {"OnlyOneCrDropped", "a\r\r\nb\r\r", {"a\r", "b\r\r"}, 1},
      {"NoFinalLineEnd", "ab\r\ncd", {"ab", "cd"}, 1},
      {"OnlyLineEnds", "\n\r\n\n\r\n", {"", "", "", ""}, 4},
      {"SingleLineNoEnd", "x", {"x"}, 0},
      {"NulBytes", "a\0b\r\n\0\n\0"s, {"a\0b"s, "\0"s, "\0"s}, 2},
      {"LongerThanHead", "x\r\n" + longLine + "\r\nyz", {"x", longLine, "yz"}, 2},
      {"LongLastLineKeepsItsCr", "\n" + longLine + "\r", {"", longLine + "\r"}, 1},
      {"ExactlyHead", LongLine(kLineHeadKept) + "\n", {LongLine(kLineHeadKept)}, 1},
  };
}

std::vector<SeenLine> ExpectedLines(const SplitCase& c) {
  std::vector<SeenLine> lines;
  for (const auto& line : c.lines) lines.push_back(Expected(line));
  return lines;
}

// Feeds the text split at the ascending cut offsets, then the remainder, and returns the lines
// recorded. lineEnds receives the splitter's count, and the bytes counted must equal the text's
// size however it was cut.
std::vector<SeenLine> SplitInPieces(const std::string& text, const std::vector<std::size_t>& cuts,
                                    std::uint64_t& lineEnds) {
  RecordingSink sink;
  SatnogsLineSplitter splitter(sink);
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    splitter.Feed(std::string_view(text).substr(start, cut - start));
    start = cut;
  }
  splitter.Feed(std::string_view(text).substr(start));
  splitter.Finish();
  lineEnds = splitter.LineEnds();
  EXPECT_EQ(splitter.Bytes(), text.size());
  return sink.lines;
}

TEST(SatnogsLineSplitterTest, PiecesOfEverySizeAndRandomCutsGiveTheLinesOfTheWholeText) {
  std::mt19937 random(7);
  for (const SplitCase& c : SplitCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<SeenLine> expected = ExpectedLines(c);
    std::uint64_t lineEnds = 0;
    EXPECT_EQ(SplitInPieces(c.text, {}, lineEnds), expected);
    EXPECT_EQ(lineEnds, c.lineEnds);
    // Every piece size from one byte to the whole text; an 8-byte text at size 3 has cuts 3 and 6,
    // giving pieces of 3, 3 and 2 bytes.
    for (std::size_t size = 1; size <= c.text.size(); ++size) {
      std::vector<std::size_t> cuts;
      for (std::size_t cut = size; cut < c.text.size(); cut += size) cuts.push_back(cut);
      ASSERT_EQ(SplitInPieces(c.text, cuts, lineEnds), expected) << "pieces of " << size;
      ASSERT_EQ(lineEnds, c.lineEnds);
    }
    // Random cuts may repeat or fall at 0 or at the end, which feeds empty pieces, so Feed must
    // take those too.
    for (int round = 0; round < 50 && !c.text.empty(); ++round) {
      std::vector<std::size_t> cuts(1 + random() % 8);
      for (auto& cut : cuts) cut = random() % (c.text.size() + 1);
      std::sort(cuts.begin(), cuts.end());
      ASSERT_EQ(SplitInPieces(c.text, cuts, lineEnds), expected) << "round " << round;
    }
  }
}

// A 10,000,000-byte line fed in 65,537-byte pieces must never make the splitter hold more than
// kLineHeadKept bytes, and must reach exactly that. Its memory is thus bounded by the head, not by
// the line.
TEST(SatnogsLineSplitterTest, AVeryLongLineIsHeldOnlyAsItsHead) {
  const std::string line = LongLine(10'000'000);
  RecordingSink sink;
  SatnogsLineSplitter splitter(sink);
  std::size_t mostHeld = 0;
  for (std::size_t start = 0; start < line.size(); start += 65'537) {
    splitter.Feed(std::string_view(line).substr(start, 65'537));
    mostHeld = std::max(mostHeld, splitter.HeldBytes());
  }
  // CR and LF arrive in separate calls, so the CR can be dropped as part of the line end only once
  // the LF is seen.
  splitter.Feed("\r");
  splitter.Feed("\n");
  EXPECT_EQ(splitter.HeldBytes(), 0u);
  splitter.Finish();
  EXPECT_EQ(mostHeld, kLineHeadKept);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], Expected(line));
}

// Once the sink asks to stop at two lines, neither the rest of the first piece, a later Feed, nor
// Finish's final line may reach it.
TEST(SatnogsLineSplitterTest, NoLinesAfterTheSinkStops) {
  RecordingSink sink(2);
  SatnogsLineSplitter splitter(sink);
  splitter.Feed("a\nb\nc\n");
  splitter.Feed("d\ne");
  splitter.Finish();
  EXPECT_TRUE(splitter.Stopped());
  EXPECT_EQ(sink.lines, (std::vector<SeenLine>{Expected("a"), Expected("b")}));
}

TEST(SatnogsLinesTest, SameLineIsExactUpToTheHeadAndUsesLengthAndHashBeyond) {
  const std::string longLine = LongLine(kLineHeadKept + 100);
  std::string lastByteDiffers = longLine;
  lastByteDiffers.back() = '#';
  std::string firstByteDiffers = longLine;
  firstByteDiffers.front() = '#';
  const std::string headOfLong = longLine.substr(0, kLineHeadKept);
  struct Pair {
    std::string a;
    std::string b;
    bool same;
  };
  // A line and its own head share every kept byte and differ only in length, as do "a" and "a"
  // followed by a NUL.
  const Pair pairs[] = {
      {"2020-01-01 00:00:00|AB", "2020-01-01 00:00:00|AB", true},
      {"2020-01-01 00:00:00|AB", "2020-01-01 00:00:00|ab", false},
      {"", "", true},
      {"a", std::string("a\0", 2), false},
      {longLine, longLine, true},
      {longLine, lastByteDiffers, false},
      {longLine, firstByteDiffers, false},
      {longLine, headOfLong, false},
  };
  for (const Pair& pair : pairs) {
    // Lines are built as the splitter gives them: the head cut to kLineHeadKept bytes, with the
    // length and hash of the whole text.
    const std::string a = pair.a.substr(0, kLineHeadKept);
    const std::string b = pair.b.substr(0, kLineHeadKept);
    const TextLine lineA{a, pair.a.size(), LineHash(pair.a)};
    const TextLine lineB{b, pair.b.size(), LineHash(pair.b)};
    EXPECT_EQ(SameLine(lineA, lineB), pair.same) << pair.a.size() << " / " << pair.b.size();

    // A kept copy compares as the line itself, after the line's bytes are gone.
    KeptLine kept;
    // Scratch is a separate string, so overwriting it with '?' destroys the only bytes fromScratch
    // points at.
    std::string scratch = a;
    const TextLine fromScratch{scratch, pair.a.size(), lineA.hash};
    kept.Assign(fromScratch);
    std::fill(scratch.begin(), scratch.end(), '?');
    EXPECT_EQ(SameLine(kept.View(), lineB), pair.same);
  }
}

std::vector<SeenLine> Reversed(std::vector<SeenLine> lines) {
  std::reverse(lines.begin(), lines.end());
  return lines;
}

TEST(SatnogsLinesTest, FileReadFromItsEndGivesTheForwardLinesInReverse) {
  for (const SplitCase& c : SplitCases()) {
    SCOPED_TRACE(c.name);
    const TempFile file(std::string("satnogs_lines_") + c.name + ".csv", c.text);
    const std::vector<SeenLine> expected = ExpectedLines(c);
    // Sizes around kLineHeadKept, the whole file, the default block and every size up to 40 make
    // lines and CR LF pairs straddle block edges in both directions.
    std::vector<std::size_t> blockSizes = {kLineHeadKept - 1, kLineHeadKept, kLineHeadKept + 1,
                                           c.text.size(), kLineBlockBytes};
    for (std::size_t size = 1; size <= std::min<std::size_t>(c.text.size(), 40); ++size) {
      blockSizes.push_back(size);
    }
    for (const std::size_t blockSize : blockSizes) {
      SCOPED_TRACE("blocks of " + std::to_string(blockSize));
      RecordingSink forward;
      const LineReadResult there = ReadLinesForward(file.Path(), forward, blockSize);
      ASSERT_TRUE(there.status.IsOk()) << there.status.Reason();
      EXPECT_EQ(forward.lines, expected);
      EXPECT_EQ(there.lineEnds, c.lineEnds);
      EXPECT_EQ(there.bytes, c.text.size());

      RecordingSink backward;
      // Reading from the end must give the same lines last first, with the same counts, and report
      // no stop since this sink never asks for one.
      const LineReadResult back = ReadLinesBackward(file.Path(), backward, blockSize);
      ASSERT_TRUE(back.status.IsOk()) << back.status.Reason();
      EXPECT_EQ(backward.lines, Reversed(expected));
      EXPECT_EQ(back.lineEnds, c.lineEnds);
      EXPECT_EQ(back.bytes, c.text.size());
      EXPECT_FALSE(back.stopped);
    }
  }
}

// Three-byte blocks split each CR LF line across blocks; from the end, the first two lines
// delivered are the file's last two, e then d.
TEST(SatnogsLinesTest, ReadersEndWhenTheSinkStops) {
  const TempFile file("satnogs_lines_stop.csv", "a\r\nb\r\nc\r\nd\r\ne\r\n");
  RecordingSink forward(2);
  const LineReadResult there = ReadLinesForward(file.Path(), forward, 3);
  EXPECT_TRUE(there.status.IsOk());
  EXPECT_TRUE(there.stopped);
  EXPECT_EQ(forward.lines, (std::vector<SeenLine>{Expected("a"), Expected("b")}));

  RecordingSink backward(2);
  const LineReadResult back = ReadLinesBackward(file.Path(), backward, 3);
  EXPECT_TRUE(back.status.IsOk());
  EXPECT_TRUE(back.stopped);
  EXPECT_EQ(backward.lines, (std::vector<SeenLine>{Expected("e"), Expected("d")}));
}

TEST(SatnogsLinesTest, UnreadablePathsGiveTheSystemsReason) {
  const std::string missing = std::string(testing::TempDir()) + "satnogs_lines_missing.csv";
  const std::string folder = std::string(testing::TempDir()) + "satnogs_lines_folder";
  ::mkdir(folder.c_str(), 0700);
  struct Unreadable {
    std::string path;
    std::string reason;
  };
  // The reason is the system's own error text, and both directions fail without delivering a line.
  for (const Unreadable& u :
       {Unreadable{missing, "No such file or directory"}, Unreadable{folder, "Is a directory"}}) {
    RecordingSink sink;
    const LineReadResult there = ReadLinesForward(u.path, sink);
    EXPECT_FALSE(there.status.IsOk());
    EXPECT_EQ(there.status.Reason(), u.reason);
    const LineReadResult back = ReadLinesBackward(u.path, sink);
    EXPECT_FALSE(back.status.IsOk());
    EXPECT_EQ(back.status.Reason(), u.reason);
    EXPECT_TRUE(sink.lines.empty());
  }
  ::rmdir(folder.c_str());

  // A pipe has no end to start from; it is refused at once rather than waited for.
  const std::string pipe = std::string(testing::TempDir()) + "satnogs_lines_pipe";
  ::unlink(pipe.c_str());
  // The unlink just before clears a pipe left from an earlier run so mkfifo can succeed; with no
  // writer, opening it for reading would block.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  RecordingSink sink;
  const LineReadResult back = ReadLinesBackward(pipe, sink);
  EXPECT_FALSE(back.status.IsOk());
  EXPECT_EQ(back.status.Reason(), "not a regular file, so it cannot be read from its end");
  ::unlink(pipe.c_str());
}

}  // namespace
}  // namespace kestul
