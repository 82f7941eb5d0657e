// kestul-cli's live mode: decodes the KISS stream of a TNC's TCP port as it arrives, writing
// CSV lines and a capture of everything received, each flushed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "csv_stream_sink.h"
#include "load/live_kiss_reader.h"
#include "options.h"

namespace kestul::cli {

// What one read of the connection gave.
enum class SocketRead { kData, kClosed, kFailed };

// The live path without the connection: bytes in, CSV lines and capture frames out.
class LiveDecoder {
 public:
  // `csv` and `capture` may be null (no such output); they stay open for the caller to close.
  // The names say where they go in messages. `archive`, when given, takes every telemetry
  // frame after the CSV stream; `sourceName` (host:port) names the stream to it.
  LiveDecoder(std::FILE* csv, std::string csvName, std::FILE* capture, std::string captureName,
              char decimalSeparator, FrameDestination* archive = nullptr,
              std::string sourceName = {});

  // Writes the CSV heading. False (with WriteError) when it could not be written.
  bool Start();
  // One read of what the socket holds, handed to the reader with the time it arrived; every
  // CSV line it completes is flushed before this returns. `reason` tells a failed read.
  SocketRead ReadFrom(int socket, std::string& reason);
  // The connection has ended.
  void EndStream() { m_reader.EndStream(); }

  LoadCounts Counts() const { return m_reader.Counts(); }
  // "path: reason" of the first output that could not be written, or empty.
  const std::string& WriteError() const { return m_writeError; }

 private:
  bool WriteCsv(std::string_view bytes);
  bool WriteCapture(std::string_view bytes);

  std::FILE* m_csv;
  std::string m_csvName;
  std::FILE* m_capture;
  std::string m_captureName;
  CsvStreamSink m_sink;
  FanOut m_destinations;
  FrameBuffer m_frame;
  LiveKissReader m_reader;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::string m_writeError;
};

// Runs --kiss-tcp: connects, decodes until the TNC closes the connection or a signal ends the
// run, prints the summary. Returns the exit code.
int RunLive(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kestul::cli
