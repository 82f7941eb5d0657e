// The SatNOGS DB's telemetry API as this program speaks it: the station's settings and their
// checks, the body of a frame's submission (Simple Downlink Share convention), the URLs, and
// the pages of frames that a fetch reads. Plain text work, no network: satnogs_client.h sends.
//
// Submit: POST <base>/api/telemetry/ with a form (application/x-www-form-urlencoded): noradID,
// source (the callsign), timestamp (UTC with milliseconds, 2025-10-02T17:49:22.123Z), frame
// (upper-case hex, without the KISS command byte), locator=longLat, longitude (12.34E, 5.60W),
// latitude (48.10N, 33.90S) and version. Fetch: GET <base>/api/telemetry/?satellite=N&start=
// ISO&end=ISO with "Authorization: Token <key>"; pages of JSON {"next": URL|null, "results":
// [{"frame", "timestamp", "observer", ...}]}, newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/status.h"

namespace kestul::publish {

inline constexpr std::string_view kDefaultSatnogsUrl = "https://db.satnogs.org";
// Frames a second that a share sends at most unless told otherwise.
inline constexpr double kDefaultShareRate = 2;
// The prefix of the token's name in the environment and the credentials file:
// KESTUL_SATNOGS_TOKEN.
inline constexpr std::string_view kSatnogsPrefix = "KESTUL_SATNOGS";

// The station and satellite of a share or a fetch, checked.
struct SatnogsStation {
  std::string callsign;
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  std::int64_t noradId = 0;
  std::string baseUrl{kDefaultSatnogsUrl};   // without a final "/"
  double ratePerSecond = kDefaultShareRate;  // 0: no limit
  std::string version;                       // "kestul <version>"
};

// The settings as text, each from the command line (or a dialog) over conf.ini. `names` say
// where each came from, for the messages ("--lat", "LATITUDE in conf.ini").
struct SatnogsSettingText {
  std::string text;
  std::string name;
  bool given = false;
};
struct SatnogsSettingTexts {
  SatnogsSettingText callsign, latitude, longitude, locator, noradId, url, rate;
};

// What a share needs (callsign, a position, the NORAD ID) or a fetch (the NORAD ID): checked
// into `station`, or the first fault: "no NORAD ID: give --norad or NORAD_ID in conf.ini",
// "--lat: \"95\" is not a latitude from -90 to 90", ... A position given both as a locator and
// as degrees takes the degrees.
Status ResolveSatnogsStation(const SatnogsSettingTexts& texts, bool forSharing,
                             SatnogsStation& station);

// The base URL checked: http:// or https://, a server, no credentials in it. Empty when it is
// fine, else the reason.
std::string CheckSatnogsUrl(std::string_view url);

// The centre of a Maidenhead square of 2, 4, 6 or 8 characters ("JN58td"), or none.
bool LocatorPosition(std::string_view locator, double& latitude, double& longitude);

// "2025-10-02T17:49:22.123Z": always with the milliseconds.
std::string SatnogsTimestamp(std::int64_t utcMillis);
// A timestamp of the DB: ISO 8601 with any fraction of a second (cut to milliseconds) and "Z"
// or an offset. Milliseconds since 1970, or none.
std::optional<std::int64_t> ParseSatnogsTimestamp(std::string_view text);

// "48.10N", "33.90S"; "12.34E", "5.60W".
std::string LatitudeText(double degrees);
std::string LongitudeText(double degrees);

// Form encoding of a value: letters, digits and "-._~" as they are, every other byte %XX.
std::string FormEncode(std::string_view text);

// The form of one frame's submission; `frame` is the frame without its KISS command byte.
std::string SubmissionForm(const SatnogsStation& station, std::int64_t utcMillis,
                           const std::uint8_t* frame, std::size_t size);

// <base>/api/telemetry/
std::string TelemetryUrl(std::string_view baseUrl);
// The first page of a fetch of [fromMillis, toMillis) (the DB's end is the last time taken).
std::string FetchUrl(std::string_view baseUrl, std::int64_t noradId, std::int64_t fromMillis,
                     std::int64_t toMillis);
// Whether a page's "next" URL stays on the server of `baseUrl` (same scheme, host and port):
// the token is never sent anywhere else.
bool SameServer(std::string_view url, std::string_view baseUrl);

// One frame of a page.
struct TelemetryEntry {
  std::string frame;  // hex
  std::string timestamp;
  std::string observer;
};
struct TelemetryPage {
  std::optional<std::string> next;
  std::vector<TelemetryEntry> results;
};
// A page's JSON; false with the reason when it is not a page of frames.
bool ParseTelemetryPage(std::string_view json, TelemetryPage& page, std::string& error);

// The bytes of a hex text (either case); false when it is empty, odd or holds another
// character.
bool HexBytes(std::string_view hex, std::vector<std::uint8_t>& bytes);

// Seconds of a Retry-After header that gives seconds; none for anything else.
std::optional<double> RetryAfterSeconds(std::string_view value);

}  // namespace kestul::publish
