// Reading a TNC's KISS stream as it arrives: the same codec and frame step as a capture file,
// a label for every telemetry frame, and a KISS capture of everything received that reads
// back later with the same records and labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "intake/kiss_codec.h"
#include "load/load_observer.h"
#include "load/load_target.h"

namespace kestul {

class LiveKissReader : private FrameSink {
 public:
  // Receives the capture's bytes of one frame at a time (with its timestamp frame when it has
  // one); returns false when they could not be written.
  using CaptureWriter = std::function<bool(std::string_view)>;

  // Telemetry frames go to the target's sink, as from a file. `capture` may be empty.
  // `sourceName` (host:port) names the stream to the sink.
  LiveKissReader(const LoadTarget& target, CaptureWriter capture, std::string sourceName = {});

  // Bytes of the stream that arrived at `arrivalMillis` (since 1970-01-01 UTC). The first
  // bytes of a stream tell the sink that a source begins.
  //
  // A telemetry frame whose frame received just before is a timestamp frame (text or the
  // binary form) takes that frame's label and reception time, as in a file; any other takes
  // its arrival time, the label "YYYY-MM-DD HH:MM:SS" in UTC.
  //
  // Every frame goes to the capture preceded by a binary timestamp frame of its arrival time,
  // except a frame that comes right after a timestamp frame from the TNC: an arrival stamp
  // between the two would take the TNC's label away when the capture is read, so that frame
  // keeps the TNC's timestamp in front of it instead. Read back, the capture therefore gives
  // every telemetry frame the label it had live. A part too long to be a frame goes to the
  // capture too, written through in pieces as it arrives (nothing of it is held); one that the
  // end of the connection cuts off is ended there, so it reads back as one part too long.
  void Receive(const std::uint8_t* bytes, std::size_t size, std::uint64_t arrivalMillis);

  // The connection has ended: an unended frame is let go, the sink hears that the
  // source is done, and a new connection starts afresh (a timestamp frame from the old one
  // labels nothing on the new one).
  void EndStream();

  // The step that annotates every record from now on (the limits' stage; null: none).
  void SetStep(RecordStep* step) { m_target.step = step; }

  // Frames and frames too long from the splitter; telemetry frames and records from the
  // telemetry step.
  LoadCounts Counts() const;
  bool CaptureFailed() const { return m_captureFailed; }

 private:
  void OnFrame(const std::uint8_t* frame, std::size_t length) override;
  void OnLongPartBytes(const std::uint8_t* bytes, std::size_t count) override;
  void OnLongPartEnd(bool complete) override;
  void WriteCapture();

  LoadTarget m_target;
  RecordStage m_stage;
  CaptureWriter m_capture;
  std::string m_sourceName;
  KissSplitter m_splitter;
  KissFrameStep m_step{kNoUtcTime};
  LoadCounts m_counts;
  std::string m_captureBytes;
  std::uint64_t m_arrivalMillis = 0;
  bool m_afterTimestamp = false;
  bool m_streaming = false;   // the sink has been told of this stream
  bool m_inLongPart = false;  // the capture holds the beginning of a part too long
  bool m_captureFailed = false;
};

}  // namespace kestul
