// The channel and lamp keys as text lines.
#include "channel_list.h"

#include <cerrno>
#include <cstring>

#include "decode/channel_catalogue.h"
#include "decode/channel_keys.h"
#include "options.h"

namespace kestul::cli {

// Bytes below 0x80 are copied as they are. Every other byte becomes two bytes: 0xC0 joined with
// its top two bits, then 0x80 joined with its low six bits. So the degree sign 0xB0 becomes 0xC2
// 0xB0.
std::string Latin1ToUtf8(std::string_view latin1) {
  std::string text;
  text.reserve(latin1.size() + 4);
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// Rows run from index 0 to kChannelCount - 1. The key and the catalogue entry are taken at the
// same index, so the two tables must list channels in the same order.
std::string ChannelListText() {
  std::string text;
  for (int k = 0; k < kChannelCount; ++k) {
    const ChannelInfo& info = ChannelCatalogue()[static_cast<std::size_t>(k)];
    text += std::to_string(k) + '\t' + ChannelKeys()[static_cast<std::size_t>(k)] + '\t' +
            Latin1ToUtf8(info.caption) + '\t' + Latin1ToUtf8(info.unit) + '\n';
  }
  return text;
}

std::string LampListText() {
  std::string text;
  for (int j = 0; j < kLampCount; ++j) {
    std::string_view label = LampLabels()[static_cast<std::size_t>(j)];
    // Some labels end in a space that only spaces them on the window.
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    text += std::to_string(j) + '\t' + LampKeys()[static_cast<std::size_t>(j)] + '\t' +
            Latin1ToUtf8(label) + '\n';
  }
  return text;
}

// Returns 0 only when every byte was written and the flush succeeded.
int PrintList(const std::string& text, std::FILE* out, std::FILE* err) {
  // Cleared first so that the message names this write's error. When neither call set errno, EIO
  // is reported instead.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) {
    return 0;
  }
  std::fprintf(err, "%s: cannot write standard output: %s\n", kProgram,
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace kestul::cli
