// KISS byte streams for tests and benchmarks.
#include "support/kiss_bytes.h"

#include "intake/kiss_codec.h"

namespace kestul::testsupport {

std::string KissFrame(const std::vector<std::uint8_t>& frame) {
  std::string out;
  AppendKissFrame(out, frame.data(), frame.size());
  return out;
}

std::string KissFrame(std::string_view frame) {
  std::string out;
  // The view's characters are reinterpreted as bytes, so string frames go through the same codec
  // call as the vector overload.
  AppendKissFrame(out, reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
  return out;
}

std::string KissTextTimestamp(std::string_view text) {
  std::string frame(1, '\x09');
  frame.append(text);
  return KissFrame(frame);
}

std::string KissLabelFrame(std::string_view label) {
  std::string text(label);
  // The trailing 'Z' is the byte the reader drops, so the label arrives exactly as given.
  text += 'Z';
  return KissTextTimestamp(text);
}

std::string KissCapture(const std::vector<std::pair<std::string, std::string>>& frames) {
  std::string out;
  for (const auto& [label, frame] : frames) {
    // Each frame is preceded by its own timestamp frame, so the label applies to that frame only.
    out += KissLabelFrame(label);
    out += KissFrame(frame);
  }
  return out;
}

}  // namespace kestul::testsupport
