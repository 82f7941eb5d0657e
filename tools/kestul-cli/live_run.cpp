// kestul-cli --kiss-tcp: one connection at a time, POSIX sockets and poll() on one thread.
// A signal only writes a byte into a pipe that the waits watch, so it ends any wait at once.
#include "live_run.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "archive_run.h"
#include "batch_run.h"
#include "export/csv_export.h"
#include "load/live_link.h"
#include "run_summary.h"

namespace kestul::cli {
namespace {

constexpr std::size_t kReadSize = std::size_t{64} << 10;
constexpr int kConnectTimeoutMs = 10000;
// A quiet connection is still looked at this often, so that the publishers' notices are told.
constexpr int kQuietReadMs = 1000;

int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_stopPipe[1], &byte, 1);
  errno = saved;
}

// SIGINT and SIGTERM end the run through the stop pipe while it lives.
class StopSignals {
 public:
  StopSignals() {
    if (pipe(g_stopPipe) != 0) return;
    for (int fd : g_stopPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(g_stopPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
  }
  ~StopSignals() {
    if (g_stopPipe[0] < 0) return;
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    for (int& fd : g_stopPipe) {
      close(fd);
      fd = -1;
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int Fd() const { return g_stopPipe[0]; }

 private:
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
};

// Waits until `fd` is ready for `events`, the stop pipe has a byte or `timeoutMs` (-1: no
// limit) has passed. Returns the events of `fd`, 0 on time-out, -1 when stopped.
int WaitFor(int fd, short events, int stopFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count());
      if (wait < 0) wait = 0;
    }
    const int ready = poll(fd >= 0 ? fds : fds + 1, fd >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (fds[1].revents != 0) return -1;
    if (ready == 0) return 0;
    return fds[0].revents;
  }
}

enum class Connect { kConnected, kFailed, kStopped };

// Tries every address of the host in turn. On failure `reason` tells why the last one failed.
Connect ConnectTo(const std::string& host, const std::string& port, int stopFd, int& socketFd,
                  std::string& reason, bool& lasting) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int looked = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
  if (looked != 0) {
    reason = gai_strerror(looked);
    lasting = looked == EAI_NONAME;
    return Connect::kFailed;
  }
  lasting = false;
  Connect result = Connect::kFailed;
  for (addrinfo* a = addresses; a != nullptr && result == Connect::kFailed; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        const int ready = WaitFor(fd, POLLOUT, stopFd, kConnectTimeoutMs);
        if (ready < 0) {
          result = Connect::kStopped;
        } else if (ready == 0) {
          error = ETIMEDOUT;
        } else {
          socklen_t size = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
      }
    }
    if (result == Connect::kFailed && error == 0) {
      socketFd = fd;
      result = Connect::kConnected;
    } else {
      if (error != 0) reason = std::strerror(error);
      close(fd);
    }
  }
  freeaddrinfo(addresses);
  return result;
}

std::uint64_t NowMillis() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

LiveDecoder::LiveDecoder(const LiveOutputs& outputs, char decimalSeparator, std::string sourceName,
                         std::FILE* standardOutput)
    : m_hasCsv(outputs.csvPath.has_value()),
      m_hasCapture(outputs.capturePath.has_value()),
      m_csv(true, decimalSeparator),
      m_reader(LoadTarget{m_frame, m_destinations},
               m_hasCapture ? LiveKissReader::CaptureWriter([this](std::string_view bytes) {
                 return m_capture.Write(bytes).IsOk();
               })
                            : LiveKissReader::CaptureWriter(),
               std::move(sourceName)),
      m_buffer(new std::uint8_t[kReadSize]) {
  // Live files are opened at their first write: opening them here cannot fail.
  if (m_hasCsv) {
    static_cast<void>(m_csv.Open(*outputs.csvPath, exporting::SinkKind::kLiveFile,
                                 outputs.csvPrefix, standardOutput));
  }
  if (m_hasCapture) {
    static_cast<void>(
        m_capture.Open(*outputs.capturePath, exporting::SinkKind::kLiveFile, standardOutput));
  }
  SetSinks();
}

void LiveDecoder::SetSinks() {
  std::vector<RecordSink*> sinks;
  if (m_limits != nullptr) sinks.push_back(m_limits);
  if (m_hasCsv) sinks.push_back(&m_csv);
  sinks.insert(sinks.end(), m_others.begin(), m_others.end());
  m_destinations.SetSinks(std::move(sinks));
}

void LiveDecoder::NoteFailure(const exporting::ByteSink& output) {
  if (m_writeError.empty() && !output.Failure()) m_writeError = output.Failure().Reason();
}

bool LiveDecoder::CloseOutputs() {
  const bool csvClosed = !m_hasCsv || m_csv.Finish().IsOk();
  const bool captureClosed = !m_hasCapture || m_capture.Finish().IsOk();
  return csvClosed && captureClosed;
}

SocketRead LiveDecoder::ReadFrom(int socket, std::string& reason) {
  const SocketRead read = ReadOnce(socket, reason);
  if (m_afterRead) m_afterRead();
  return read;
}

SocketRead LiveDecoder::ReadOnce(int socket, std::string& reason) {
  ssize_t got = 0;
  do {
    got = recv(socket, m_buffer.get(), kReadSize, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SocketRead::kData;
  if (got < 0) {
    reason = std::strerror(errno);
    return errno == ECONNRESET ? SocketRead::kReset : SocketRead::kFailed;
  }
  if (got == 0) return SocketRead::kClosed;
  m_reader.Receive(m_buffer.get(), static_cast<std::size_t>(got), NowMillis());
  // The capture is written as each frame arrives, before the frame's CSV line.
  NoteFailure(m_capture);
  NoteFailure(m_csv.Output());
  return SocketRead::kData;
}

namespace {

// Whether the file at `path` (made if missing) can be written: an error text, or empty.
std::string Unwritable(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) {
    return access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (access(folder.c_str(), W_OK | X_OK) == 0) return "";
  return std::strerror(errno);
}

// The outputs of a live run, checked before connecting so that an unusable path is told first,
// and left as they are until something is written to them. Returns 0, or the exit code after
// telling why they cannot be used.
int PrepareLiveOutputs(const Options& options, std::FILE* out, std::FILE* err,
                       LiveOutputs& outputs) {
  if (const int apart = CheckOutputsApart({}, options, out, err); apart != 0) return apart;
  std::string heading;
  exporting::AppendCsvHeading(heading, exporting::CatalogueCaptions());
  for (const std::optional<std::string>* path : {&options.csvPath, &options.capturePath}) {
    if (!*path || **path == "-") continue;
    const std::string reason = Unwritable(**path);
    if (!reason.empty()) {
      std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, (*path)->c_str(), reason.c_str());
      return 1;
    }
  }
  if (options.csvPath && *options.csvPath == "-") {
    outputs.csvPrefix = heading;
  } else if (options.csvPath) {
    std::string refusal;
    if (!LiveCsvPrefix(*options.csvPath, heading, outputs.csvPrefix, refusal)) {
      std::fprintf(err, "%s: %s\n", kProgram, refusal.c_str());
      return 2;
    }
  }
  outputs.csvPath = options.csvPath;
  outputs.capturePath = options.capturePath;
  return 0;
}

enum class Ended { kClosed, kLost, kStopped, kWriteFailed };

// Decodes one connection until the TNC closes it, it breaks (keepalive finds a TNC that has
// gone without a word), a signal stops the run or an output cannot be written. Long silence
// is told as it lasts.
Ended ReadConnection(LiveDecoder& decoder, int fd, int stopFd, const std::string& where,
                     const LiveLinkTimes& times, std::FILE* err) {
  auto lastData = std::chrono::steady_clock::now();
  std::int64_t told = 0;  // the silence told last, in seconds
  for (;;) {
    const std::int64_t noteAt = NextQuietNote(times, told);
    const auto noteTime = lastData + std::chrono::seconds(noteAt);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                          noteTime - std::chrono::steady_clock::now())
                          .count();
    // A quiet connection is still looked at every second, so that the publishers' notices
    // are told while nothing arrives.
    const int ready =
        WaitFor(fd, POLLIN, stopFd, static_cast<int>(std::clamp<long long>(wait, 0, kQuietReadMs)));
    if (ready < 0) return Ended::kStopped;
    if (ready == 0) {
      decoder.Idle();
      if (std::chrono::steady_clock::now() >= noteTime) {
        told = noteAt;
        std::fprintf(err, "%s: %s: %s\n", kProgram, where.c_str(), QuietText(told).c_str());
      }
      continue;
    }
    lastData = std::chrono::steady_clock::now();
    told = 0;
    std::string reason;
    const SocketRead read = decoder.ReadFrom(fd, reason);
    if (!decoder.WriteError().empty()) return Ended::kWriteFailed;
    if (read == SocketRead::kClosed) {
      std::fprintf(err, "%s: %s closed the connection\n", kProgram, where.c_str());
      return Ended::kClosed;
    }
    if (read == SocketRead::kReset) {
      std::fprintf(err, "%s: %s reset the connection\n", kProgram, where.c_str());
      return Ended::kLost;
    }
    if (read == SocketRead::kFailed) {
      std::fprintf(err, "%s: connection to %s lost: %s\n", kProgram, where.c_str(), reason.c_str());
      return Ended::kLost;
    }
  }
}

// Connects, decodes and, with --reconnect, connects again until stopped. Returns the exit
// code so far.
int ServeConnections(LiveDecoder& decoder, const Options& options, std::FILE* err) {
  const std::string& where = *options.kissTcp;
  std::string host;
  std::string port;
  ParseHostPort(where, host, port);  // checked with the command line
  StopSignals signals;
  const LiveLinkTimes times = LiveLinkTimesFromEnvironment();
  while (decoder.WriteError().empty()) {
    int fd = -1;
    std::string reason;
    bool lasting = false;
    const Connect connected = ConnectTo(host, port, signals.Fd(), fd, reason, lasting);
    if (connected == Connect::kStopped) return 0;
    if (connected == Connect::kConnected) {
      std::fprintf(err, "%s: connected to %s\n", kProgram, where.c_str());
      if (!EnableKeepAlive(fd, times)) {
        std::fprintf(err, "%s: no keepalive on the connection: %s\n", kProgram,
                     std::strerror(errno));
      }
      const Ended ended = ReadConnection(decoder, fd, signals.Fd(), where, times, err);
      close(fd);
      decoder.EndStream();
      const int status = ended == Ended::kLost && !options.reconnect ? 1 : 0;
      if (ended == Ended::kStopped || !options.reconnect || !decoder.WriteError().empty()) {
        return status;
      }
    } else {
      std::fprintf(err, "%s: cannot connect to %s: %s\n", kProgram, where.c_str(), reason.c_str());
      if (!options.reconnect || lasting) return 1;
    }
    std::fprintf(err, "%s: connecting again in %d s\n", kProgram, kReconnectSeconds);
    if (WaitFor(-1, 0, signals.Fd(), kReconnectSeconds * 1000) < 0) return 0;
  }
  return 0;
}

// The limits of a live run: every episode told on `err` as it opens and ends, the report
// written and flushed line by line into a file made anew. False after telling what could not
// be read or opened.
class LiveLimits {
 public:
  LiveLimits() = default;
  LiveLimits(const LiveLimits&) = delete;
  LiveLimits& operator=(const LiveLimits&) = delete;

  bool Open(const Options& options, std::FILE* out, std::FILE* err) {
    if (!options.limitsPath) return true;
    m_monitor = LimitsMonitor::Load(*options.limitsPath, err, err);
    if (!m_monitor) return false;
    if (!options.limitsReportPath) return true;
    const Status opened =
        m_report.Open(*options.limitsReportPath, exporting::SinkKind::kLiveFileFromStart, out);
    if (!opened) {
      std::fprintf(err, "%s: cannot write %s\n", kProgram, opened.Reason().c_str());
      return false;
    }
    m_monitor->SetReport([this](std::string_view line) { return m_report.Write(line).IsOk(); });
    return true;
  }
  LimitsMonitor* Monitor() { return m_monitor.get(); }
  // Closes the open episodes into the report; the exit status of a run that had `status`.
  int Finish(const Options& options, int status, std::FILE* err) {
    if (!m_monitor) return status;
    m_monitor->Finish();
    bool failed = m_monitor->ReportFailed();
    if (options.limitsReportPath) failed = !m_report.Finish() || failed;
    if (failed) {
      std::fprintf(err, "%s: cannot write %s\n", kProgram, options.limitsReportPath->c_str());
      return status != 0 ? status : 1;
    }
    return m_monitor->ExitStatus(status);
  }

 private:
  std::unique_ptr<LimitsMonitor> m_monitor;
  exporting::ByteSink m_report;
};

}  // namespace

int RunLive(const Options& options, std::FILE* out, std::FILE* err) {
  LiveLimits limits;
  if (!limits.Open(options, out, err)) return 1;
  LiveOutputs outputs;
  if (const int status = PrepareLiveOutputs(options, out, err, outputs); status != 0) {
    return status;
  }
  DashboardOutputs dashboard(options, true);
  if (!dashboard.Open(out, err)) return 1;
  std::optional<ArchiveImport> archive;
  if (options.archive) archive.emplace(ArchivePathOf(options), err);
  LiveDecoder decoder(outputs, DecimalSeparator(options), *options.kissTcp, out);
  decoder.SetLimits(limits.Monitor());
  std::vector<RecordSink*> others = dashboard.Destinations();
  if (archive && archive->Destination() != nullptr) others.push_back(archive->Destination());
  decoder.AddDestinations(std::move(others));
  decoder.SetAfterRead([&dashboard, err] { dashboard.TellNotices(err); });
  int status = ServeConnections(decoder, options, err);
  if (!decoder.WriteError().empty()) {
    std::fprintf(err, "%s: cannot write %s\n", kProgram, decoder.WriteError().c_str());
    status = 1;
  }
  const LoadCounts total = decoder.Counts();
  std::fprintf(err, "%s: %s: %lld frames, %lld telemetry frames, %lld records\n", kProgram,
               options.kissTcp->c_str(), static_cast<long long>(total.frames),
               static_cast<long long>(total.telemetryFrames),
               static_cast<long long>(total.recordsStored));
  PrintSkipped(total, err);
  if (archive && archive->Finish(total.telemetryFrames) != 0 && status == 0) status = 1;
  if (!dashboard.Finish(true, err)) status = 1;
  if (!decoder.CloseOutputs() && status == 0) status = 1;
  return limits.Finish(options, status, err);
}

bool LiveCsvPrefix(const std::string& path, const std::string& heading, std::string& prefix,
                   std::string& refusal) {
  prefix = heading;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
    return true;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;  // told as unwritable, or made anew
  std::string start(heading.size(), '\0');
  const std::size_t got = std::fread(start.data(), 1, start.size(), file);
  char last = '\n';
  const bool lastRead = std::fseek(file, -1, SEEK_END) == 0 && std::fread(&last, 1, 1, file) == 1;
  std::fclose(file);
  if (got != heading.size() || start != heading || !lastRead) {
    refusal = path +
              " is not a CSV export of this program (its first line is not the heading); "
              "it is left as it is";
    return false;
  }
  prefix = last == '\n' ? "" : "\r\n";
  return true;
}

}  // namespace kestul::cli
