// The SatNOGS CSV reader: splits the export into lines, drops adjacent duplicates and loads
// each line's frame with command byte 0, from the last line up to the first.
//
// A line is "time|HEX" (older exports) or "time|HEX|observer|station" and more (today's, such
// as "2024-03-10 09:53:03|848A...0000||Station_22"): 19 characters of time text, one
// separator, then the frame in hexadecimal up to the next '|' or the line end. Later fields
// are not read; duplicates are still found by comparing whole lines.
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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "intake/file_contents.h"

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

// Splits at every LF, dropping a CR right before it. The text after the last LF is a line
// only when it is not empty.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Room for every line and a stand-in for a heading, so that no line is copied twice.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    std::size_t length = end - start;
    if (ended && length > 0 && text[end - 1] == '\r') --length;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

// Half the number of hexadecimal characters, halves to the even neighbour: 179, 180 and 181
// characters give 90 bytes, 178 gives 89 and 182 gives 91.
std::size_t ByteCount(std::size_t hexLength) {
  const std::size_t half = hexLength / 2;
  if (hexLength % 2 == 0) return half;
  return half % 2 == 0 ? half : half + 1;
}

enum class LineResult { kLoaded, kTooLong, kUnreadable };

// The line's frame, command byte 0 first, into the buffer. A frame with a pair that is not
// hexadecimal is not loaded at all, so nothing of an earlier frame can mix into it.
LineResult LoadLine(std::string_view line, FrameBuffer& buffer) {
  const std::string_view rest =
      line.size() > kHexStart ? line.substr(kHexStart) : std::string_view{};
  const std::string_view hex = rest.substr(0, rest.find('|'));
  // Text after the time but a '|' where the frame should begin: the frame is not where it
  // belongs (a stray byte before the time moves everything on by one, for example).
  if (hex.empty() && !rest.empty()) return LineResult::kUnreadable;
  const std::size_t count = ByteCount(hex.size());
  if (count > kMostFrameBytes) return LineResult::kTooLong;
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

std::string CountLine(const char* text, std::int64_t value) {
  return std::string(text) + std::to_string(value) + "\r\n";
}

struct SummaryCounts {
  std::int64_t lineEnds = -1;
  std::int64_t kept = -1;
};

// The counts of the two summary lines (see the top of this file). `lines` are the split lines,
// without the empty text after a final line end.
SummaryCounts CountForSummary(std::string_view contents,
                              const std::vector<std::string_view>& lines) {
  SummaryCounts counts;
  if (contents.empty()) return counts;
  counts.lineEnds = static_cast<std::int64_t>(std::count(contents.begin(), contents.end(), '\n'));
  if (counts.lineEnds < 1) {
    counts.kept = counts.lineEnds;
    return counts;
  }
  // Lines 0..U: the split lines, plus the empty text after a final line end.
  const auto lineAt = [&](std::size_t i) {
    return i < lines.size() ? lines[i] : std::string_view{};
  };
  counts.kept = 1;
  for (std::size_t i = 2; i <= static_cast<std::size_t>(counts.lineEnds); ++i) {
    if (lineAt(i) != lineAt(i - 1)) ++counts.kept;
  }
  return counts;
}

}  // namespace

bool BeginsLikeSatnogsDataLine(std::string_view line) {
  const std::string_view time = line.substr(0, kTimeLength);
  const auto digits =
      std::count_if(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits >= kTimeDigitsOfADataLine;
}

std::optional<std::vector<std::string_view>> RemoveAdjacentDuplicates(
    std::vector<std::string_view> lines) {
  if (lines.size() < 2) return std::nullopt;
  // Compacted in place: entry a is the last line kept.
  std::size_t a = 1;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i] != lines[a]) lines[++a] = lines[i];
  }
  lines.resize(a + 1);
  lines[0] = std::string_view{};  // entry 0 is not used
  return lines;
}

LoadCounts ReadSatnogsText(std::string_view contents, DecoderState& state, LoadObserver& observer) {
  LoadCounts counts;
  observer.OnFileStart();
  if (contents.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    contents.remove_prefix(kByteOrderMark.size());
  }
  std::vector<std::string_view> lines = SplitLines(contents);
  const SummaryCounts summary = CountForSummary(contents, lines);
  AppendLogText(state.log, CountLine("records from SatNOGS: ", summary.lineEnds));

  // Line 0 of the list given to RemoveAdjacentDuplicates is never kept: the heading, or an
  // empty stand-in when the file begins with data. An empty first line holds nothing to tell.
  if (!lines.empty()) {
    if (BeginsLikeSatnogsDataLine(lines.front())) {
      lines.insert(lines.begin(), std::string_view{});
    } else if (!lines.front().empty()) {
      ++counts.headingsSetAside;
    }
  }
  const auto entries = RemoveAdjacentDuplicates(std::move(lines));
  const std::int64_t entryCount = entries ? static_cast<std::int64_t>(entries->size()) - 1 : 0;
  AppendLogText(state.log, CountLine("after removing duplicates: ", summary.kept));

  // Records go in the reverse order of the lines: the export lists the newest frame first.
  bool stopped = false;
  for (std::int64_t k = entryCount; k >= 1; --k) {
    if (k % 100 == 0) {
      observer.OnProgress(k);
      stopped = observer.StopRequested();
      if (stopped) break;
    }
    const std::string_view line = (*entries)[static_cast<std::size_t>(k)];
    ++counts.frames;
    state.frame.SetTimestampLabel(line);
    switch (LoadLine(line, state.frame)) {
      case LineResult::kTooLong:
        ++counts.linesTooLong;
        break;
      case LineResult::kUnreadable:
        ++counts.linesUnreadable;
        break;
      case LineResult::kLoaded:
        if (state.frame.IsTelemetryFrame()) StoreTelemetryFrame(state, counts);
        break;
    }
  }
  if (!stopped) ++counts.files;
  counts.stopped = stopped;
  observer.OnFileDone();
  return counts;
}

LoadCounts ReadSatnogsCsv(const std::string& path, DecoderState& state, LoadObserver& observer) {
  std::string contents;
  std::string reason;
  if (!ReadFileContents(path, contents, reason)) {
    // Logged as an empty file would be, and counted with its reason.
    LoadCounts counts = ReadSatnogsText({}, state, observer);
    counts.files = 0;
    ++counts.unreadableFiles;
    counts.problems.push_back(path + ": " + reason);
    return counts;
  }
  return ReadSatnogsText(contents, state, observer);
}

}  // namespace kestul
