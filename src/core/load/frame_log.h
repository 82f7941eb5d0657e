// The frame log: one line per telemetry frame plus the readers' summary lines. Held text is
// bounded: past its limit, lines are counted instead of kept, so a load of any size costs the
// same memory. A batch run streams the log to a sink instead; a load that nobody reads the log
// of is given none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "frame/frame_buffer.h"

namespace kestul {

class FrameLog {
 public:
  using Sink = std::function<void(std::string_view)>;

  // Bytes of text held at most (a line that begins below the limit is kept whole).
  static constexpr std::size_t kDefaultLimit = std::size_t{4} << 20;

  // Appends text unchanged. With a sink set, the text goes to the sink and is not kept
  // (a batch run streams its log instead of holding millions of lines). Without one, text
  // that comes once the held text has reached the limit is counted, not kept.
  void Append(std::string_view text);
  void SetSink(Sink sink) { m_sink = std::move(sink); }
  void SetLimit(std::size_t bytes) { m_limit = bytes; }
  // Whether a line appended now would be kept or streamed; a line that would not is better
  // counted with NotKept than built.
  bool Takes() const { return m_sink || m_text.size() < m_limit; }
  void CountNotKept() { ++m_linesNotKept; }
  // Empties the held text and the count of lines not kept (a new load begins).
  void Clear();

  const std::string& Text() const { return m_text; }
  // Lines (or summary texts) not kept because the held text was at its limit.
  std::int64_t LinesNotKept() const { return m_linesNotKept; }

 private:
  std::string m_text;
  Sink m_sink;
  std::size_t m_limit = kDefaultLimit;
  std::int64_t m_linesNotKept = 0;
};

// Appends "label | 090 | hex dump" and CR LF for the frame in the buffer; when the log takes
// no more text, the line is only counted and never built.
void AppendFrameLog(const FrameBuffer& frame, FrameLog& log);
// Appends text unchanged.
void AppendLogText(FrameLog& log, std::string_view text);

}  // namespace kestul
