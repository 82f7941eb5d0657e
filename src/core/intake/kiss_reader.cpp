// The KISS capture reader: splits the file at FEND, undoes the transpositions and hands every
// frame to the frame buffer; timestamp frames set the label, telemetry frames are decoded.
#include "intake/kiss_reader.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "intake/file_contents.h"

namespace kestul {
namespace {

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;
constexpr std::uint8_t kTimestampCommand = 9;
// A binary timestamp frame: the command byte, then 8 bytes of big-endian milliseconds.
constexpr std::size_t kBinaryTimestampLength = 9;

// Undoes the transpositions of one part in a single pass from left to right. Writes at most
// kLongestFrame + 1 bytes: once the frame is known to be too long the rest is not copied.
// Returns the number of bytes written.
std::size_t Unescape(const std::uint8_t* part, std::size_t length,
                     std::array<std::uint8_t, kLongestFrame + 1>& out) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < length && written <= kLongestFrame) {
    std::uint8_t byte = part[i++];
    if (byte == kFesc && i < length) {
      // FESC TFEND and FESC TFESC stand for one data byte; a FESC before anything else (or
      // at the end of the part) is an ordinary byte and the byte after it is read normally.
      if (part[i] == kTfend) {
        byte = kFend;
        ++i;
      } else if (part[i] == kTfesc) {
        byte = kFesc;
        ++i;
      }
    }
    out[written++] = byte;
  }
  return written;
}

// A timestamp frame of exactly 8 bytes after the command byte, the first of them 0x00, holds
// milliseconds since 1970 in binary; any other timestamp frame holds text.
bool IsBinaryTimestamp(const std::uint8_t* frame, std::size_t length) {
  return length == kBinaryTimestampLength && frame[0] == kTimestampCommand && frame[1] == 0x00;
}

std::uint64_t BigEndianMillis(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

// One unescaped frame of at most 513 bytes: into the buffer, then the timestamp or the
// telemetry step.
void HandleFrame(const std::uint8_t* frame, std::size_t length, DecoderState& state,
                 LoadCounts& counts) {
  state.frame.LoadFrame(frame, length);
  if (state.frame.ByteAt(1) == kTimestampCommand) {
    // The buffer drops a frame's last byte, so the milliseconds are read from the frame.
    if (IsBinaryTimestamp(frame, length)) {
      state.frame.SetTimestampLabel(UtcLabelFromMillis(BigEndianMillis(frame + 1)));
    } else {
      state.frame.TakeTimestampLabel();
    }
  } else if (state.frame.IsTelemetryFrame()) {
    StoreTelemetryFrame(state, counts);
  }
}

// Days since 1970-01-01 to a proleptic Gregorian date, in whole 400-year eras so that every
// count of days is exact.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;  // from 1970-01-01 to 0000-03-01, the start of an era
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);  // 0..146096
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0..11
  day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string UtcLabelFromMillis(std::uint64_t millis) {
  const std::uint64_t seconds = millis / 1000;
  // Fits easily: 2^64 ms are about 2.1e14 days.
  const auto days = static_cast<std::int64_t>(seconds / 86400);
  const auto secondOfDay = static_cast<unsigned>(seconds % 86400);
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

LoadCounts ReadKissBytes(std::string_view contents, DecoderState& state, LoadObserver& observer) {
  LoadCounts counts;
  observer.OnFileStart();
  const auto* data = reinterpret_cast<const std::uint8_t*>(contents.data());
  const std::size_t size = contents.size();
  std::array<std::uint8_t, kLongestFrame + 1> unescaped;
  std::size_t start = 0;
  // Every part that a FEND ends is a frame; the text after the last FEND is never read.
  while (start < size) {
    const void* fend = std::memchr(data + start, kFend, size - start);
    if (fend == nullptr) break;
    const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(fend) - data);
    const std::uint8_t* part = data + start;
    const std::size_t length = end - start;
    start = end + 1;
    if (length == 0) continue;
    ++counts.frames;
    const std::uint8_t* frame = part;
    std::size_t frameLength = length;
    if (std::memchr(part, kFesc, length) != nullptr) {
      frameLength = Unescape(part, length, unescaped);
      frame = unescaped.data();
    }
    if (frameLength > kLongestFrame) {
      ++counts.framesTooLong;
      continue;
    }
    HandleFrame(frame, frameLength, state, counts);
  }
  ++counts.files;
  observer.OnFileDone();
  return counts;
}

LoadCounts ReadKissFile(const std::string& path, DecoderState& state, LoadObserver& observer) {
  std::string contents;
  std::string reason;
  if (!ReadFileContents(path, contents, reason)) {
    observer.OnFileStart();
    LoadCounts counts;
    ++counts.unreadableFiles;
    counts.problems.push_back(path + ": " + reason);
    observer.OnFileDone();
    return counts;
  }
  return ReadKissBytes(contents, state, observer);
}

}  // namespace kestul
