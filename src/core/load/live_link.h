// Noticing a TNC that has gone without a word (its host lost power or network): TCP keepalive
// on the connection, and the silence after which the user is told that no data has come; and
// telling a connection the TNC reset from one it closed.
#pragma once

#include <cstdint>
#include <string>

namespace kestul {

// Keepalive probes start after `idleSeconds` without traffic and go every `intervalSeconds`;
// after `probes` unanswered ones the connection is dead and reading it fails.
struct LiveLinkTimes {
  int idleSeconds = 30;
  int intervalSeconds = 10;
  int probes = 3;
  // "no data for ..." is told after this much silence, then each time the silence doubles.
  int quietSeconds = 60;
};

// The times above; the environment variable KESTUL_KEEPALIVE_SECONDS (1 to 3600) sets another
// idle time, the interval becoming a third of it (at least 1 s) and the first quiet note
// twice it.
LiveLinkTimes LiveLinkTimesFromEnvironment();

// Turns keepalive on for the connected TCP socket `fd`. False when the system refused.
bool EnableKeepAlive(int fd, const LiveLinkTimes& times);

// A second descriptor of a connected TCP socket, kept so that how the connection ended can be
// told afterwards. Qt's socket reads a reset like an orderly close and then closes its own
// descriptor; this one keeps the socket, whose state still tells the two apart.
class ConnectionEndProbe {
 public:
  ConnectionEndProbe() = default;
  ~ConnectionEndProbe() { Release(); }
  ConnectionEndProbe(const ConnectionEndProbe&) = delete;
  ConnectionEndProbe& operator=(const ConnectionEndProbe&) = delete;

  // Watches the socket `fd` (duplicated); the one watched before is let go.
  void Watch(int fd);
  // After the connection ended: true when the peer reset it, false when it closed it in
  // order (or nothing is watched).
  bool PeerReset() const;
  // Lets the socket go (its own end is then closed).
  void Release();

 private:
  int m_fd = -1;
};

// When silence of `seconds` earns a note after the note at `toldSeconds` (0: none yet):
// the first at quietSeconds, each next one at twice the last.
std::int64_t NextQuietNote(const LiveLinkTimes& times, std::int64_t toldSeconds);

// "no data for 2 min" (whole minutes from a minute on, else seconds).
std::string QuietText(std::int64_t seconds);

}  // namespace kestul
