// kestul-cli's live mode: decodes the KISS stream of a TNC's TCP port as it arrives, writing
// CSV lines and a capture of everything received, each flushed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "csv_stream_sink.h"
#include "dashboard_outputs.h"
#include "load/live_kiss_reader.h"
#include "options.h"

namespace kestul::cli {

// What one read of the connection gave.
enum class SocketRead { kData, kClosed, kFailed };

// The live path without the connection: bytes in, CSV lines and capture frames out.
class LiveDecoder {
 public:
  // `csv` and `capture` may be null (no such output); they stay open for the caller to close.
  // The names say where they go in messages.
  LiveDecoder(std::FILE* csv, std::string csvName, std::FILE* capture, std::string captureName,
              char decimalSeparator);

  // Writes the CSV heading. False (with WriteError) when it could not be written.
  bool Start();
  // One read of what the socket holds, handed to the reader with the time it arrived; every
  // CSV line it completes is flushed before this returns. `reason` tells a failed read.
  SocketRead ReadFrom(int socket, std::string& reason);
  // The connection has ended.
  void EndStream() { m_reader.EndStream(); }
  // Frames go to these too (the dashboard outputs), after the CSV line.
  void AddDestinations(std::vector<FrameDestination*> others) {
    m_destinations.SetOthers(std::move(others));
  }
  // Called after every read (also one that found nothing), e.g. to tell notices.
  void SetAfterRead(std::function<void()> afterRead) { m_afterRead = std::move(afterRead); }

  LoadCounts Counts() const { return m_reader.Counts(); }
  // "path: reason" of the first output that could not be written, or empty.
  const std::string& WriteError() const { return m_writeError; }

 private:
  bool WriteCsv(std::string_view bytes);
  bool WriteCapture(std::string_view bytes);
  SocketRead ReadOnce(int socket, std::string& reason);

  std::FILE* m_csv;
  std::string m_csvName;
  std::FILE* m_capture;
  std::string m_captureName;
  CsvStreamSink m_sink;
  StoredFanOut m_destinations{m_sink, {}};
  std::function<void()> m_afterRead;
  FrameBuffer m_frame;
  LiveKissReader m_reader;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::string m_writeError;
};

// Runs --kiss-tcp: connects, decodes until the TNC closes the connection or a signal ends the
// run, prints the summary. Returns the exit code.
int RunLive(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kestul::cli
