// Keepalive on a TNC's connection and the notes about its silence.
#include "load/live_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kestul {

// Starts from LiveLinkTimes' defaults and returns them unchanged when the variable is unset or is
// not a whole number from 1 to 3600. from_chars must use up the whole text, so "30s" or " 30" keep
// the defaults. For 30 the result is idle 30, interval 10 and quiet 60; for 2 the interval is
// max(1, 0) = 1.
LiveLinkTimes LiveLinkTimesFromEnvironment() {
  LiveLinkTimes times;
  const char* text = std::getenv("KESTUL_KEEPALIVE_SECONDS");
  if (text == nullptr) return times;
  int seconds = 0;
  const char* end = text + std::strlen(text);
  const auto parsed = std::from_chars(text, end, seconds);
  if (parsed.ec != std::errc() || parsed.ptr != end || seconds < 1 || seconds > 3600) {
    return times;
  }
  times.idleSeconds = seconds;
  times.intervalSeconds = std::max(1, seconds / 3);
  times.quietSeconds = 2 * seconds;
  return times;
}

// The four options are set in this order, and && stops at the first refusal, so keepalive may
// already be on with the system's own timing when this returns false.
bool EnableKeepAlive(int fd, const LiveLinkTimes& times) {
  const int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &times.idleSeconds, sizeof(int)) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &times.intervalSeconds, sizeof(int)) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &times.probes, sizeof(int)) == 0;
}

void ConnectionEndProbe::Watch(int fd) {
  Release();
  // A failed duplicate leaves m_fd at -1, so PeerReset then answers false. F_DUPFD_CLOEXEC keeps
  // the duplicate out of child processes.
  if (fd >= 0) m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool ConnectionEndProbe::PeerReset() const {
  if (m_fd < 0) return false;
  // After the peer's FIN the socket waits to be closed (CLOSE_WAIT); a reset closes it at once.
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
         info.tcpi_state == TCP_CLOSE;
}

void ConnectionEndProbe::Release() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// With quietSeconds 60 the notes fall at 60, 120, 240, 480 s of silence.
std::int64_t NextQuietNote(const LiveLinkTimes& times, std::int64_t toldSeconds) {
  return toldSeconds <= 0 ? times.quietSeconds : 2 * toldSeconds;
}

// Minutes are truncated: 119 s reads "no data for 1 min", and 59 s reads "no data for 59 s".
std::string QuietText(std::int64_t seconds) {
  return "no data for " +
         (seconds >= 60 ? std::to_string(seconds / 60) + " min" : std::to_string(seconds) + " s");
}

}  // namespace kestul
