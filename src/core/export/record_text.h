// Pieces shared by the dashboard formats (JSON Lines, line protocol): where a record came
// from, UTF-8 text from the program's Latin-1 texts, the shortest number text, UTC times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "frame/reception.h"
#include "load/record.h"

namespace kestul::exporting {

// What a record says besides its 47 values.
struct RecordOrigin {
  std::string_view label;               // the frame's timestamp label, Latin-1
  std::int64_t utcMillis = kNoUtcTime;  // the reception time, when the label is a UTC time
  std::string_view source;              // "kiss", "satnogs" or "live" (SourceKindName)
  std::string_view station;             // the SatNOGS station, or empty
};

// "kiss", "satnogs" or "live".
std::string_view SourceKindName(SourceKind kind);

// What a record says of itself besides its values, for the formats.
inline RecordOrigin OriginOf(const Record& record) {
  return {record.label, record.utcMillis, SourceKindName(record.sourceKind), record.station};
}

enum class TextEncoding {
  kLatin1,       // every byte is the code point of its value (labels, captions)
  kUtf8OrLatin1  // valid UTF-8 stays as it is, anything else is read as Latin-1 (station names)
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` as UTF-8 into `out`, which must have room for 2 * text.size() bytes; returns the end.
char* WriteUtf8(char* out, std::string_view text, TextEncoding encoding);

// The room WriteShortestNumber needs: "-2.2250738585072014e-308" is 24 characters.
inline constexpr std::size_t kShortestNumberMax = 24;

// The text with the fewest significant digits that reads back to the same double, "." as the
// decimal point whatever the locale: "8.21", "17", "1000000", "0.0005", "3.1415926535897931",
// "1e+300". Whole numbers below 2^53 and values with at most four decimals are written without
// exponent; others as std::to_chars writes them. Zero of either sign is "0". The value must be
// finite.
char* WriteShortestNumber(char* out, double value);

// WriteShortestNumber with a memory of the texts written: telemetry values come from fields of
// at most 16 bits through fixed conversions, so a stream sees the same doubles again and
// again, and a remembered text is copied instead of formatted again. Direct-mapped by the
// value's bits: 16384 texts of 32 bytes, a fixed 512 KiB however long the stream. (The values
// of a channel jump about with the noise of its readings: tables of their own per channel,
// closer together in memory, would find far fewer of them.)
class NumberTextCache {
 public:
  NumberTextCache();
  // As WriteShortestNumber; `out` needs kShortestNumberMax bytes of room.
  char* Write(char* out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Entry& entry = m_entries[IndexOf(bits)];
    if (entry.length != 0 && entry.bits == bits) {
      std::memcpy(out, entry.text, sizeof entry.text);
      return out + entry.length;
    }
    return WriteAndRemember(out, value, bits, entry);
  }
  // Asks the processor to fetch the place of `value`'s text ahead of Write: a record's values
  // announced together are fetched from memory side by side instead of one after the other.
  void Prefetch(double value) const {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    __builtin_prefetch(&m_entries[IndexOf(bits)]);
  }

 private:
  struct alignas(32) Entry {
    std::uint64_t bits;
    std::uint8_t length;  // 0: empty (a longer text is not remembered)
    char text[kShortestNumberMax - 1];
  };
  static char* WriteAndRemember(char* out, double value, std::uint64_t bits, Entry& entry);
  static std::size_t IndexOf(std::uint64_t bits) {
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kIndexBits));
  }

  static constexpr int kIndexBits = 14;
  std::unique_ptr<Entry[]> m_entries;
};

}  // namespace kestul::exporting
