// The frame log and its telemetry line.
#include "intake/frame_log.h"

#include <cstdio>

namespace kestul {

void FrameLog::Append(std::string_view text) {
  if (!m_enabled) return;
  if (m_sink) {
    m_sink(text);
  } else {
    m_text.append(text);
  }
}

void AppendFrameLog(const FrameBuffer& frame, FrameLog& log) {
  if (!log.Enabled()) return;  // spares building the dump when nobody reads it
  char count[8];
  std::snprintf(count, sizeof count, "%03d", static_cast<int>(frame.Count()));
  std::string line;
  line.reserve(frame.TimestampLabel().size() + 12 + frame.HexDump().size());
  line.append(frame.TimestampLabel()).append(" | ").append(count).append(" | ");
  line.append(frame.HexDump()).append("\r\n");
  log.Append(line);
}

void AppendLogText(FrameLog& log, std::string_view text) { log.Append(text); }

}  // namespace kestul
