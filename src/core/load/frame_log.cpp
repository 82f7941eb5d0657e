// The frame log and its telemetry line.
#include "load/frame_log.h"

#include <cstdio>

namespace kestul {

void FrameLog::Append(std::string_view text) {
  if (m_sink) {
    m_sink(text);
  } else if (m_text.size() < m_limit) {
    m_text.append(text);
  } else {
    ++m_linesNotKept;
  }
}

void FrameLog::Clear() {
  m_text = std::string();  // gives the memory back, so that a new load starts from nothing
  m_linesNotKept = 0;
}

void AppendFrameLog(const FrameBuffer& frame, FrameLog& log) {
  if (!log.Takes()) {
    log.CountNotKept();
    return;
  }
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
