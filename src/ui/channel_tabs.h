// The tabs of the main window's tab container, in their order on the strip: tab k shows the
// channels of catalogue page k.
#pragma once

#include <array>
#include <cstdint>

#include "decode/channel_catalogue.h"

namespace kestul {

enum class ChannelTab : std::uint8_t { kObc = 0, kStatus = 1, kAdcs = 2 };
inline constexpr std::array<const char*, kChannelPageCount> kTabCaptions = {"OBC", "Status",
                                                                            "ADCS"};

}  // namespace kestul
