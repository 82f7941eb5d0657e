// The SatNOGS CSV reader: splits the export into lines, drops adjacent duplicates and loads
// each line's frame with command byte 0, from the last line up to the first.
//
// The file is read twice, in pieces, never held: forward once to count what the summary lines
// and the progress need, then from its end towards its beginning for the frames. Remembering
// the line read just before is all a duplicate needs, and equal lines give equal frames, so
// the first of a run met from the end stands for the run.
//
// A line is "time|HEX" (older exports) or "time|HEX|observer|station" and more (today's, such
// as "2024-03-10 09:53:03|848A...0000||Station_22"): 19 characters of time text, one
// separator, then the frame in hexadecimal up to the next '|' or the line end. Of the later
// fields only the station is read; duplicates are still found by comparing whole lines.
//
// Lines end with CR LF or with a lone LF (real exports use CR LF); a lone CR is text. The last
// line counts even without a line end, while the empty text after a final line end is no
// line. A UTF-8 byte-order mark at the start of the file is dropped. The first line is a
// heading, set aside and counted, only when it does not begin like a data line (see
// BeginsLikeSatnogsDataLine).
//
// The two summary lines of the frame log keep the counts they have always had, whatever the
// lines then decoded:
//   "records from SatNOGS: U" - U is the number of line ends; -1 for an empty file.
//   "after removing duplicates: A" - of lines 1..U, the text after the last line end
//     included (empty when the file ends with a line end), the number that remain when each
//     run of equal adjacent lines is cut to its first; U again when U is below 1.
// So a heading and three data lines ending in CR LF log 4 and 4; a header-less export of N
// different lines logs N and N; either yields one record per data line.
#include "intake/satnogs_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "intake/input_copy.h"
#include "intake/satnogs_lines.h"

namespace kestul {
namespace {

constexpr std::size_t kTimeLength = 19;
// The hexadecimal text begins after the time text and one separator character.
constexpr std::size_t kHexStart = kTimeLength + 1;
constexpr std::size_t kMostFrameBytes = kLastPosition;
// "2024-03-10 09:53:03" holds 14 digits; with a byte too many or a wrong byte anywhere in it,
// at least 12 remain. A heading's words hold few or none.
constexpr std::ptrdiff_t kTimeDigitsOfADataLine = 10;
// A UTF-8 byte-order mark, which some editors put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Value of a hexadecimal digit, or -1.
struct HexDigitValues {
  std::array<std::int8_t, 256> value{};
  HexDigitValues() {
    value.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
      value[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
      value[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
      value[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<std::int8_t>(c - 'A' + 10);
    }
  }
};
const HexDigitValues kHexDigits;

int HexValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

// Half the number of hexadecimal characters, halves to the even neighbour: 179, 180 and 181
// characters give 90 bytes, 178 gives 89 and 182 gives 91.
std::size_t ByteCount(std::size_t hexLength) {
  const std::size_t half = hexLength / 2;
  if (hexLength % 2 == 0) return half;
  return half % 2 == 0 ? half : half + 1;
}

enum class LineResult { kLoaded, kTooLong, kUnreadable };

// The line's frame, command byte 0 first, into the buffer. A frame with a pair that is not
// hexadecimal is not loaded at all, so nothing of an earlier frame can mix into it. Only the
// head of a long line is at hand; a frame that lies beyond it is too long anyway.
LineResult LoadLine(const TextLine& line, FrameBuffer& buffer) {
  const std::string_view head = line.head;
  const std::string_view rest =
      head.size() > kHexStart ? head.substr(kHexStart) : std::string_view{};
  const std::size_t bar = rest.find('|');
  // Text after the time but a '|' where the frame should begin: the frame is not where it
  // belongs (a stray byte before the time moves everything on by one, for example).
  if (bar == 0) return LineResult::kUnreadable;
  const std::uint64_t hexLength =
      bar != std::string_view::npos ? bar : (line.length > kHexStart ? line.length - kHexStart : 0);
  if (hexLength / 2 > kMostFrameBytes) return LineResult::kTooLong;
  const std::size_t count = ByteCount(static_cast<std::size_t>(hexLength));
  if (count > kMostFrameBytes) return LineResult::kTooLong;
  const std::string_view hex = rest.substr(0, static_cast<std::size_t>(hexLength));
  std::array<std::uint8_t, kMostFrameBytes + 1> frame;
  frame[0] = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = HexValue(hex[2 * i]);
    // The last pair of an odd-length text may be a single digit.
    const int low = 2 * i + 1 < hex.size() ? HexValue(hex[2 * i + 1]) : -2;
    if (high < 0 || low == -1) return LineResult::kUnreadable;
    frame[i + 1] = static_cast<std::uint8_t>(low == -2 ? high : high * 16 + low);
  }
  buffer.LoadFrame(frame.data(), count + 1);
  return LineResult::kLoaded;
}

// The station of today's lines "time|HEX||station|...": the field after the "||" that ends the
// frame, up to the next '|' or the line end; empty in any other line.
std::string_view Station(const TextLine& line) {
  const std::string_view head = line.head;
  if (head.size() <= kHexStart) return {};
  const std::size_t bar = head.find('|', kHexStart);
  if (bar == std::string_view::npos || bar + 1 >= head.size() || head[bar + 1] != '|') return {};
  const std::string_view station = head.substr(bar + 2);
  return station.substr(0, station.find('|'));
}

std::string CountLine(const char* text, std::int64_t value) {
  return std::string(text) + std::to_string(value) + "\r\n";
}

// The forward pass: what the summary lines and the countdown of entries need.
//
// Entries are the lines from the first data line on (line 0 when it begins like data, else
// line 1) with each run of equal adjacent lines cut to one. The summary's count of kept lines
// looks at lines 1..U instead, the empty text after a final line end included.
class ForwardCount : public LineSink {
 public:
  // Progress points go to `sink`, when there is one.
  explicit ForwardCount(ReaderSink* sink = nullptr) : m_sink(sink) {}

  void OnLine(const TextLine& line) override {
    if (m_lines == 0) {
      m_dataFirst = BeginsLikeSatnogsDataLine(line.head);
      m_headingFirst = !m_dataFirst && line.length > 0;
      if (m_dataFirst) m_entries = 1;
    } else {
      const bool changed = !SameLine(line, m_previous.View());
      if (m_lines == 1 && !m_dataFirst) {
        m_entries = 1;
      } else if (changed) {
        ++m_entries;
      }
      if (m_lines >= 2 && changed) ++m_changes;
      m_lastEmpty = line.length == 0;
    }
    m_previous.Assign(line);
    ++m_lines;
  }
  // A progress point after every kKissProgressBytes bytes, with the entries counted so far.
  void OnBytesRead(std::uint64_t bytes) override {
    if (m_sink == nullptr || bytes - m_bytesAtProgress < kKissProgressBytes) return;
    m_bytesAtProgress = bytes;
    m_sink->OnProgress(m_entries);
    m_stopped = m_sink->StopRequested();
  }
  bool StopRequested() const override { return m_stopped; }

  std::int64_t Lines() const { return m_lines; }
  std::int64_t Entries() const { return m_entries; }
  bool DataFirst() const { return m_dataFirst; }
  bool HeadingFirst() const { return m_headingFirst; }
  // The summary counts for a text of `bytes` bytes with `lineEnds` LF bytes.
  void Summary(std::uint64_t bytes, std::uint64_t lineEnds, std::int64_t& u,
               std::int64_t& kept) const {
    if (bytes == 0) {
      u = kept = -1;
      return;
    }
    u = static_cast<std::int64_t>(lineEnds);
    if (u < 1) {
      kept = u;
      return;
    }
    kept = 1 + m_changes;
    // Line U is the empty text after a final line end; it differs from a line before it that
    // is not empty.
    const bool finalLineEnd = u == m_lines;
    if (finalLineEnd && u >= 2 && !m_lastEmpty) ++kept;
  }

 private:
  ReaderSink* m_sink;
  KeptLine m_previous;
  std::uint64_t m_bytesAtProgress = 0;
  bool m_stopped = false;  // the sink asked to stop at a progress point
  std::int64_t m_lines = 0;
  std::int64_t m_entries = 0;
  std::int64_t m_changes = 0;  // lines 2..n that differ from the line before
  bool m_dataFirst = false;
  bool m_headingFirst = false;
  bool m_lastEmpty = false;  // the last line from line 1 on is empty
};

// The backward pass: lines last first; each entry's frame into the buffer, entries counted
// down from the last.
class BackwardFrames : public LineSink {
 public:
  BackwardFrames(const ForwardCount& plan, FrameBuffer& buffer, ReaderSink& sink,
                 ReadOutcome& outcome)
      : m_index(plan.Lines() - 1),
        m_last(plan.Lines() - 1),
        m_firstEntry(plan.DataFirst() ? 0 : 1),
        m_k(plan.Entries()),
        m_buffer(buffer),
        m_sink(sink),
        m_outcome(outcome) {}

  void OnLine(const TextLine& line) override {
    const std::int64_t i = m_index--;
    // A file that changed between the two passes ends the reading where the counts run out.
    if (i < 0) {
      m_stopped = true;
      return;
    }
    const bool entry = i >= m_firstEntry && (i == m_last || !SameLine(line, m_next.View()));
    if (i > m_firstEntry) m_next.Assign(line);
    if (!entry) return;
    if (m_k < 1) {
      m_stopped = true;
      return;
    }
    if (m_k % kSatnogsProgressEntries == 0 && !ProgressPoint()) return;
    --m_k;
    ++m_outcome.frames;
    m_buffer.SetTimestampLabel(line.head);
    switch (LoadLine(line, m_buffer)) {
      case LineResult::kTooLong:
        ++m_outcome.linesTooLong;
        break;
      case LineResult::kUnreadable:
        ++m_outcome.linesUnreadable;
        break;
      case LineResult::kLoaded:
        if (m_buffer.IsTelemetryFrame()) {
          m_sink.OnTelemetryFrame(
              m_buffer, Reception{UtcMillisFromLabel(m_buffer.TimestampLabel()), Station(line)});
        }
        break;
    }
  }
  // A progress point also after every kKissProgressBytes bytes without one: a file of few
  // entries (empty lines, one long line) is read to its beginning with points on the way.
  void OnBytesRead(std::uint64_t bytes) override {
    m_bytesRead = bytes;
    if (!m_stopped && bytes - m_bytesAtProgress >= kKissProgressBytes) ProgressPoint();
  }
  bool StopRequested() const override { return m_stopped; }

 private:
  // Tells the progress; false when the sink stopped the reading there.
  bool ProgressPoint() {
    m_bytesAtProgress = m_bytesRead;
    m_sink.OnProgress(m_k);
    if (!m_sink.StopRequested()) return true;
    m_stopped = true;
    m_outcome.stopped = true;
    return false;
  }

  KeptLine m_next;  // the line after this one in the file
  std::uint64_t m_bytesRead = 0;
  std::uint64_t m_bytesAtProgress = 0;
  std::int64_t m_index;
  std::int64_t m_last;
  std::int64_t m_firstEntry;
  std::int64_t m_k;
  FrameBuffer& m_buffer;
  ReaderSink& m_sink;
  ReadOutcome& m_outcome;
  bool m_stopped = false;
};

void LogSummary(const ForwardCount& plan, std::uint64_t bytes, std::uint64_t lineEnds,
                ReaderSink& sink, ReadOutcome& outcome) {
  std::int64_t u = -1;
  std::int64_t kept = -1;
  plan.Summary(bytes, lineEnds, u, kept);
  sink.OnLogText(CountLine("records from SatNOGS: ", u));
  sink.OnLogText(CountLine("after removing duplicates: ", kept));
  if (plan.HeadingFirst()) outcome.headingsSetAside = 1;
}

std::string ErrorText(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("read error");
}

// Whether the regular file at `path` begins with a byte-order mark; a reason when the file
// cannot be read from its end.
Status CheckFile(const std::string& path, bool& byteOrderMark) {
  byteOrderMark = false;
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::Failure(ErrorText(errno));
  struct stat status {};
  Status result = Status::Ok();
  if (::fstat(fd, &status) != 0) {
    result = Status::Failure(ErrorText(errno));
  } else if (S_ISDIR(status.st_mode)) {
    result = Status::Failure(ErrorText(EISDIR));
  } else if (!S_ISREG(status.st_mode)) {
    result = Status::Failure("not a regular file, so it cannot be read from its end");
  } else {
    char first[3] = {};
    const ssize_t got = ::pread(fd, first, sizeof first, 0);
    if (got < 0) {
      result = Status::Failure(ErrorText(errno));
    } else {
      byteOrderMark = static_cast<std::size_t>(got) == kByteOrderMark.size() &&
                      std::string_view(first, sizeof first) == kByteOrderMark;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

bool BeginsLikeSatnogsDataLine(std::string_view line) {
  const std::string_view time = line.substr(0, kTimeLength);
  const auto digits =
      std::count_if(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits >= kTimeDigitsOfADataLine;
}

ReadOutcome FeedSatnogsFile(const std::string& path, FrameBuffer& frame, ReaderSink& sink,
                            std::size_t blockSize) {
  ReadOutcome outcome;
  const auto unreadable = [&](Status status) {
    outcome.status = std::move(status);
    return outcome;
  };
  // A pipe can be read only once, and not from its end: its copy is read instead.
  InputCopy copy;
  if (InputCopy::Needed(path)) {
    const Status made = copy.Make(path, [&sink] {
      sink.OnProgress(0);
      return !sink.StopRequested();
    });
    if (copy.Stopped()) {
      outcome.stopped = true;
      return outcome;
    }
    if (!made) {
      LogSummary(ForwardCount(), 0, 0, sink, outcome);
      return unreadable(made);
    }
  }
  const std::string& readPath = copy.Path().empty() ? path : copy.Path();
  bool byteOrderMark = false;
  const Status checked = CheckFile(readPath, byteOrderMark);
  ForwardCount plan(&sink);
  if (!checked) {
    // Logged as an empty file would be.
    LogSummary(plan, 0, 0, sink, outcome);
    return unreadable(checked);
  }
  const std::uint64_t start = byteOrderMark ? kByteOrderMark.size() : 0;
  const LineReadResult counted = ReadLinesForward(readPath, plan, blockSize, start);
  if (!counted.status) {
    LogSummary(ForwardCount(), 0, 0, sink, outcome);
    return unreadable(counted.status);
  }
  if (plan.StopRequested()) {
    outcome.stopped = true;
    return outcome;
  }
  LogSummary(plan, counted.bytes, counted.lineEnds, sink, outcome);
  BackwardFrames frames(plan, frame, sink, outcome);
  const LineReadResult read = ReadLinesBackward(readPath, frames, blockSize, start);
  if (!read.status) return unreadable(read.status);
  if (!outcome.stopped && !counted.stopped) {
    outcome.contentKnown = true;
    outcome.contentHash = counted.contentHash;
    outcome.contentSize = counted.contentSize;
  }
  return outcome;
}

}  // namespace kestul
