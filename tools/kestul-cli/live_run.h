// kestul-cli's live mode: decodes the KISS stream of a TNC's TCP port as it arrives, writing
// CSV lines and a capture of everything received, each flushed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv_stream_sink.h"
#include "dashboard_outputs.h"
#include "limits_monitor.h"
#include "load/live_kiss_reader.h"
#include "options.h"

namespace kestul::cli {

// What one read of the connection gave: kReset when the TNC reset it.
enum class SocketRead { kData, kClosed, kReset, kFailed };

// One output of a live run. A file named by its path is opened (for appending) only at its
// first write, so a run that receives nothing leaves it as it was; `prefix` goes before the
// first bytes written (the CSV heading for a new CSV file).
class LiveOutput {
 public:
  LiveOutput() = default;
  // An open stream, left open; `name` says where it goes in messages.
  LiveOutput(std::FILE* stream, std::string name, std::string prefix = {});
  static LiveOutput AtPath(const std::string& path, std::string prefix);
  ~LiveOutput();
  LiveOutput(LiveOutput&& other) noexcept;
  LiveOutput& operator=(LiveOutput&& other) noexcept;
  LiveOutput(const LiveOutput&) = delete;
  LiveOutput& operator=(const LiveOutput&) = delete;

  bool Present() const { return m_stream != nullptr || !m_path.empty(); }
  // Writes and flushes; false (with Error) when it could not.
  bool Write(std::string_view bytes);
  // Closes a file opened here. False when it could not be closed.
  bool Close();
  // "path: reason" of the failed write, or empty.
  const std::string& Error() const { return m_error; }

 private:
  std::FILE* m_stream = nullptr;
  bool m_owned = false;
  std::string m_path;  // opened at the first write
  std::string m_name;
  std::string m_prefix;
  std::string m_error;
};

// The live path without the connection: bytes in, CSV lines and capture frames out.
class LiveDecoder {
 public:
  // `csv` and `capture` may be absent (no such output). The CSV heading is the csv output's
  // prefix: it is written with the first line. `sourceName` (host:port) names the stream to the
  // destinations (the archive).
  LiveDecoder(LiveOutput csv, LiveOutput capture, char decimalSeparator,
              std::string sourceName = {});
  // One read of what the socket holds, handed to the reader with the time it arrived; every
  // CSV line it completes is flushed before this returns. `reason` tells a failed read.
  SocketRead ReadFrom(int socket, std::string& reason);
  // The connection has ended.
  void EndStream() { m_reader.EndStream(); }
  // Frames go to these too (the dashboard outputs), after the CSV line.
  void AddDestinations(std::vector<RecordSink*> others) {
    m_destinations.SetOthers(std::move(others));
  }
  // Called after every read (also one that found nothing), e.g. to tell notices.
  void SetAfterRead(std::function<void()> afterRead) { m_afterRead = std::move(afterRead); }
  // A wait that found nothing to read: what follows a read runs all the same.
  void Idle() {
    if (m_afterRead) m_afterRead();
  }

  // Every record decoded from now on also goes to `limits` (null: none).
  void SetLimits(LimitsMonitor* limits) {
    m_sink.SetLimits(limits);
    m_reader.SetStep(limits != nullptr ? &limits->Stage() : nullptr);
  }

  LoadCounts Counts() const { return m_reader.Counts(); }
  // "path: reason" of the first output that could not be written, or empty.
  const std::string& WriteError() const { return m_writeError; }
  // Closes the output files; false when one could not be closed.
  bool CloseOutputs();

 private:
  bool WriteTo(LiveOutput& output, std::string_view bytes);
  SocketRead ReadOnce(int socket, std::string& reason);

  LiveOutput m_csv;
  LiveOutput m_capture;
  CsvStreamSink m_sink;
  StoredFanOut m_destinations{m_sink, {}};
  std::function<void()> m_afterRead;
  FrameBuffer m_frame;
  LiveKissReader m_reader;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::string m_writeError;
};

// The prefix that an existing file at `path` needs before the CSV lines of a live run are
// appended to it: the heading when it is missing or empty (or not a regular file, such as
// /dev/null), nothing when it begins with the heading, a line end when it also ends in the
// middle of a line. False, with the reason in `refusal`, for a file that is no such CSV export.
bool LiveCsvPrefix(const std::string& path, const std::string& heading, std::string& prefix,
                   std::string& refusal);

// Runs --kiss-tcp: connects, decodes until the TNC closes the connection or a signal ends the
// run, prints the summary. Returns the exit code.
int RunLive(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kestul::cli
