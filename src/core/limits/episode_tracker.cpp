// The episode state machine of every channel and lamp with limits.
#include "limits/episode_tracker.h"

#include <cmath>
#include <utility>

#include "frame/reception.h"

namespace kestul {
namespace {

// How far beyond the crossed limit a value lies; a value that is not finite is the farthest.
double Excess(const LimitCheck& check, double value) {
  switch (check.crossing) {
    case Crossing::kAbove:
      return value - check.limit;
    case Crossing::kBelow:
      return check.limit - value;
    case Crossing::kNotFinite:
      return std::numeric_limits<double>::infinity();
    default:
      return 0;
  }
}

bool Worse(const LimitCheck& check, double value, const LimitCheck& worstCheck, double worst) {
  if (check.level != worstCheck.level) return check.level > worstCheck.level;
  return Excess(check, value) > Excess(worstCheck, worst);
}

// Back inside the allowed range (yellow, or red where there is no yellow) by more than the
// deadband. With no deadband a value equal to a limit is inside, as everywhere.
bool BeyondDeadband(const ChannelLimits& limits, double value) {
  if (limits.deadband <= 0) return true;
  const LimitRange& range = limits.yellow.set ? limits.yellow : limits.red;
  if (!range.set) return true;
  return value > range.lo + limits.deadband && value < range.hi - limits.deadband;
}

}  // namespace

EpisodeTracker::EpisodeTracker(const LimitSet& limits, Listener listener)
    : m_limits(limits), m_listener(std::move(listener)), m_lastUtcMillis(kNoUtcTime) {
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelLimits& l = m_limits.channels[static_cast<std::size_t>(c)];
    Track& track = m_channelTracks[static_cast<std::size_t>(c)];
    track.episode.subject = EpisodeSubject::kChannel;
    track.episode.index = c;
    track.persistence = l.persistence;
    if (l.Any())
      m_activeChannels[static_cast<std::size_t>(m_activeChannelCount++)] =
          static_cast<std::uint8_t>(c);
  }
  for (int j = 0; j < kLampCount; ++j) {
    const LampLimits& l = m_limits.lamps[static_cast<std::size_t>(j)];
    Track& track = m_lampTracks[static_cast<std::size_t>(j)];
    track.episode.subject = EpisodeSubject::kLamp;
    track.episode.index = j;
    track.persistence = l.persistence;
    if (l.Any())
      m_activeLamps[static_cast<std::size_t>(m_activeLampCount++)] = static_cast<std::uint8_t>(j);
  }
}

void EpisodeTracker::Feed(std::int64_t utcMillis, const ChannelValues& values,
                          std::uint32_t lampBits) {
  ++m_records;
  m_utcMillis = utcMillis;
  if (utcMillis != kNoUtcTime) {
    if (m_lastUtcMillis != kNoUtcTime) {
      // Unsigned differences cannot overflow; a step back in time is a gap as well.
      const auto now = static_cast<std::uint64_t>(utcMillis);
      const auto last = static_cast<std::uint64_t>(m_lastUtcMillis);
      const std::uint64_t apart = utcMillis >= m_lastUtcMillis ? now - last : last - now;
      if (apart > static_cast<std::uint64_t>(kEpisodeGapMillis)) EndAll(EpisodeEnd::kGap);
    }
    m_lastUtcMillis = utcMillis;
  }
  for (int i = 0; i < m_activeChannelCount; ++i) {
    const std::size_t c = m_activeChannels[static_cast<std::size_t>(i)];
    const ChannelLimits& limits = m_limits.channels[c];
    const double value = values[c];
    const LimitCheck check = CheckValue(limits, value);
    Track& track = m_channelTracks[c];
    if (check.level == LimitLevel::kOk && !track.running) continue;
    Step(track, check, value,
         check.level == LimitLevel::kOk && (!track.open || BeyondDeadband(limits, value)));
  }
  for (int i = 0; i < m_activeLampCount; ++i) {
    const std::size_t j = m_activeLamps[static_cast<std::size_t>(i)];
    const int bit = static_cast<int>((lampBits >> j) & 1u);
    const LimitCheck check = CheckLamp(m_limits.lamps[j], bit);
    Track& track = m_lampTracks[j];
    if (check.level == LimitLevel::kOk && !track.running) continue;
    Step(track, check, bit, check.level == LimitLevel::kOk);
  }
}

void EpisodeTracker::Step(Track& track, const LimitCheck& check, double value, bool backInside) {
  Episode& e = track.episode;
  if (check.level == LimitLevel::kOk) {
    track.redRun = 0;
    if (!track.open) {
      track.running = false;  // the run was too short: forgotten
    } else if (backInside) {
      Close(track, EpisodeEnd::kInside);
    }
    return;
  }
  if (!track.running) {
    track.running = true;
    track.redRun = 0;
    e.level = LimitLevel::kYellow;
    e.firstUtcMillis = m_utcMillis;
    e.firstRecord = m_records;
    e.samples = 0;
    e.worst = value;
    e.worstCheck = check;
    e.end = EpisodeEnd::kOpen;
  }
  ++e.samples;
  e.lastUtcMillis = m_utcMillis;
  e.lastRecord = m_records;
  track.redRun = check.level == LimitLevel::kRed ? track.redRun + 1 : 0;
  if (Worse(check, value, e.worstCheck, e.worst)) {
    e.worst = value;
    e.worstCheck = check;
  }
  const bool redReached = track.redRun >= track.persistence;
  if (!track.open) {
    if (e.samples < track.persistence) return;
    track.open = true;
    ++m_openCount;
    e.level = redReached ? LimitLevel::kRed : LimitLevel::kYellow;
    if (e.level > m_worst) m_worst = e.level;
    Emit(EpisodeEventKind::kOpened, e);
  } else if (e.level == LimitLevel::kYellow && redReached) {
    e.level = LimitLevel::kRed;
    m_worst = LimitLevel::kRed;
    Emit(EpisodeEventKind::kRaised, e);
  }
}

void EpisodeTracker::Emit(EpisodeEventKind kind, const Episode& episode) {
  if (m_listener) m_listener(EpisodeEvent{kind, episode});
}

void EpisodeTracker::Close(Track& track, EpisodeEnd end) {
  if (track.open) {
    track.episode.end = end;
    --m_openCount;
    Emit(EpisodeEventKind::kClosed, track.episode);
  }
  track.open = false;
  track.running = false;
  track.redRun = 0;
}

void EpisodeTracker::EndAll(EpisodeEnd end) {
  for (int i = 0; i < m_activeChannelCount; ++i) {
    Close(m_channelTracks[m_activeChannels[static_cast<std::size_t>(i)]], end);
  }
  for (int i = 0; i < m_activeLampCount; ++i) {
    Close(m_lampTracks[m_activeLamps[static_cast<std::size_t>(i)]], end);
  }
}

void EpisodeTracker::Finish() {
  EndAll(EpisodeEnd::kFinish);
  m_lastUtcMillis = kNoUtcTime;
}

int LimitsExitStatus(LimitLevel worst) {
  switch (worst) {
    case LimitLevel::kYellow:
      return 3;
    case LimitLevel::kRed:
      return 4;
    case LimitLevel::kOk:
      break;
  }
  return 0;
}

}  // namespace kestul
