// InfluxDB line protocol (.lp): one point per record, LF after each:
//
//   kestul,source=kiss,station=OH2A battery_volt=8.21,obc_mode=8i,... 1715668272000000000
//
// - Measurement "kestul"; tag "source" (SourceKindName) and tag "station" (left out when empty:
//   the database takes no empty tag value).
// - One field per channel key. The whole-number channels (IsWholeNumberChannel: the raw
//   counters, modes, status words and the signed wheel speed) are always integers with the
//   "i" suffix; the others are always floats in the shortest text that reads back to the same
//   double, which may have no point ("8"): without "i" the protocol takes it as a float, so a
//   field never changes type. Values that are not finite are left out.
// - The time is the reception time in nanoseconds; a record without a UTC time is left out.
//   The database keeps one point per series (measurement and tags) and time, so records of one
//   series that share a millisecond (frames a TNC hands over together, a burst under one
//   timestamp) get times a nanosecond apart in the order they come: the first keeps its
//   millisecond's time, the next one +1 ns, and so on, at most +999999 ns, so a point never
//   leaves its millisecond (beyond that they share its last nanosecond).
//
// Escaping (as InfluxDB 1.x reads it): in the measurement a comma and a space, in tag keys,
// tag values and field keys a comma, an equals sign and a space, each get a backslash before
// it; in string field values a double quote and a backslash.
// - Tags (AppendTagText): InfluxDB 1.x takes a comma, equals sign or space right after any
//   backslash as escaped and removes that one backslash, and keeps every other backslash as it
//   is; so a backslash is written as it is and the text reads back equal ("x\ y" is written
//   "x\\ y"). A tag key or value that ends in a backslash cannot be carried (the backslash
//   would escape the separator after it, and the server refuses the point): that last
//   backslash is written as U+FF3C FULLWIDTH REVERSE SOLIDUS, so that the point is kept.
// - The measurement and field keys (read by 1.6 in another way): a backslash elsewhere is
//   written as it is; one right before a character that needs escaping or at the end of a
//   name is doubled, which newer readers take as one backslash and InfluxDB 1.6 refuses or
//   keeps doubled; in a field key 1.6 also drops a backslash before a double quote. Our own
//   measurement and keys hold none of these.
// Text is UTF-8 (labels converted from Latin-1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "decode/record_table.h"
#include "export/record_text.h"

namespace kestul::exporting {

// True for the channels whose values are whole numbers by their conversion.
bool IsWholeNumberChannel(int channel);

// Names and values written with the protocol's escaping.
void AppendMeasurementName(std::string& out, std::string_view name);
void AppendTagText(std::string& out, std::string_view text);  // a tag key or value
void AppendFieldKey(std::string& out, std::string_view text);
void AppendStringFieldValue(std::string& out, std::string_view text);  // with its quotes

// Builds points one by one into a string, for records and for any other data:
//   builder.Begin("m"); builder.Tag("k", "v"); builder.Float("f", 1.5); builder.End(ns);
// Texts are taken as UTF-8 where valid, else as Latin-1.
class LinePointBuilder {
 public:
  explicit LinePointBuilder(std::string& out) : m_out(out) {}
  void Begin(std::string_view measurement);
  // A tag with an empty value is left out.
  void Tag(std::string_view key, std::string_view value);
  // A value that is not finite is left out.
  void Float(std::string_view key, double value);
  void Integer(std::string_view key, std::int64_t value);
  void String(std::string_view key, std::string_view value);
  void Boolean(std::string_view key, bool value);
  // Ends the point with its time and LF. A point without fields is not a point: it is taken
  // back out of the string and End returns false.
  bool End(std::int64_t timeNanos);

 private:
  void FieldKey(std::string_view key);

  std::string& m_out;
  std::size_t m_pointStart = 0;
  int m_fields = 0;
};

// The times a point can have: nanoseconds since 1970 in a signed 64-bit number.
inline constexpr std::int64_t kMinPointMillis = -9223372036853;
inline constexpr std::int64_t kMaxPointMillis = 9223372036853;

// What became of a record.
enum class PointOutcome {
  kWritten,
  kNoUtcTime,       // the record has no UTC time: left out
  kNoFiniteValue,   // not one value is finite: left out
  kTimeOutOfRange,  // before 1677-09-22 or after 2262-04-11: no time in nanoseconds
};

// The times of points in nanoseconds, a nanosecond apart for records of one series that share
// a millisecond (see above). Remembers the last millisecond and its count of the series used
// most recently (kSeries of them), so memory stays fixed; a series that comes back to a
// millisecond it had left, or that was forgotten meanwhile, starts again at +0 ns.
class PointClock {
 public:
  // The time of the next point of the series (a hash of its text) at `utcMillis`, which must
  // lie in kMinPointMillis..kMaxPointMillis.
  std::int64_t Nanos(std::uint64_t series, std::int64_t utcMillis);

 private:
  static constexpr std::size_t kSeries = 64;
  struct Slot {
    std::uint64_t series = 0;
    std::int64_t millis = 0;
    std::int64_t count = 0;  // points of the series at `millis` so far
    std::uint64_t used = 0;  // when the slot was used last, for forgetting the oldest
  };
  std::array<Slot, kSeries> m_slots{};
  std::size_t m_last = 0;  // the slot used last
  std::uint64_t m_uses = 0;
};

// Writes records as points.
class LineProtocolWriter {
 public:
  LineProtocolWriter();
  // The most bytes one point takes for this origin.
  std::size_t MaxBytes(const RecordOrigin& origin) const;
  // One point (with its LF) at `out`, which has room for MaxBytes; `out` moves to its end.
  // Nothing is written unless the outcome is kWritten.
  PointOutcome Write(char*& out, const RecordOrigin& origin, const ChannelValues& values);
  // Write in two parts, for points formatted on one thread and written in order on another:
  // WriteBody writes the series and the fields (no time, no LF) and tells the outcome, without
  // touching the clock; WriteTime then ends a point whose body was written (kWritten), in the
  // order of the points, with " <nanoseconds>\n". Write is WriteBody and WriteTime together.
  PointOutcome WriteBody(char*& out, const RecordOrigin& origin, const ChannelValues& values);
  char* WriteTime(char* out, const RecordOrigin& origin);
  // The room WriteTime needs.
  static constexpr std::size_t kTimeBytes = 24;
  // One point appended to `out`.
  PointOutcome Append(std::string& out, const RecordOrigin& origin, const ChannelValues& values);
  // The series (measurement and tags) and the time in nanoseconds of the last point written.
  std::string_view LastSeries() const { return m_series; }
  std::int64_t LastNanos() const { return m_lastNanos; }

 private:
  // m_series and m_seriesHash for this origin's source and station.
  void SelectSeries(const RecordOrigin& origin);

  std::string m_series;  // measurement and tags of the last origin
  std::uint64_t m_seriesHash = 0;
  PointClock m_clock;
  std::int64_t m_lastNanos = 0;
  std::string m_seriesSource;
  std::string m_seriesStation;
  // A field key, escaped and "=" included, in a slot of 32 bytes that is copied whole when it
  // fits (the bytes past the key are overwritten by the value); else copied as it stands.
  struct FieldKey {
    std::string text;
    char slot[32];
    std::size_t slotLength;  // 0: too long for the slot
    bool whole;              // IsWholeNumberChannel
  };
  std::size_t m_fieldRoom = 0;
  std::array<FieldKey, kChannelCount> m_fieldKeys;
  NumberTextCache m_numbers;
};

// Points that share their series (measurement and tags) and their time in nanoseconds with an
// earlier one: the database keeps only the last of them. Records of one millisecond in a row
// never do (PointClock keeps them apart); a record that comes back to a millisecond its series
// had left does (the same frame read from two captures, say). Remembers recent points in a
// fixed table (1 MiB) indexed by a hash of series and time, so memory stays bounded while the
// usual case, repeats close together, is found; a point is forgotten early only when a later
// one takes its slot.
class SharedPointCounter {
 public:
  SharedPointCounter();
  // True when this series and time (nanoseconds) were seen among the remembered points.
  bool Seen(std::string_view series, std::int64_t timeNanos);

 private:
  static constexpr int kSlotBits = 17;
  std::unique_ptr<std::uint64_t[]> m_slots;  // 0: empty
};

}  // namespace kestul::exporting
