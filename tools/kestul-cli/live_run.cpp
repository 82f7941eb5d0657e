// kestul-cli --kiss-tcp: one connection at a time, POSIX sockets and poll() on one thread.
// A signal only writes a byte into a pipe that the waits watch, so it ends any wait at once.
#include "live_run.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "archive_run.h"
#include "export/csv_export.h"
#include "run_summary.h"

namespace kestul::cli {
namespace {

constexpr std::size_t kReadSize = std::size_t{64} << 10;
constexpr int kConnectTimeoutMs = 10000;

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

LiveDecoder::LiveDecoder(std::FILE* csv, std::string csvName, std::FILE* capture,
                         std::string captureName, char decimalSeparator, FrameDestination* archive,
                         std::string sourceName)
    : m_csv(csv),
      m_csvName(std::move(csvName)),
      m_capture(capture),
      m_captureName(std::move(captureName)),
      m_sink(csv != nullptr
                 ? CsvStreamSink::Writer([this](std::string_view bytes) { return WriteCsv(bytes); })
                 : CsvStreamSink::Writer(),
             decimalSeparator, -1, 0),
      m_destinations(archive != nullptr ? std::vector<FrameDestination*>{&m_sink, archive}
                                        : std::vector<FrameDestination*>{&m_sink}),
      m_reader(LoadTarget{m_frame, m_destinations},
               capture != nullptr ? LiveKissReader::CaptureWriter([this](std::string_view bytes) {
                 return WriteCapture(bytes);
               })
                                  : LiveKissReader::CaptureWriter(),
               std::move(sourceName)),
      m_buffer(new std::uint8_t[kReadSize]) {}

bool LiveDecoder::WriteCsv(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_csv) == bytes.size() &&
      std::fflush(m_csv) == 0) {
    return true;
  }
  if (m_writeError.empty()) m_writeError = m_csvName + ": " + std::strerror(errno);
  return false;
}

bool LiveDecoder::WriteCapture(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_capture) == bytes.size() &&
      std::fflush(m_capture) == 0) {
    return true;
  }
  if (m_writeError.empty()) m_writeError = m_captureName + ": " + std::strerror(errno);
  return false;
}

bool LiveDecoder::Start() {
  if (m_csv == nullptr) return true;
  std::string heading;
  exporting::AppendCsvHeading(heading, exporting::CatalogueCaptions());
  m_sink.Append(heading);
  return m_sink.Flush();
}

SocketRead LiveDecoder::ReadFrom(int socket, std::string& reason) {
  ssize_t got = 0;
  do {
    got = recv(socket, m_buffer.get(), kReadSize, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SocketRead::kData;
  if (got < 0) {
    reason = std::strerror(errno);
    return SocketRead::kFailed;
  }
  if (got == 0) return SocketRead::kClosed;
  m_reader.Receive(m_buffer.get(), static_cast<std::size_t>(got), NowMillis());
  m_sink.Flush();  // the lines of this read, at once
  return SocketRead::kData;
}

namespace {

// The outputs of a live run, open until Close.
struct LiveOutputs {
  std::FILE* csv = nullptr;
  bool csvToStdOut = false;
  std::FILE* capture = nullptr;

  // False (with the status) when one could not be closed.
  bool Close() {
    bool closed = true;
    if (csv != nullptr && !csvToStdOut && std::fclose(csv) != 0) closed = false;
    if (capture != nullptr && std::fclose(capture) != 0) closed = false;
    return closed;
  }
};

// Opens the outputs before connecting, so that an unwritable path is told first. False after
// telling the one that could not be opened.
bool OpenLiveOutputs(const Options& options, std::FILE* out, std::FILE* err, LiveOutputs& outputs) {
  outputs.csvToStdOut = options.csvPath && *options.csvPath == "-";
  if (options.csvPath) {
    outputs.csv = outputs.csvToStdOut ? out : std::fopen(options.csvPath->c_str(), "wb");
    if (outputs.csv == nullptr) {
      std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, options.csvPath->c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  if (options.capturePath) {
    outputs.capture = std::fopen(options.capturePath->c_str(), "ab");
    if (outputs.capture == nullptr) {
      std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, options.capturePath->c_str(),
                   std::strerror(errno));
      if (outputs.csv != nullptr && !outputs.csvToStdOut) std::fclose(outputs.csv);
      return false;
    }
  }
  return true;
}

enum class Ended { kClosed, kLost, kStopped, kWriteFailed };

// Decodes one connection until the TNC closes it, it breaks, a signal stops the run or an
// output cannot be written.
Ended ReadConnection(LiveDecoder& decoder, int fd, int stopFd, const std::string& where,
                     std::FILE* err) {
  for (;;) {
    if (WaitFor(fd, POLLIN, stopFd, -1) < 0) return Ended::kStopped;
    std::string reason;
    const SocketRead read = decoder.ReadFrom(fd, reason);
    if (!decoder.WriteError().empty()) return Ended::kWriteFailed;
    if (read == SocketRead::kClosed) {
      std::fprintf(err, "%s: %s closed the connection\n", kProgram, where.c_str());
      return Ended::kClosed;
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
  if (!decoder.Start()) return 0;
  while (decoder.WriteError().empty()) {
    int fd = -1;
    std::string reason;
    bool lasting = false;
    const Connect connected = ConnectTo(host, port, signals.Fd(), fd, reason, lasting);
    if (connected == Connect::kStopped) return 0;
    if (connected == Connect::kConnected) {
      std::fprintf(err, "%s: connected to %s\n", kProgram, where.c_str());
      const Ended ended = ReadConnection(decoder, fd, signals.Fd(), where, err);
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

}  // namespace

int RunLive(const Options& options, std::FILE* out, std::FILE* err) {
  LiveOutputs outputs;
  if (!OpenLiveOutputs(options, out, err, outputs)) return 1;
  int status = 0;
  std::optional<ArchiveImport> archive;
  if (options.archive) archive.emplace(ArchivePathOf(options), err);
  {
    LiveDecoder decoder(
        outputs.csv, outputs.csvToStdOut ? "standard output" : options.csvPath.value_or(""),
        outputs.capture, options.capturePath.value_or(""), DecimalSeparator(options),
        archive ? archive->Destination() : nullptr, *options.kissTcp);
    status = ServeConnections(decoder, options, err);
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
  }
  if (!outputs.Close() && status == 0) status = 1;
  return status;
}

}  // namespace kestul::cli
