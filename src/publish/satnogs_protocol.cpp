// The SatNOGS DB's telemetry API as text: see satnogs_protocol.h.
#include "publish/satnogs_protocol.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "frame/reception.h"
#include "frame/reception_times.h"

namespace kestul::publish {
namespace {

// A decimal number with a '.' whatever the locale; none for anything else.
std::optional<double> ParseNumber(std::string_view text) {
  // Parses with the classic locale, so "1.5" reads the same everywhere. Leftover characters such
  // as in "1,5", or a result that is not finite, give none.
  if (text.empty()) return std::nullopt;
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double value = 0;
  if (!(in >> value) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "12.34" with two decimals and a '.' whatever the locale.
std::string TwoDecimals(double value) {
  // For example, 48.1458 gives "48.15".
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed);
  out.precision(2);
  out << value;
  return out.str();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A small reader of the JSON of a page: what it needs, and every other value passed over.
class JsonReader {
 public:
  // A cursor m_at moves forward through m_text. The first failure is kept with its byte offset,
  // and later Fail calls leave it alone, so the innermost reason survives.
  explicit JsonReader(std::string_view text) : m_text(text) {}

  bool Failed() const { return !m_error.empty(); }
  const std::string& Error() const { return m_error; }

  void Blank() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
      ++m_at;
    }
  }
  // Skips whitespace, then consumes c only when it comes next; otherwise nothing is consumed.
  bool Take(char c) {
    Blank();
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  // Returns '\0' when the end of the text is reached.
  char Peek() {
    Blank();
    return m_at < m_text.size() ? m_text[m_at] : '\0';
  }
  bool AtEnd() {
    Blank();
    return m_at >= m_text.size();
  }
  bool Fail(const std::string& what) {
    if (m_error.empty()) m_error = what + " at byte " + std::to_string(m_at);
    return false;
  }

  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return Fail("a text expected");
    while (m_at < m_text.size()) {
      const char c = m_text[m_at++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a text");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte leaves the loop and fails as a text without its end.
      if (m_at >= m_text.size()) break;
      const char e = m_text[m_at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return Fail("a bad \\u escape");
          if (code >= 0xD800 && code < 0xDC00 && m_at + 6 <= m_text.size() &&
              m_text[m_at] == '\\' && m_text[m_at + 1] == 'u') {
            m_at += 2;
            unsigned low = 0;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("a bad \\u escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(code, out);
          break;
        }
        default:
          return Fail("a bad escape");
      }
    }
    return Fail("a text without its end");
  }

  // Any value, passed over; `depth` bounds the nesting.
  bool Skip(int depth = 0) {
    // Fails beyond 32 levels of nesting, which bounds the recursion depth.
    if (depth > 32) return Fail("nesting too deep");
    const char c = Peek();
    std::string ignored;
    if (c == '"') return String(ignored);
    // Empty objects and arrays end at once. Otherwise each element, or each name ':' value member,
    // is skipped one level deeper until no ',' follows.
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++m_at;
      if (Take(close)) return true;
      do {
        if (c == '{' && (!String(ignored) || !Take(':'))) return Fail("a member expected");
        if (!Skip(depth + 1)) return false;
      } while (Take(','));
      return Take(close) || Fail(std::string("'") + close + "' expected");
    }
    // Any other value is a bare word up to the next delimiter, and it must be null, true, false or
    // a number. An empty word, as at the end of the text or before ',', fails.
    const std::size_t start = m_at;
    while (m_at < m_text.size() &&
           std::string_view("{}[],: \t\r\n\"").find(m_text[m_at]) == std::string_view::npos) {
      ++m_at;
    }
    const std::string_view word = m_text.substr(start, m_at - start);
    if (word == "null" || word == "true" || word == "false" || ParseNumber(word)) return true;
    return Fail("a value expected");
  }

 private:
  // Reads exactly four hex digits of either case and moves past them. With fewer than four bytes
  // left it fails without moving.
  bool Hex4(unsigned& code) {
    if (m_at + 4 > m_text.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = m_text[m_at++];
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  // Encodes a code point as 1 to 4 bytes depending on its range; 0xE9 gives C3 A9.
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::string m_error;
};

// One entry of "results": its frame, timestamp and observer; other members passed over.
bool ReadEntry(JsonReader& json, TelemetryEntry& entry) {
  if (!json.Take('{')) return json.Fail("a frame's object expected");
  if (json.Take('}')) return true;
  std::string name;
  do {
    if (!json.String(name) || !json.Take(':')) return json.Fail("a member expected");
    // Only frame, timestamp and observer are kept, and only when their value is a string. A null
    // or number is skipped and leaves the field empty, which later reads as unreadable.
    std::string* into = name == "frame"       ? &entry.frame
                        : name == "timestamp" ? &entry.timestamp
                        : name == "observer"  ? &entry.observer
                                              : nullptr;
    if (into != nullptr && json.Peek() == '"') {
      if (!json.String(*into)) return false;
    } else if (!json.Skip(1)) {
      return false;
    }
  } while (json.Take(','));
  return json.Take('}') || json.Fail("'}' expected");
}

}  // namespace

// Returns the problem as text, or an empty string when the URL can be used as a base.
std::string CheckSatnogsUrl(std::string_view url) {
  std::string_view rest;
  if (url.substr(0, 7) == "http://") {
    rest = url.substr(7);
  } else if (url.substr(0, 8) == "https://") {
    rest = url.substr(8);
  } else {
    return "the SatNOGS DB URL must begin with http:// or https://";
  }
  // The authority ends at the first '/', '?' or '#'; an '@' in it would carry user information.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return "the SatNOGS DB URL names no server";
  if (authority.find('@') != std::string_view::npos) {
    return "the SatNOGS DB URL may not hold credentials; give the token in the environment or a "
           "file";
  }
  // Checks the whole rest of the URL, so a query or fragment after a path is refused as well.
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return "the SatNOGS DB URL is its base, such as https://db.satnogs.org, without a query";
  }
  return {};
}

Status ResolveSatnogsStation(const SatnogsSettingTexts& t, bool forSharing,
                             SatnogsStation& station) {
  auto fail = [](const SatnogsSettingText& s, const std::string& what) {
    return Status::Failure(s.name + ": " + Quoted(s.text) + " is not " + what);
  };
  // The station is reset first, so fields that are not given keep the defaults of SatnogsStation.
  station = SatnogsStation{};
  if (!t.noradId.given || t.noradId.text.empty()) {
    return Status::Failure("no NORAD ID of the satellite: give " + t.noradId.name);
  }
  {
    const std::string& text = t.noradId.text;
    std::int64_t id = 0;
    // The whole text must be an id from 1 to 999999999, so "25544x" and "0" both fail.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), id);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || id < 1 ||
        id > 999999999) {
      return fail(t.noradId, "a NORAD ID (a whole number from 1 on)");
    }
    station.noradId = id;
  }
  if (t.url.given) {
    std::string url = t.url.text;
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (const std::string problem = CheckSatnogsUrl(url); !problem.empty()) {
      return Status::Failure(t.url.name + ": " + problem);
    }
    station.baseUrl = url;
  }
  if (t.rate.given) {
    const std::optional<double> rate = ParseNumber(t.rate.text);
    if (!rate || *rate < 0) return fail(t.rate, "a number of frames a second (0: no limit)");
    station.ratePerSecond = *rate;
  }
  // When not sharing, only the id, URL and rate are checked.
  if (!forSharing) return Status::Ok();

  station.callsign = t.callsign.text;
  if (!t.callsign.given || station.callsign.empty()) {
    return Status::Failure("no callsign of the station: give " + t.callsign.name);
  }
  for (const char c : station.callsign) {
    // Bytes below 0x20 and DEL are refused; every other byte passes, including non-ASCII.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return fail(t.callsign, "a callsign (it holds a control character)");
    }
  }
  // A latitude and longitude take precedence over a locator. Giving only one of the pair fails
  // even when a locator is given.
  if (t.latitude.given || t.longitude.given) {
    if (!t.latitude.given || !t.longitude.given) {
      return Status::Failure("the station's position needs both " + t.latitude.name + " and " +
                             t.longitude.name);
    }
    const std::optional<double> lat = ParseNumber(t.latitude.text);
    if (!lat || std::fabs(*lat) > 90) return fail(t.latitude, "a latitude from -90 to 90");
    const std::optional<double> lon = ParseNumber(t.longitude.text);
    if (!lon || std::fabs(*lon) > 180) return fail(t.longitude, "a longitude from -180 to 180");
    station.latitude = *lat;
    station.longitude = *lon;
  } else if (t.locator.given) {
    if (!LocatorPosition(t.locator.text, station.latitude, station.longitude)) {
      return fail(t.locator, "a Maidenhead locator such as JN58td");
    }
  } else {
    return Status::Failure("no position of the station: give " + t.latitude.name + " and " +
                           t.longitude.name + ", or " + t.locator.name);
  }
  return Status::Ok();
}

// Each pair of characters narrows the square: fields of 20° by 10° (A..R), squares of 2° by 1°
// (digits), subsquares split 24 ways (A..X), then 10 ways (digits). The result is the centre of
// the last square. For "JN58td": 0°E 40°N, then 10°E 48°N, then 11.583°E 48.125°N, and finally the
// centre 11.625°E 48.146°N.
bool LocatorPosition(std::string_view locator, double& latitude, double& longitude) {
  const std::size_t n = locator.size();
  if (n != 2 && n != 4 && n != 6 && n != 8) return false;
  double lon = -180;
  double lat = -90;
  double lonStep = 20;
  double latStep = 10;
  for (std::size_t pair = 0; pair < n / 2; ++pair) {
    // Lower case is accepted by upper-casing each character.
    int a = std::toupper(static_cast<unsigned char>(locator[2 * pair]));
    int b = std::toupper(static_cast<unsigned char>(locator[2 * pair + 1]));
    int count = 10;
    if (pair % 2 == 0) {
      // Field (A..R) or subsquare (A..X): letters.
      const int last = pair == 0 ? 'R' : 'X';
      if (a < 'A' || a > last || b < 'A' || b > last) return false;
      a -= 'A';
      b -= 'A';
      count = pair == 0 ? 18 : 24;
    } else {
      if (a < '0' || a > '9' || b < '0' || b > '9') return false;
      a -= '0';
      b -= '0';
    }
    // The first pair keeps the field steps of 20° and 10°; each later pair divides the previous
    // step by count.
    if (pair > 0) {
      lonStep /= count;
      latStep /= count;
    }
    lon += a * lonStep;
    lat += b * latStep;
  }
  longitude = lon + lonStep / 2;
  latitude = lat + latStep / 2;
  return true;
}

std::string SatnogsTimestamp(std::int64_t utcMillis) {
  char text[kIsoUtcMax + 8];
  char* end = WriteIsoUtc(text, utcMillis);
  std::string out(text, end);
  // Without a fraction, ".000" is inserted before the final character, so the time always carries
  // milliseconds.
  if (out.find('.') == std::string::npos) out.insert(out.size() - 1, ".000");
  return out;
}

std::optional<std::int64_t> ParseSatnogsTimestamp(std::string_view text) {
  // The fraction cut to at most three digits, which ParseUtcTime reads.
  std::string cut(text);
  // A fraction of more than three digits is cut to three: "12:34:56.123456Z" becomes
  // "12:34:56.123Z".
  const std::size_t dot = cut.find('.');
  if (dot != std::string::npos) {
    std::size_t digits = dot + 1;
    while (digits < cut.size() && std::isdigit(static_cast<unsigned char>(cut[digits]))) {
      ++digits;
    }
    if (digits - dot - 1 > 3) cut.erase(dot + 4, digits - dot - 4);
  }
  return ParseUtcTime(cut);
}

std::string LatitudeText(double degrees) {
  // For example, -33.456 gives "33.46S", and 0 counts as north.
  return TwoDecimals(std::fabs(degrees)) + (degrees < 0 ? "S" : "N");
}

std::string LongitudeText(double degrees) {
  return TwoDecimals(std::fabs(degrees)) + (degrees < 0 ? "W" : "E");
}

// Keeps letters, digits and "-._~" and percent-encodes every other byte in upper-case hex, with a
// space as %20: "A B/1" gives "A%20B%2F1".
std::string FormEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// The frame becomes upper-case hex with no separators and needs no encoding. The callsign,
// timestamp and version are form-encoded, and the position is sent as longLat with two-decimal
// hemisphere texts.
std::string SubmissionForm(const SatnogsStation& station, std::int64_t utcMillis,
                           const std::uint8_t* frame, std::size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kHex[frame[i] >> 4];
    hex += kHex[frame[i] & 15];
  }
  return "noradID=" + std::to_string(station.noradId) + "&source=" + FormEncode(station.callsign) +
         "&timestamp=" + FormEncode(SatnogsTimestamp(utcMillis)) + "&frame=" + hex +
         "&locator=longLat&longitude=" + LongitudeText(station.longitude) +
         "&latitude=" + LatitudeText(station.latitude) + "&version=" + FormEncode(station.version);
}

std::string TelemetryUrl(std::string_view baseUrl) {
  std::string base(baseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/telemetry/";
}

std::string FetchUrl(std::string_view baseUrl, std::int64_t noradId, std::int64_t fromMillis,
                     std::int64_t toMillis) {
  // toMillis is excluded from the range, so the last included millisecond, toMillis - 1, is sent
  // as end.
  return TelemetryUrl(baseUrl) + "?satellite=" + std::to_string(noradId) +
         "&start=" + FormEncode(SatnogsTimestamp(fromMillis)) +
         "&end=" + FormEncode(SatnogsTimestamp(toMillis - 1));
}

bool SameServer(std::string_view url, std::string_view baseUrl) {
  // The origin is the scheme, host and port, lower-cased, up to the first '/', '?' or '#' after
  // "://". A URL without "://" has no origin and never matches.
  auto origin = [](std::string_view u) {
    const std::size_t scheme = u.find("://");
    if (scheme == std::string_view::npos) return std::string();
    const std::size_t end = u.find_first_of("/?#", scheme + 3);
    std::string text(u.substr(0, end));
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string a = origin(url);
  return !a.empty() && a == origin(baseUrl);
}

bool ParseTelemetryPage(std::string_view text, TelemetryPage& page, std::string& error) {
  // Reset first, so a failed parse leaves no entries from an earlier page.
  page = TelemetryPage{};
  JsonReader json(text);
  bool sawResults = false;
  if (!json.Take('{')) {
    json.Fail("a page's object expected");
  } else if (!json.Take('}')) {
    std::string name;
    do {
      if (!json.String(name) || !json.Take(':')) {
        json.Fail("a member expected");
        break;
      }
      // A next that is null, as on the last page, or that is not a string is skipped, and
      // page.next stays empty.
      if (name == "next" && json.Peek() == '"') {
        std::string next;
        if (!json.String(next)) break;
        page.next = next;
      } else if (name == "results") {
        sawResults = true;
        if (!json.Take('[')) {
          json.Fail("the results' list expected");
          break;
        }
        // Inside a do-while, continue jumps to the Take(',') test, so an empty list moves on to
        // the next member.
        if (json.Take(']')) continue;
        do {
          TelemetryEntry entry;
          if (!ReadEntry(json, entry)) break;
          page.results.push_back(std::move(entry));
        } while (json.Take(','));
        // After a failed entry the reader already holds its reason, and this Fail keeps it;
        // otherwise a missing ']' is the error.
        if (json.Failed() || !json.Take(']')) {
          json.Fail("']' expected");
          break;
        }
      } else if (!json.Skip(1)) {
        break;
      }
    } while (json.Take(','));
    if (!json.Failed() && !json.Take('}')) json.Fail("'}' expected");
  }
  // Text after the object, or a page without results, fails; an empty results list is accepted.
  if (!json.Failed() && !json.AtEnd()) json.Fail("text after the page");
  if (!json.Failed() && !sawResults) json.Fail("no results");
  error = json.Error();
  return !json.Failed();
}

bool HexBytes(std::string_view hex, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // bytes is cleared first and may hold part of the result on failure. Empty or odd-length text
  // fails, and "0aFF" gives 0x0A 0xFF.
  if (hex.empty() || hex.size() % 2 != 0) return false;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

// Trims spaces, tabs and a CR, then reads seconds, fraction allowed. The HTTP-date form of
// Retry-After, or a negative value, gives none.
std::optional<double> RetryAfterSeconds(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  const std::optional<double> seconds = ParseNumber(value);
  if (!seconds || *seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace kestul::publish
