// The catalogue's captions and units as texts of the exports.
#include "export/channel_texts.h"

namespace kestul::exporting {

ChannelTexts CatalogueCaptions() {
  ChannelTexts captions;
  for (int k = 0; k < kChannelCount; ++k) captions[k] = ChannelCatalogue()[k].caption;
  return captions;
}

ChannelTexts CatalogueUnits() {
  ChannelTexts units;
  for (int k = 0; k < kChannelCount; ++k) units[k] = ChannelCatalogue()[k].unit;
  return units;
}

}  // namespace kestul::exporting
