// The line protocol record.
#include "export/line_protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "decode/channel_keys.h"
#include "decode/frame_decoder.h"

namespace kestul::exporting {
namespace {

bool NeedsEscape(char c, std::string_view special) {
  return special.find(c) != std::string_view::npos;
}

// `text` as UTF-8: itself when valid, else converted from Latin-1 into `utf8`.
std::string_view AsUtf8(std::string_view text, std::string& utf8) {
  // Text that is already valid UTF-8 is returned as a view of itself with no copy. Otherwise each
  // Latin-1 byte becomes at most two UTF-8 bytes, so twice the size is room enough, and the string
  // is then trimmed to where WriteUtf8 stopped. The returned view may point into `utf8`, so the
  // caller keeps that string alive while it reads the text.
  if (IsValidUtf8(text)) return text;
  utf8.resize(text.size() * 2);
  utf8.resize(
      static_cast<std::size_t>(WriteUtf8(utf8.data(), text, TextEncoding::kLatin1) - utf8.data()));
  return utf8;
}

void AppendEscaped(std::string& out, std::string_view text, std::string_view special) {
  // Declared here and not inside AsUtf8, so that the converted text outlives the loop below that
  // reads it.
  std::string utf8;
  text = AsUtf8(text, utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (NeedsEscape(c, special)) {
      out += '\\';
      out += c;
    } else if (c == '\\' && (i + 1 == text.size() || NeedsEscape(text[i + 1], special))) {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";  // a line end would end the point; no name or tag of ours holds one
    } else {
      out += c;
    }
  }
}

constexpr std::string_view kMeasurementSpecial = ", ";
constexpr std::string_view kKeySpecial = ",= ";
// Stands for a backslash that ends a tag key or value (U+FF3C FULLWIDTH REVERSE SOLIDUS).
constexpr std::string_view kTagEndBackslash = "\xEF\xBC\xBC";

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over bytes, continuing `hash`.
std::uint64_t HashBytes(std::string_view bytes, std::uint64_t hash = kFnvOffset) {
  // The byte is XORed in before the multiply, which is the FNV-1a order; the previous hash carries
  // on, so series text and time can be hashed in one chain.
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return hash;
}

// Records of one millisecond get at most this many nanoseconds more than its first.
constexpr std::int64_t kMaxNanosInMilli = 999999;

}  // namespace

bool IsWholeNumberChannel(int channel) {
  // A channel number outside 0..kChannelCount-1 counts as not whole, so no lookup goes past the
  // table.
  if (channel < 0 || channel >= kChannelCount) return false;
  const Conversion c = TelemetryLayout()[static_cast<std::size_t>(channel)].conversion;
  return c == Conversion::kRaw || c == Conversion::kSigned;
}

void AppendMeasurementName(std::string& out, std::string_view name) {
  AppendEscaped(out, name, kMeasurementSpecial);
}

void AppendFieldKey(std::string& out, std::string_view text) {
  AppendEscaped(out, text, kKeySpecial);
}

void AppendTagText(std::string& out, std::string_view text) {
  std::string utf8;
  text = AsUtf8(text, utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (NeedsEscape(c, kKeySpecial)) {
      out += '\\';
      out += c;
    } else if (c == '\\' && i + 1 == text.size()) {
      out += kTagEndBackslash;
    } else if (c == '\n') {
      out += "\\n";  // a line end would end the point
    } else {
      out += c;
    }
  }
}

void AppendStringFieldValue(std::string& out, std::string_view text) {
  std::string utf8;
  text = AsUtf8(text, utf8);
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void LinePointBuilder::Begin(std::string_view measurement) {
  // Records where the point starts, so that End can cut the measurement and tags back out when no
  // field follows.
  m_pointStart = m_out.size();
  m_fields = 0;
  AppendMeasurementName(m_out, measurement);
}

void LinePointBuilder::Tag(std::string_view key, std::string_view value) {
  if (value.empty()) return;
  m_out += ',';
  AppendTagText(m_out, key);
  m_out += '=';
  AppendTagText(m_out, value);
}

void LinePointBuilder::FieldKey(std::string_view key) {
  // The first field is set off from the tags by a space and later fields by commas; the count is
  // also what End checks.
  m_out += m_fields++ == 0 ? ' ' : ',';
  AppendFieldKey(m_out, key);
  m_out += '=';
}

void LinePointBuilder::Float(std::string_view key, double value) {
  // The check comes before FieldKey, so a skipped value leaves no dangling key and does not count
  // as a field.
  if (!std::isfinite(value)) return;
  FieldKey(key);
  char text[kShortestNumberMax];
  m_out.append(text, WriteShortestNumber(text, value));
}

void LinePointBuilder::Integer(std::string_view key, std::int64_t value) {
  FieldKey(key);
  m_out += std::to_string(value);
  m_out += 'i';
}

void LinePointBuilder::String(std::string_view key, std::string_view value) {
  FieldKey(key);
  AppendStringFieldValue(m_out, value);
}

void LinePointBuilder::Boolean(std::string_view key, bool value) {
  FieldKey(key);
  m_out += value ? "true" : "false";
}

bool LinePointBuilder::End(std::int64_t timeNanos) {
  if (m_fields == 0) {
    // Truncating to m_pointStart leaves the string exactly as it was before Begin.
    m_out.resize(m_pointStart);
    return false;
  }
  m_out += ' ';
  m_out += std::to_string(timeNanos);
  m_out += '\n';
  return true;
}

LineProtocolWriter::LineProtocolWriter() {
  for (std::size_t i = 0; i < static_cast<std::size_t>(kChannelCount); ++i) {
    FieldKey& key = m_fieldKeys[i];
    AppendFieldKey(key.text, ChannelKeys()[i]);
    key.text += '=';
    std::memset(key.slot, 0, sizeof key.slot);
    // A key longer than the 32-byte slot gets length 0, so the memcpy below copies nothing and
    // Write falls back to copying the text.
    key.slotLength = key.text.size() <= sizeof key.slot ? key.text.size() : 0;
    std::memcpy(key.slot, key.text.data(), key.slotLength);
    key.whole = IsWholeNumberChannel(static_cast<int>(i));
    // The separator, the key, and a value's room that also takes what a slot copies past it.
    m_fieldRoom += 1 + key.text.size() + sizeof key.slot + 1;
  }
}

std::size_t LineProtocolWriter::MaxBytes(const RecordOrigin& origin) const {
  // An escaped byte takes two, a Latin-1 byte two in UTF-8: four at most per byte.
  return 32 + 4 * (origin.source.size() + origin.station.size()) + m_fieldRoom;
}

void LineProtocolWriter::SelectSeries(const RecordOrigin& origin) {
  // The check on an empty m_series makes the first call build "kestul" even though empty source
  // and station match the default members.
  if (origin.source == m_seriesSource && origin.station == m_seriesStation && !m_series.empty()) {
    return;
  }
  m_seriesSource = origin.source;
  m_seriesStation = origin.station;
  m_series = "kestul";
  if (!origin.source.empty()) {
    m_series += ",source=";
    AppendTagText(m_series, origin.source);
  }
  if (!origin.station.empty()) {
    m_series += ",station=";
    AppendTagText(m_series, origin.station);
  }
  // The hash of the whole series text stands for the series in PointClock and changes whenever a
  // tag changes.
  m_seriesHash = HashBytes(m_series);
}

PointOutcome LineProtocolWriter::Write(char*& out, const RecordOrigin& origin,
                                       const ChannelValues& values) {
  const PointOutcome outcome = WriteBody(out, origin, values);
  if (outcome == PointOutcome::kWritten) out = WriteTime(out, origin);
  return outcome;
}

PointOutcome LineProtocolWriter::WriteBody(char*& out, const RecordOrigin& origin,
                                           const ChannelValues& values) {
  // Both rejections return before anything is written, so `out` stays put.
  if (origin.utcMillis == kNoUtcTime) return PointOutcome::kNoUtcTime;
  if (origin.utcMillis < kMinPointMillis || origin.utcMillis > kMaxPointMillis) {
    return PointOutcome::kTimeOutOfRange;
  }
  SelectSeries(origin);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kChannelCount); ++i) {
    // Whole-number channels are formatted by to_chars and never go through the number cache, so
    // only the float channels are prefetched.
    if (!m_fieldKeys[i].whole) m_numbers.Prefetch(values[i]);
  }
  // Bytes go through `p`, and `out` moves only on success. A point with no finite value leaves its
  // bytes past `out`, where the next point overwrites them.
  char* p = std::copy(m_series.begin(), m_series.end(), out);
  char separator = ' ';
  for (std::size_t i = 0; i < static_cast<std::size_t>(kChannelCount); ++i) {
    const double value = values[i];
    if (!std::isfinite(value)) continue;
    *p++ = separator;
    separator = ',';
    const FieldKey& key = m_fieldKeys[i];
    if (key.slotLength != 0) {
      std::memcpy(p, key.slot, sizeof key.slot);
      p += key.slotLength;
    } else {
      p = std::copy(key.text.begin(), key.text.end(), p);
    }
    if (key.whole) {
      // The decoder gives these as whole numbers; a stray fraction is cut, never written.
      const double clamped = std::fmax(-9.2e18, std::fmin(9.2e18, value));
      p = std::to_chars(p, p + 24, static_cast<std::int64_t>(clamped)).ptr;
      *p++ = 'i';
    } else {
      p = m_numbers.Write(p, value);
    }
  }
  // A separator that is still a space means no field was written.
  if (separator == ' ') return PointOutcome::kNoFiniteValue;
  out = p;
  return PointOutcome::kWritten;
}

char* LineProtocolWriter::WriteTime(char* out, const RecordOrigin& origin) {
  // The series is selected again because other bodies may have been written since this record's
  // body, which would leave m_seriesHash belonging to another origin.
  SelectSeries(origin);
  m_lastNanos = m_clock.Nanos(m_seriesHash, origin.utcMillis);
  *out++ = ' ';
  out = std::to_chars(out, out + kTimeBytes, m_lastNanos).ptr;
  *out++ = '\n';
  return out;
}

PointOutcome LineProtocolWriter::Append(std::string& out, const RecordOrigin& origin,
                                        const ChannelValues& values) {
  const std::size_t used = out.size();
  out.resize(used + MaxBytes(origin));
  char* end = out.data() + used;
  const PointOutcome outcome = Write(end, origin, values);
  // For any outcome other than kWritten, `end` is still at `used`, so the string shrinks back to
  // its old size.
  out.resize(static_cast<std::size_t>(end - out.data()));
  return outcome;
}

std::int64_t PointClock::Nanos(std::uint64_t series, std::int64_t utcMillis) {
  ++m_uses;
  Slot* slot = &m_slots[m_last];
  // This is the fast path: the same series as the previous point needs no search.
  if (slot->used == 0 || slot->series != series) {
    // Another series than the last point's: its slot, or the one used longest ago.
    Slot* found = nullptr;
    Slot* oldest = &m_slots[0];
    for (Slot& candidate : m_slots) {
      if (candidate.used != 0 && candidate.series == series) {
        found = &candidate;
        break;
      }
      // Slots never used have `used` 0, so they are taken before any slot that holds a series.
      if (candidate.used < oldest->used) oldest = &candidate;
    }
    if (found == nullptr) {
      found = oldest;
      *found = Slot{series, utcMillis, 0, 0};
    }
    slot = found;
    m_last = static_cast<std::size_t>(slot - m_slots.data());
  }
  slot->used = m_uses;
  // Another millisecond resets the count, so its first point gets +0 ns.
  if (slot->millis != utcMillis) {
    slot->millis = utcMillis;
    slot->count = 0;
  }
  // For example, three points of one series in one millisecond get offsets 0, 1 and 2. After
  // 1000000 points the count stops growing and every further point keeps offset 999999.
  const std::int64_t offset = std::min(slot->count, kMaxNanosInMilli);
  if (slot->count <= kMaxNanosInMilli) ++slot->count;
  // The precondition on kMinPointMillis..kMaxPointMillis keeps this product inside int64.
  return utcMillis * 1000000 + offset;
}

SharedPointCounter::SharedPointCounter()
    : m_slots(std::make_unique<std::uint64_t[]>(std::size_t{1} << kSlotBits)) {}

bool SharedPointCounter::Seen(std::string_view series, std::int64_t timeNanos) {
  // FNV-1a over the series and the time: a collision could only over-count, never hide data.
  std::uint64_t hash = HashBytes(series);
  for (int i = 0; i < 8; ++i) {
    // The eight bytes of the time are hashed one by one, lowest first, continuing the hash of the
    // series text.
    hash = (hash ^ ((static_cast<std::uint64_t>(timeNanos) >> (8 * i)) & 0xFF)) * kFnvPrime;
  }
  hash |= 1;  // never 0, the empty slot
  // The top 17 bits choose one of 131072 slots of 8 bytes each, which is the 1 MiB table.
  std::uint64_t& slot = m_slots[hash >> (64 - kSlotBits)];
  if (slot == hash) return true;
  // Each slot holds one point. A different point landing here replaces it, which is the only way a
  // point is forgotten early.
  slot = hash;
  return false;
}

}  // namespace kestul::exporting
