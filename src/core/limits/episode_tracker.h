// Episodes of values outside their limits, found record by record.
//
// An episode of a channel (or lamp) opens when `persistence` samples in a row are outside its
// allowed range (yellow, or red where no yellow range is given) and closes at the first sample
// back inside that range by more than the deadband (strictly: lo + deadband < v < hi -
// deadband). Samples inside the range but within the deadband keep the episode open without
// counting in it. A gap of more than kPassGapMillis (120 s) between two records (either way in
// time) ends the count: a run not yet long enough is forgotten and an open episode closes at its
// last sample. Records without a UTC time have no gaps.
//
// Levels: an episode is red once `persistence` samples in a row are red, otherwise yellow. It
// opens at the level it has then; a yellow episode that becomes red sends a kRaised event at
// that sample and is reported as red from then on (one episode, not two: the excursion is one
// event for the operator, and its level is the worst it reached). Values that are not finite
// count as red.
//
// Per episode: the first sample of the run that opened it (so the `persistence` samples are
// part of it), the last sample that was outside, the number of samples outside, the worst
// value (highest level first, then farthest beyond the limit it crossed) and the limit that
// value crossed.
//
// Memory is fixed: one small state per channel and lamp. The cost is for the channels and
// lamps that have limits only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "decode/record_table.h"
#include "frame/reception_times.h"
#include "limits/limit_check.h"
#include "limits/limit_set.h"
#include "limits/record_checks.h"
#include "load/record.h"

namespace kestul {

enum class EpisodeSubject : std::uint8_t { kChannel, kLamp };

enum class EpisodeEnd : std::uint8_t {
  kOpen,    // still open
  kInside,  // the value came back inside
  kGap,     // more than kPassGapMillis without frames
  kFinish,  // the input ended (Finish)
};

struct Episode {
  EpisodeSubject subject = EpisodeSubject::kChannel;
  int index = 0;  // channel 0..46 or lamp 0..25
  LimitLevel level = LimitLevel::kYellow;
  std::int64_t firstUtcMillis = 0;  // kNoUtcTime when the record had none
  std::int64_t lastUtcMillis = 0;
  std::int64_t firstRecord = 0;  // the tracker's record numbers, from 1 in the order fed
  std::int64_t lastRecord = 0;
  std::int64_t samples = 0;
  double worst = 0;         // the worst value (for a lamp: its bit)
  LimitCheck worstCheck{};  // the limit the worst value crossed
  EpisodeEnd end = EpisodeEnd::kOpen;
};

enum class EpisodeEventKind : std::uint8_t {
  kOpened,  // persistence reached: the episode exists from now on
  kRaised,  // a yellow episode became red
  kClosed,  // the episode ended; `end` says why
};

struct EpisodeEvent {
  EpisodeEventKind kind = EpisodeEventKind::kOpened;
  const Episode& episode;  // valid during the call only
};

class EpisodeTracker {
 public:
  using Listener = std::function<void(const EpisodeEvent&)>;

  // The limits are copied; the listener (may be empty) hears every event as it happens.
  EpisodeTracker(const LimitSet& limits, Listener listener);

  // One record: its UTC time (kNoUtcTime when unknown), its 47 values and the 26 lamp bits
  // (bit j for lamp j, as channel 13 holds them).
  void Feed(std::int64_t utcMillis, const ChannelValues& values, std::uint32_t lampBits);
  // One record of a load; its judgement is taken from the record when the load's limits stage
  // (with the same limits) made one, and made here otherwise.
  void Feed(const Record& record);

  // The input has ended: open episodes close at their last sample (EpisodeEnd::kFinish) and
  // the counts start afresh, as after a gap.
  void Finish();

  // The worst level of every episode opened so far (ok when none).
  LimitLevel WorstLevel() const { return m_worst; }
  // Episodes open now.
  int OpenCount() const { return m_openCount; }
  // Records fed so far.
  std::int64_t RecordCount() const { return m_records; }

 private:
  struct Track {
    Episode episode;          // the run so far; an episode once `open`
    std::int32_t redRun = 0;  // red samples in a row
    std::int32_t persistence = 1;
    bool open = false;
    bool running = false;  // a run of samples outside has begun
    double deadband = 0;
  };

  void Step(Track& track, const LimitCheck& check, double value, bool backInside);
  void Emit(EpisodeEventKind kind, const Episode& episode);
  void Close(Track& track, EpisodeEnd end);
  void EndAll(EpisodeEnd end);

  void FeedChecked(std::int64_t utcMillis, const ChannelValues& values, std::uint32_t lampBits,
                   const RecordChecks& checks);
  void ChannelSample(std::size_t channel, const LimitCheck& check, double value);

  LimitsStage m_stage;  // the judgement of records that come without one
  RecordChecks m_checks;
  Listener m_listener;
  std::array<Track, kChannelCount> m_channelTracks{};
  std::array<Track, kLampCount> m_lampTracks{};
  // Channels looked at whatever their judgement: those with mode states, and those in a run or
  // an episode (which an ok value may end).
  std::uint64_t m_stateChannels = 0;
  std::uint64_t m_slowChannels = 0;
  std::uint32_t m_runningLamps = 0;  // lamps in a run or an episode
  std::int64_t m_lastUtcMillis;
  std::int64_t m_records = 0;
  std::int64_t m_utcMillis = 0;  // the record being fed
  LimitLevel m_worst = LimitLevel::kOk;
  int m_openCount = 0;
};

// The exit status of a batch or live run for the worst level: 0 ok, 3 yellow, 4 red. A run
// that ends with 1 or 2 keeps that status.
int LimitsExitStatus(LimitLevel worst);

}  // namespace kestul
