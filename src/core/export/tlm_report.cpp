// The TLM report text.
#include "export/tlm_report.h"

namespace kestul::exporting {

static_assert(kReportTitle.size() == kReportWidth, "the title fills the report's width");

// A width of 0 or below adds nothing; "Battery" padded to 18 gains 11 spaces.
std::string PadRight(std::string_view text, std::int16_t width) {
  std::string padded(text);
  if (width > 0 && padded.size() < static_cast<std::size_t>(width)) {
    padded.append(static_cast<std::size_t>(width) - padded.size(), ' ');
  }
  return padded;
}

std::string TlmReportText(const ChannelTexts& captions, const ChannelTexts& values,
                          const ChannelTexts& units) {
  std::string text;
  text.reserve(3000);
  text.append(kReportTitle).append("\r\n");
  text.append(kReportWidth, '=').append("\r\n");
  text.append("\r\n");
  // Each line is caption, ": ", value, a space and unit, all taken at the same index k, so an
  // empty value still leaves the colon and both spaces.
  for (int k = 0; k < kChannelCount; ++k) {
    text.append(PadRight(captions[k], kReportCaptionWidth))
        .append(": ")
        .append(values[k])
        .append(" ")
        .append(units[k])
        .append("\r\n");
  }
  return text;
}

}  // namespace kestul::exporting
