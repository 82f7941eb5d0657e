// The JSON Lines record.
#include "export/jsonl_format.h"

#include <cmath>
#include <cstring>

#include "decode/channel_catalogue.h"
#include "decode/channel_keys.h"

namespace kestul::exporting {
namespace {

// ,"key": before each channel's value (the fixed fields before them end without a comma), in a
// slot of 32 bytes that is copied whole (a copy of a fixed size takes a few instructions, one
// of a varying size a call), then the end moved to the key's own length: the bytes copied past
// it are overwritten by the value.
struct KeySlot {
  char text[32];
  std::size_t length;
};

// The slot of `text`; one too long for a slot has length 0 and is copied as it stands.
KeySlot SlotOf(const std::string& text) {
  KeySlot slot{};
  if (text.size() <= sizeof slot.text) {
    std::memcpy(slot.text, text.data(), text.size());
    slot.length = text.size();
  }
  return slot;
}

struct KeyTexts {
  std::array<std::string, kChannelCount> channel;
  std::array<KeySlot, kChannelCount> channelSlot;
  std::array<std::string, kLampCount> lamp;                 // "key": without the "status." prefix
  std::array<std::array<KeySlot, 2>, kLampCount> lampSlot;  // "key":false, "key":true
  std::size_t channelTotal = 0;
  std::size_t statusTotal = 0;
};

const KeyTexts& Keys() {
  static const KeyTexts keys = [] {
    KeyTexts k;
    for (int i = 0; i < kChannelCount; ++i) {
      k.channel[static_cast<std::size_t>(i)] =
          std::string(",\"") + ChannelKeys()[static_cast<std::size_t>(i)] + "\":";
      k.channelTotal += k.channel[static_cast<std::size_t>(i)].size();
      k.channelSlot[static_cast<std::size_t>(i)] = SlotOf(k.channel[static_cast<std::size_t>(i)]);
    }
    for (int j = 0; j < kLampCount; ++j) {
      std::string key = LampKeys()[static_cast<std::size_t>(j)];
      key = key.substr(key.find('.') + 1);
      const std::string& lamp = k.lamp[static_cast<std::size_t>(j)] =
          (j == 0 ? "\"" : ",\"") + key + "\":";
      k.lampSlot[static_cast<std::size_t>(j)] = {SlotOf(lamp + "false"), SlotOf(lamp + "true")};
      k.statusTotal += lamp.size() + 5;
    }
    return k;
  }();
  return keys;
}

char* Put(char* out, std::string_view text) {
  // An empty text (a station not told) may have no data at all: memcpy must not see it.
  if (text.empty()) return out;
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A JSON string of `text`, quotes included. Room: 2 + 6 * text.size().
char* PutJsonString(char* out, std::string_view text, TextEncoding encoding) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  bool plain = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\\' || u >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out = Put(out, text);
  } else {
    // UTF-8 first (at most two bytes per byte), then escaped into place.
    std::string utf8(text.size() * 2, '\0');
    utf8.resize(static_cast<std::size_t>(WriteUtf8(utf8.data(), text, encoding) - utf8.data()));
    for (const char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        *out++ = '\\';
        *out++ = c;
      } else if (u < 0x20) {
        switch (c) {
          case '\n':
            out = Put(out, "\\n");
            break;
          case '\r':
            out = Put(out, "\\r");
            break;
          case '\t':
            out = Put(out, "\\t");
            break;
          default:
            out = Put(out, "\\u00");
            *out++ = kHex[u >> 4];
            *out++ = kHex[u & 15];
        }
      } else {
        *out++ = c;
      }
    }
  }
  *out++ = '"';
  return out;
}

char* PutModeName(char* out, const char* name) {
  if (name == nullptr) return Put(out, "null");
  *out++ = '"';
  out = Put(out, name);
  *out++ = '"';
  return out;
}

}  // namespace

std::size_t JsonLineMaxBytes(const RecordOrigin& origin) {
  const KeyTexts& keys = Keys();
  // Each value's room (32) also takes the bytes a key's slot copies past the key; the last
  // 32 those of the last lamp's slot.
  return 64 + kIsoUtcMax +
         6 * (origin.label.size() + origin.source.size() + origin.station.size()) +
         keys.channelTotal + kChannelCount * 32 + 64 + 2 * 12 + keys.statusTotal + 4 + 32;
}

JsonLineWriter::JsonLineWriter() { Keys(); }

char* JsonLineWriter::Write(char* out, const RecordOrigin& origin, const ChannelValues& values) {
  const KeyTexts& keys = Keys();
  for (const double value : values) m_numbers.Prefetch(value);
  *out++ = '{';
  if (origin.utcMillis != kNoUtcTime) {
    out = Put(out, "\"time\":\"");
    out = WriteIsoUtc(out, origin.utcMillis);
    out = Put(out, "\",");
  }
  out = Put(out, "\"label\":");
  out = PutJsonString(out, origin.label, TextEncoding::kLatin1);
  out = Put(out, ",\"source\":");
  out = PutJsonString(out, origin.source, TextEncoding::kUtf8OrLatin1);
  out = Put(out, ",\"station\":");
  out = PutJsonString(out, origin.station, TextEncoding::kUtf8OrLatin1);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kChannelCount); ++i) {
    const KeySlot& slot = keys.channelSlot[i];
    if (slot.length != 0) {
      std::memcpy(out, slot.text, sizeof slot.text);
      out += slot.length;
    } else {
      out = Put(out, keys.channel[i]);
    }
    const double value = values[i];
    if (std::isfinite(value)) {
      out = m_numbers.Write(out, value);
    } else {
      std::memcpy(out, "null", 4);
      out += 4;
    }
  }
  out = Put(out, ",\"obc_mode_name\":");
  out = PutModeName(out, ObcModeName(values[kObcModeChannel]));
  out = Put(out, ",\"mode_change_name\":");
  out = PutModeName(out, ModeChangeName(values[kModeChangeChannel]));

  // The lamps follow the bits of channel 13 as the window's lamps do: a value that is not a
  // whole number in 0..2^26-1 lights none.
  const double systemsOn = values[kSystemsOnChannel];
  std::int64_t bitsOn = 0;
  if (std::isfinite(systemsOn) && systemsOn >= 0 && systemsOn < 67108864.0 &&
      systemsOn == std::floor(systemsOn)) {
    bitsOn = static_cast<std::int64_t>(systemsOn);
  }
  if (bitsOn == m_lastSystemsOn) return Put(out, m_statusText);
  // A new status word: written in place, then remembered.
  m_lastSystemsOn = bitsOn;
  char* const start = out;
  out = Put(out, ",\"status\":{");
  for (std::size_t j = 0; j < static_cast<std::size_t>(kLampCount); ++j) {
    const bool on = ((bitsOn >> j) & 1) != 0;
    const KeySlot& slot = keys.lampSlot[j][on ? 1 : 0];
    if (slot.length != 0) {
      std::memcpy(out, slot.text, sizeof slot.text);
      out += slot.length;
    } else {
      out = Put(out, keys.lamp[j]);
      out = Put(out, on ? "true" : "false");
    }
  }
  out = Put(out, "}}\n");
  m_statusText.assign(start, out);
  return out;
}

void JsonLineWriter::Append(std::string& out, const RecordOrigin& origin,
                            const ChannelValues& values) {
  const std::size_t used = out.size();
  out.resize(used + JsonLineMaxBytes(origin));
  char* end = Write(out.data() + used, origin, values);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace kestul::exporting
