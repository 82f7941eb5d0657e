// When and through whom a frame was received, as far as its source tells: the reception time
// in UTC milliseconds (from a KISS timestamp frame, a SatNOGS time or the arrival of a live
// frame) and the SatNOGS station that heard it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kestul {

// What kind of source a frame came from.
enum class SourceKind { kKissFile, kSatnogsFile, kLive };

// A frame whose label is not a UTC time.
inline constexpr std::int64_t kNoUtcTime = std::numeric_limits<std::int64_t>::min();

struct Reception {
  std::int64_t utcMillis = kNoUtcTime;  // milliseconds since 1970-01-01 00:00:00 UTC
  std::string_view station;             // the SatNOGS station (the field after "||"), or empty
};

// Milliseconds since 1970 of a label "YYYY-MM-DD HH:MM:SS" that names a real UTC date and
// time (years 0001..9999, seconds 0..59), or kNoUtcTime for any other text.
std::int64_t UtcMillisFromLabel(std::string_view label);

// "YYYY-MM-DD HH:MM:SS" (UTC) for a count of milliseconds since 1970-01-01 00:00:00 UTC, the
// label of a binary KISS timestamp and of a live frame's arrival. Years beyond 9999 are
// written in full.
std::string UtcLabelFromMillis(std::uint64_t millis);

// The same for whole seconds since 1970-01-01 00:00:00 UTC; earlier times count back from it
// in the proleptic Gregorian calendar.
std::string UtcLabelFromSeconds(std::int64_t seconds);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

// The date of a count of days since 1970-01-01 (negative: before it), the other way round.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

// The room WriteIsoUtc needs: "-292277026-11-12T01:02:03.456Z" fits.
inline constexpr std::size_t kIsoUtcMax = 40;

// "2024-05-14T06:31:12Z" of milliseconds since 1970, with ".345" before the Z when the time
// is not a whole second; years outside 0..9999 written in full.
char* WriteIsoUtc(char* out, std::int64_t utcMillis);

}  // namespace kestul
