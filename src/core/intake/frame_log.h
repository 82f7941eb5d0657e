// The frame log: one line per telemetry frame plus the readers' summary lines. It only grows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "intake/frame_buffer.h"

namespace kestul {

class FrameLog {
 public:
  using Sink = std::function<void(std::string_view)>;

  // Appends text unchanged. With a sink set, the text goes to the sink and is not kept
  // (a batch run streams its log instead of holding millions of lines).
  void Append(std::string_view text);
  // While disabled, appended text is dropped (a batch run that prints no log).
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }
  void SetSink(Sink sink) { m_sink = std::move(sink); }
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
  Sink m_sink;
  bool m_enabled = true;
};

// Appends "label | 090 | hex dump" and CR LF for the frame in the buffer.
void AppendFrameLog(const FrameBuffer& frame, FrameLog& log);
// Appends text unchanged.
void AppendLogText(FrameLog& log, std::string_view text);

}  // namespace kestul
