// One text per channel 0..46: captions, value texts or units, Latin-1 bytes.
#pragma once

#include <array>
#include <string>

#include "decode/channel_catalogue.h"

namespace kestul::exporting {

using ChannelTexts = std::array<std::string, kChannelCount>;

// The captions of the channel catalogue, as the window's option buttons carry them.
ChannelTexts CatalogueCaptions();
// The units of the channel catalogue (empty for channels without one).
ChannelTexts CatalogueUnits();

}  // namespace kestul::exporting
