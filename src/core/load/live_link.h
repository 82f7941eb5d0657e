// Noticing a TNC that has gone without a word (its host lost power or network): TCP keepalive
// on the connection, and the silence after which the user is told that no data has come.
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

// When silence of `seconds` earns a note after the note at `toldSeconds` (0: none yet):
// the first at quietSeconds, each next one at twice the last.
std::int64_t NextQuietNote(const LiveLinkTimes& times, std::int64_t toldSeconds);

// "no data for 2 min" (whole minutes from a minute on, else seconds).
std::string QuietText(std::int64_t seconds);

}  // namespace kestul
