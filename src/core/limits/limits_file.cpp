// The limits file parser: one pass over the lines, each usable line applied at once, each
// other line told; the checks that need a whole section (red contains yellow) run at the end.
#include "limits/limits_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "decode/channel_catalogue.h"
#include "decode/channel_keys.h"

namespace kestul {
namespace {

// The upper bound for persistence on channels and lamps. A larger or malformed value is reported
// and leaves the previous persistence in place.
constexpr int kMaxPersistence = 1000000;

// Only spaces and tabs are trimmed. A line of blanks becomes empty, and Line skips it.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// ASCII-only lowering, independent of the locale, so section and key names match whatever their
// case; other bytes are left as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ASCII-only upper-casing, used on state names before they are compared with the mode name tables.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A message as it may go to a terminal: the control characters that came from the file (a
// NUL, a terminal's escape) written as \xHH, so that none is sent as it is or ends the text.
std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x20..0x7E and every byte from 0x80 up pass unchanged, so UTF-8 text stays readable;
    // bytes below 0x20 and 0x7F become text such as \x1b for an escape.
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += "0123456789abcdef"[byte >> 4];
      out += "0123456789abcdef"[byte & 15];
    }
  }
  return out;
}

// A finite number written with "." ("8.4", "-6", "+1.5e3"); never reads the locale.
std::optional<double> ParseNumber(std::string_view text) {
  // from_chars accepts no leading '+', so one is removed here. "+-5" is refused, because after the
  // removal it would otherwise read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number, so "8.4V" fails. The "inf" and "nan" that from_chars reads
  // are refused by isfinite, and a value too large is an error. Example: "+1.5e3" reads as 1500.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Rgb> ParseColor(std::string_view text) {
  // Exactly '#' followed by six hex digits of either case: "#102030" gives r 16, g 32, b 48.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int digits[6];
  for (std::size_t i = 0; i < 6; ++i) {
    digits[i] = HexDigit(text[i + 1]);
    if (digits[i] < 0) return std::nullopt;
  }
  return Rgb{static_cast<std::uint8_t>(digits[0] * 16 + digits[1]),
             static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
             static_cast<std::uint8_t>(digits[4] * 16 + digits[5])};
}

std::string RangeText(const LimitRange& range) {
  return (range.loText.empty() ? "" : range.loText + " ") + ".." +
         (range.hiText.empty() ? "" : " " + range.hiText);
}

class Parser {
 public:
  Parser(std::string_view fileName, LimitsResult& result)
      : m_fileName(fileName), m_result(result) {}

  // The number is set before anything else, so every Issue raised while handling this line carries
  // it.
  void Line(int number, std::string_view line) {
    m_line = number;
    const std::string_view trimmed = Trim(line);
    // A ';' or '#' at the start makes the whole line a comment. After other text only ';' starts
    // one, since colour values begin with '#'.
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return;
    const std::string_view text = Trim(trimmed.substr(0, trimmed.find(';')));
    // After the checks above, text holds at least one character, so there is always a front() to
    // read.
    if (text.front() == '[') {
      Section(text);
    } else {
      KeyValue(text);
    }
  }

  // Runs once after all lines, because a channel's yellow and red ranges may come in either order
  // and in repeated sections.
  void Finish() {
    for (int c = 0; c < kChannelCount; ++c) {
      ChannelLimits& limits = Channel(c);
      if (!limits.yellow.set || !limits.red.set) continue;
      // Red must enclose yellow, because CheckValue tests red first. Open sides are infinite, so
      // yellow "0 .." inside red "-5 .. 10" fails here: its high side, +inf, exceeds 10.
      if (limits.red.lo <= limits.yellow.lo && limits.yellow.hi <= limits.red.hi) continue;
      // The issue points at the last line that set this channel's yellow range, which is the range
      // being dropped.
      m_line = m_yellowLine[static_cast<std::size_t>(c)];
      Issue("the red range " + RangeText(limits.red) + " of " +
            ChannelKeys()[static_cast<std::size_t>(c)] + " does not contain the yellow range " +
            RangeText(limits.yellow) + "; the yellow range is ignored");
      limits.yellow = LimitRange{};
    }
    // Issues from Finish are appended last. Sorting by line puts them among the others, and
    // stable_sort keeps the order of issues raised on one line.
    std::stable_sort(m_result.issues.begin(), m_result.issues.end(),
                     [](const LimitsIssue& a, const LimitsIssue& b) { return a.line < b.line; });
  }

 private:
  enum class Kind { kNone, kChannel, kLamp, kColors, kSkip };

  void Issue(const std::string& reason) {
    m_result.issues.push_back(LimitsIssue{std::string(m_fileName), m_line, Shown(reason)});
  }

  ChannelLimits& Channel(int c) { return m_result.limits.channels[static_cast<std::size_t>(c)]; }

  void Section(std::string_view text) {
    // Because kSkip is set first, the keys under a rejected header are dropped without messages
    // instead of being applied to the section before it.
    m_kind = Kind::kSkip;  // the lines of a section that cannot be used are skipped unseen
    const std::size_t close = text.find(']');
    // The ']' must be the last character, so "[a] b" and "[a" are both refused.
    if (close == std::string_view::npos || close + 1 != text.size()) {
      Issue("a section header is \"[name]\" alone on its line; the section is ignored");
      return;
    }
    const std::string name = Lower(Trim(text.substr(1, close - 1)));
    if (name == "colors") {
      m_kind = Kind::kColors;
      return;
    }
    // The lookup order is colors, then channel keys, then lamp keys. A caption is not accepted,
    // but it gets its own hint.
    if (const int channel = FindChannelByKey(name); channel >= 0) {
      m_kind = Kind::kChannel;
      m_index = channel;
      return;
    }
    if (const int lamp = FindLampByKey(name); lamp >= 0) {
      m_kind = Kind::kLamp;
      m_index = lamp;
      return;
    }
    for (const ChannelInfo& info : ChannelCatalogue()) {
      if (Lower(info.caption) == name) {
        Issue("[" + name +
              "] is a caption; sections are named by channel key (as \"kestul-cli "
              "--list-channels\" shows) or chN; the section is ignored");
        return;
      }
    }
    Issue("unknown section [" + name +
          "]: not a channel key, chN, status lamp key or colors; the section is ignored");
  }

  void KeyValue(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      Issue("expected \"key = value\"");
      return;
    }
    const std::string key = Lower(Trim(text.substr(0, equals)));
    const std::string_view value = Trim(text.substr(equals + 1));
    switch (m_kind) {
      // Keys before the first header are reported one by one. Keys in a skipped section were
      // already covered by that section's issue.
      case Kind::kNone:
        Issue("\"" + key + "\" before any section");
        return;
      case Kind::kSkip:
        return;
      case Kind::kChannel:
        ChannelKey(key, value);
        return;
      case Kind::kLamp:
        LampKey(key, value);
        return;
      case Kind::kColors:
        ColorKey(key, value);
        return;
    }
  }

  void ChannelKey(const std::string& key, std::string_view value) {
    ChannelLimits& limits = Channel(m_index);
    if (key == "yellow" || key == "red") {
      std::optional<LimitRange> range = ParseRange(key, value);
      // A rejected range leaves any earlier range of the same colour in force, and a later valid
      // line replaces it.
      if (!range) return;
      if (key == "yellow") {
        limits.yellow = std::move(*range);
        m_yellowLine[static_cast<std::size_t>(m_index)] = m_line;
      } else {
        limits.red = std::move(*range);
      }
    } else if (key == "persistence") {
      if (std::optional<int> p = ParsePersistence(value)) limits.persistence = *p;
    } else if (key == "deadband") {
      const std::optional<double> d = ParseNumber(value);
      // Negative deadbands are refused. A deadband of 0 closes an episode at the first sample
      // strictly inside the range.
      if (!d || *d < 0) {
        Issue("deadband " + Quoted(value) + " is not a number >= 0 (written with \".\")");
        return;
      }
      limits.deadband = *d;
    } else if (key == "red_states" || key == "yellow_states") {
      std::optional<StateMask> mask = ParseStates(key, value);
      // An empty value, or one with only unknown names, gives mask 0, which clears that colour's
      // states.
      if (!mask) return;
      (key == "red_states" ? limits.redStates : limits.yellowStates) = *mask;
    } else {
      Issue("unknown key " + Quoted(key) +
            " for a channel (yellow, red, persistence, deadband, red_states, yellow_states)");
    }
  }

  void LampKey(const std::string& key, std::string_view value) {
    LampLimits& lamp = m_result.limits.lamps[static_cast<std::size_t>(m_index)];
    if (key == "expect") {
      // Only the exact texts "0" and "1" pass; "+1" and "1.0" are reported.
      if (value != "0" && value != "1") {
        Issue("expect " + Quoted(value) + " is neither 0 nor 1");
        return;
      }
      lamp.expect = value == "1" ? 1 : 0;
    } else if (key == "persistence") {
      if (std::optional<int> p = ParsePersistence(value)) lamp.persistence = *p;
    } else {
      Issue("unknown key " + Quoted(key) + " for a lamp (expect, persistence)");
    }
  }

  void ColorKey(const std::string& key, std::string_view value) {
    if (key != "yellow" && key != "red") {
      Issue("unknown key " + Quoted(key) + " in [colors] (yellow, red)");
      return;
    }
    const std::optional<Rgb> color = ParseColor(value);
    if (!color) {
      Issue("colour " + Quoted(value) + " is not #RRGGBB");
      return;
    }
    (key == "yellow" ? m_result.limits.yellowColor : m_result.limits.redColor) = *color;
  }

  // The value is split at the first "..". Either side may be empty, and then it is infinite, but
  // not both: "6.0 .." gives lo 6 and hi +inf, with the texts kept for messages.
  std::optional<LimitRange> ParseRange(const std::string& key, std::string_view value) {
    const std::size_t dots = value.find("..");
    if (dots == std::string_view::npos) {
      Issue(key + " " + Quoted(value) + " is not a range \"low .. high\"");
      return std::nullopt;
    }
    LimitRange range;
    range.set = true;
    range.loText = std::string(Trim(value.substr(0, dots)));
    range.hiText = std::string(Trim(value.substr(dots + 2)));
    if (range.loText.empty() && range.hiText.empty()) {
      Issue(key + " range has no limit on either side");
      return std::nullopt;
    }
    for (const std::string* side : {&range.loText, &range.hiText}) {
      if (side->empty()) continue;
      const std::optional<double> number = ParseNumber(*side);
      if (!number) {
        Issue(key + " limit " + Quoted(*side) + " is not a number (written with \".\")");
        return std::nullopt;
      }
      (side == &range.loText ? range.lo : range.hi) = *number;
    }
    // Equal limits pass and make a range of a single value.
    if (range.lo > range.hi) {
      Issue(key + " range " + Quoted(value) + " has its low limit above its high limit");
      return std::nullopt;
    }
    return range;
  }

  std::optional<int> ParsePersistence(std::string_view value) {
    int p = 0;
    // The whole text must be a decimal integer in range: "3" passes, while "3x", "+3", "0" and
    // "-1" are reported.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), p);
    if (error != std::errc() || end != value.data() + value.size() || p < 1 ||
        p > kMaxPersistence) {
      Issue("persistence " + Quoted(value) + " is not a whole number 1.." +
            std::to_string(kMaxPersistence));
      return std::nullopt;
    }
    return p;
  }

  std::optional<StateMask> ParseStates(const std::string& key, std::string_view value) {
    const char* const* names = nullptr;
    std::size_t count = 0;
    if (m_index == kObcModeChannel) {
      names = kObcModeNames.data();
      count = kObcModeNames.size();
    } else if (m_index == kModeChangeChannel) {
      names = kModeChangeNames.data();
      count = kModeChangeNames.size();
    } else {
      Issue(key + ": " + ChannelKeys()[static_cast<std::size_t>(m_index)] +
            " has no named states (only obc_mode and mode_change have)");
      return std::nullopt;
    }
    StateMask mask = 0;
    // Names are separated by commas and trimmed. Empty entries from ",," or a trailing comma are
    // skipped.
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      const std::string name = Upper(Trim(value.substr(0, comma)));
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      if (name.empty()) continue;
      bool known = false;
      // A name may stand for several values (PHASE3 is 4 and 6).
      for (std::size_t v = 0; v < count; ++v) {
        // The loop does not stop at the first match, so every value with this name sets its bit.
        // Bit v stands for value v, as StateBit reads it.
        if (name == names[v]) {
          mask |= StateMask{1} << v;
          known = true;
        }
      }
      // An unknown name is reported, and the known names on the same line still go into the mask.
      if (!known) {
        std::string list;
        for (std::size_t v = 0; v < count; ++v) {
          // A name shared by several values appears once in the list.
          if (list.find(names[v]) == std::string::npos)
            list += (list.empty() ? "" : ", ") + std::string(names[v]);
        }
        Issue(key + ": unknown state " + Quoted(name) + " of " +
              ChannelKeys()[static_cast<std::size_t>(m_index)] + " (" + list +
              "); the other states apply");
      }
    }
    return mask;
  }

  std::string_view m_fileName;
  LimitsResult& m_result;
  Kind m_kind = Kind::kNone;
  int m_index = 0;
  int m_line = 0;
  std::array<int, kChannelCount> m_yellowLine{};
};

}  // namespace

std::string LimitsIssue::Text() const {
  if (line <= 0) return file + ": " + reason;
  return file + ":" + std::to_string(line) + ": " + reason;
}

LimitsResult ParseLimits(std::string_view fileBytes, std::string_view fileName) {
  LimitsResult result;
  result.read = true;
  Parser parser(fileName, result);
  // A UTF-8 byte-order mark, as some editors write, is no part of the first line.
  if (fileBytes.substr(0, 3) == "\xEF\xBB\xBF") fileBytes.remove_prefix(3);
  // Lines end at "\n", "\r\n" or a lone "\r". A final newline adds no empty line, because the loop
  // stops at the end of the bytes.
  int number = 0;
  std::size_t start = 0;
  while (start < fileBytes.size()) {
    ++number;
    const std::size_t end = fileBytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      parser.Line(number, fileBytes.substr(start));
      break;
    }
    parser.Line(number, fileBytes.substr(start, end - start));
    start = end + 1;
    // A "\r" directly followed by "\n" is a single line end, so the "\n" does not count as an
    // empty line.
    if (fileBytes[end] == '\r' && start < fileBytes.size() && fileBytes[start] == '\n') ++start;
  }
  parser.Finish();
  return result;
}

LimitsResult ReadLimitsFile(const std::string& path, bool missingIsIssue) {
  LimitsResult result;
  const auto fail = [&](std::string reason) {
    result.issues.push_back(LimitsIssue{path, 0, std::move(reason)});
    return result;
  };
  // O_NONBLOCK: opening a FIFO without a writer would wait; the type is checked on what was
  // opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A missing file is expected when missingIsIssue is false, and the result then returns with no
    // issue.
    if (error == ENOENT && !missingIsIssue) return result;
    return fail(std::string(std::strerror(error)) + "; no limits are applied");
  }
  struct stat info {};
  // Only regular files are read; a FIFO or device opened with O_NONBLOCK is refused here before
  // any read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file; no limits are applied");
  }
  // One byte more than the limit is read, so a file over the limit is found without relying on
  // st_size, and a file that grows while being read is still capped.
  std::string bytes(kLimitsMaxBytes + 1, '\0');
  std::size_t length = 0;
  int readError = 0;
  while (length < bytes.size()) {
    const ssize_t got = ::read(fd, &bytes[length], bytes.size() - length);
    // A read interrupted by a signal is retried, and 0 ends the loop at the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError = errno;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (readError != 0)
    return fail(std::string(std::strerror(readError)) + "; no limits are applied");
  // A length above kLimitsMaxBytes means the extra byte arrived, so the file is too large.
  if (length > kLimitsMaxBytes) {
    return fail("larger than 1 MiB, so not a limits file; no limits are applied");
  }
  bytes.resize(length);
  return ParseLimits(bytes, path);
}

std::string FindLimitsFile(const std::string& programFolder, const char* xdgConfigHome,
                           const char* home) {
  const std::string beside = programFolder + "/" + kLimitsFileName;
  struct stat info {};
  // Anything but a folder of that name counts, so that a pipe there is told rather than
  // passed over in silence.
  if (::stat(beside.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return beside;
  // xdgConfigHome counts only when it is an absolute path. When it is empty, relative or null,
  // home + "/.config" is used, and the path is returned whether or not it exists.
  std::string configHome = xdgConfigHome != nullptr ? xdgConfigHome : "";
  if (configHome.empty() || configHome.front() != '/') {
    configHome = std::string(home != nullptr ? home : "") + "/.config";
  }
  return configHome + "/kestul/" + kLimitsFileName;
}

}  // namespace kestul
