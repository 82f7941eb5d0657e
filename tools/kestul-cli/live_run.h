// kestul-cli's live mode: decodes the KISS stream of a TNC's TCP port as it arrives, writing
// CSV lines and a capture of everything received, each flushed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dashboard_outputs.h"
#include "export/byte_sink.h"
#include "export/record_streams.h"
#include "limits_monitor.h"
#include "load/live_kiss_reader.h"
#include "options.h"

namespace kestul::cli {

// What one read of the connection gave: kReset when the TNC reset it.
enum class SocketRead { kData, kClosed, kReset, kFailed };

// The outputs of a live run, each optional. Both are live files: opened (for appending) only at
// their first write, so a run that receives nothing leaves them as they were, and flushed at
// every write.
struct LiveOutputs {
  std::optional<std::string> csvPath;  // "-": standard output
  // What goes before the first CSV line: the heading for a new file or standard output,
  // nothing or a line end for an earlier export continued (LiveCsvPrefix).
  std::string csvPrefix;
  std::optional<std::string> capturePath;
};

// The live path without the connection: bytes in, CSV lines and capture frames out.
class LiveDecoder {
 public:
  // `sourceName` (host:port) names the stream to the destinations (the archive); "-" is
  // `standardOutput`.
  LiveDecoder(const LiveOutputs& outputs, char decimalSeparator, std::string sourceName = {},
              std::FILE* standardOutput = stdout);
  // One read of what the socket holds, handed to the reader with the time it arrived; every
  // CSV line it completes is written and flushed before this returns. `reason` tells a failed
  // read.
  SocketRead ReadFrom(int socket, std::string& reason);
  // The connection has ended.
  void EndStream() { m_reader.EndStream(); }
  // Frames go to these too (the dashboard outputs), after the CSV line.
  void AddDestinations(std::vector<RecordSink*> others) {
    m_others = std::move(others);
    SetSinks();
  }
  // Called after every read (also one that found nothing), e.g. to tell notices.
  void SetAfterRead(std::function<void()> afterRead) { m_afterRead = std::move(afterRead); }
  // A wait that found nothing to read: what follows a read runs all the same.
  void Idle() {
    if (m_afterRead) m_afterRead();
  }

  // Every record decoded from now on also goes to `limits` (null: none), before its CSV line.
  void SetLimits(LimitsMonitor* limits) {
    m_limits = limits;
    SetSinks();
    m_reader.SetStep(limits != nullptr ? &limits->Stage() : nullptr);
  }

  LoadCounts Counts() const { return m_reader.Counts(); }
  // "path: reason" of the first output that could not be written, or empty.
  const std::string& WriteError() const { return m_writeError; }
  // Closes the output files; false when one could not be closed.
  bool CloseOutputs();

 private:
  void SetSinks();
  void NoteFailure(const exporting::ByteSink& output);
  SocketRead ReadOnce(int socket, std::string& reason);

  bool m_hasCsv;
  bool m_hasCapture;
  exporting::CsvStream m_csv;
  exporting::ByteSink m_capture;
  LimitsMonitor* m_limits = nullptr;
  std::vector<RecordSink*> m_others;
  StoredFanOut m_destinations{-1, 0};  // every record: the limits, the CSV, the others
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
