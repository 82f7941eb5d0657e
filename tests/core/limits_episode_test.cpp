// Episodes: persistence, the deadband against a value that flaps around a limit, gaps between
// passes, a yellow episode that turns red, lamps, the end of the input; the JSON line of an
// episode and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decode/channel_keys.h"
#include "frame/reception.h"
#include "limits/episode_report.h"
#include "limits/episode_tracker.h"
#include "limits/limits_file.h"
#include "load/file_loads.h"
#include "load/load_observer.h"
#include "support/table_load.h"

namespace kestul {
namespace {

constexpr std::int64_t kStart = 1715668272000;  // 2024-05-14 06:31:12 UTC

struct Seen {
  EpisodeEventKind kind;
  Episode episode;
};

// A tracker over a limits text that keeps every event, fed battery_volt values.
class TrackedRun {
 public:
  explicit TrackedRun(const std::string& limitsText)
      : m_limits(ParseLimits(limitsText, "t").limits),
        m_tracker(m_limits, [this](const EpisodeEvent& e) {
          events.push_back({e.kind, e.episode});
        }) {}

  void Volt(std::int64_t utcMillis, double volts, std::uint32_t lampBits = 0) {
    ChannelValues values{};
    values[0] = volts;
    m_tracker.Feed(utcMillis, values, lampBits);
  }
  std::vector<Episode> Closed() const {
    std::vector<Episode> out;
    for (const Seen& s : events) {
      if (s.kind == EpisodeEventKind::kClosed) out.push_back(s.episode);
    }
    return out;
  }
  EpisodeTracker& Tracker() { return m_tracker; }
  const LimitSet& Limits() const { return m_limits; }

  std::vector<Seen> events;

 private:
  LimitSet m_limits;
  EpisodeTracker m_tracker;
};

TEST(EpisodeTracker, DeadbandKeepsAFlappingValueInOneEpisode) {
  for (const bool withDeadband : {true, false}) {
    SCOPED_TRACE(withDeadband ? "deadband 0.05" : "no deadband");
    TrackedRun run(std::string("[battery_volt]\nyellow = 6.8 .. 8.4\nred = 6.0 .. 8.6\n") +
                   (withDeadband ? "deadband = 0.05\n" : ""));
    std::int64_t t = kStart;
    for (int i = 0; i < 40; ++i, t += 2000) run.Volt(t, i % 2 == 0 ? 8.41 : 8.39);
    run.Volt(t, 8.2);  // back inside by more than the deadband
    const std::vector<Episode> closed = run.Closed();
    if (!withDeadband) {
      EXPECT_EQ(closed.size(), 20u);
      continue;
    }
    ASSERT_EQ(closed.size(), 1u);
    const Episode& e = closed[0];
    EXPECT_EQ(e.level, LimitLevel::kYellow);
    EXPECT_EQ(e.samples, 20);  // the samples within the deadband do not count
    EXPECT_EQ(e.firstUtcMillis, kStart);
    EXPECT_EQ(e.lastUtcMillis, kStart + 38 * 2000);  // the last sample outside
    EXPECT_EQ(e.worst, 8.41);
    EXPECT_EQ(e.worstCheck.limit, 8.4);
    EXPECT_EQ(e.end, EpisodeEnd::kInside);
    EXPECT_EQ(run.Tracker().OpenCount(), 0);
  }
}

TEST(EpisodeTracker, PersistenceAndGaps) {
  TrackedRun run("[battery_volt]\nred = 6.0 ..\npersistence = 3\n");
  // Two low samples, then a gap of just over 120 s: the count starts again.
  run.Volt(kStart, 5.9);
  run.Volt(kStart + 1000, 5.9);
  std::int64_t t = kStart + 1000 + kPassGapMillis + 1;
  run.Volt(t, 5.9);
  run.Volt(t + 1000, 5.8);
  EXPECT_TRUE(run.events.empty());
  // Exactly 120 s is no gap: the third sample in a row opens the episode, which begins at the
  // first of the three.
  run.Volt(t + 1000 + kPassGapMillis, 5.7);
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].kind, EpisodeEventKind::kOpened);
  EXPECT_EQ(run.events[0].episode.firstUtcMillis, t);
  EXPECT_EQ(run.events[0].episode.samples, 3);
  EXPECT_EQ(run.Tracker().OpenCount(), 1);
  // A record without a time makes no gap; a later gap closes the episode at its last sample.
  run.Volt(kNoUtcTime, 5.6);
  const std::int64_t lastOutside = t + 1000 + kPassGapMillis + 2000;
  run.Volt(lastOutside, 5.8);
  run.Volt(lastOutside + kPassGapMillis + 1, 7.0);
  // A step back in time is a new pass too.
  run.Volt(lastOutside, 5.0);
  run.Volt(lastOutside + 1000, 5.0);
  run.Volt(lastOutside + 2000, 5.0);
  run.Volt(kStart, 5.0);
  const std::vector<Episode> closed = run.Closed();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].end, EpisodeEnd::kGap);
  EXPECT_EQ(closed[0].lastUtcMillis, lastOutside);
  EXPECT_EQ(closed[0].samples, 5);
  EXPECT_EQ(closed[0].worst, 5.6);
  EXPECT_EQ(closed[1].end, EpisodeEnd::kGap);
  EXPECT_EQ(closed[1].samples, 3);
  EXPECT_EQ(run.Tracker().OpenCount(), 0);  // one sample after the step back: no episode yet
}

TEST(EpisodeTracker, YellowEpisodeRaisedToRedStaysOne) {
  TrackedRun run("[battery_volt]\nyellow = 6.8 .. 8.4\nred = 6.0 .. 8.6\npersistence = 2\n");
  const double volts[] = {8.5, 8.5, 8.7, 8.5, 8.9, 8.8, 8.5, 8.0};
  std::int64_t t = kStart;
  for (double v : volts) run.Volt(t += 1000, v);
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[0].kind, EpisodeEventKind::kOpened);
  EXPECT_EQ(run.events[0].episode.level, LimitLevel::kYellow);
  // One red sample is not enough with persistence 2; two in a row are.
  EXPECT_EQ(run.events[1].kind, EpisodeEventKind::kRaised);
  EXPECT_EQ(run.events[1].episode.lastUtcMillis, kStart + 6000);
  const Episode& e = run.events[2].episode;
  EXPECT_EQ(run.events[2].kind, EpisodeEventKind::kClosed);
  EXPECT_EQ(e.level, LimitLevel::kRed);
  EXPECT_EQ(e.samples, 7);
  EXPECT_EQ(e.worst, 8.9);
  EXPECT_EQ(e.worstCheck.level, LimitLevel::kRed);
  EXPECT_EQ(e.worstCheck.limit, 8.6);
  EXPECT_EQ(e.firstRecord, 1);
  EXPECT_EQ(e.lastRecord, 7);
  EXPECT_EQ(run.Tracker().WorstLevel(), LimitLevel::kRed);
  EXPECT_EQ(EpisodeMessage(EpisodeEvent{EpisodeEventKind::kRaised, e}, run.Limits()),
            "RED battery_volt 8.9 V above 8.6");
  EXPECT_EQ(EpisodeMessage(EpisodeEvent{EpisodeEventKind::kClosed, e}, run.Limits()),
            "END red battery_volt after 7 samples, worst 8.9 V above 8.6");
}

TEST(EpisodeTracker, LampsNotFiniteValuesAndFinish) {
  TrackedRun run("[battery_volt]\nyellow = 6.8 .. 8.4\n[status.uhf1]\nexpect = 1\n");
  const std::uint32_t uhf1 = 1u << FindLampByKey("status.uhf1");
  run.Volt(kStart, 7.0, uhf1);
  run.Volt(kStart + 1000, std::nan(""), 0);
  run.Volt(kStart + 2000, 9.0, 0);
  run.Volt(kStart + 3000, 9.0, uhf1);
  EXPECT_EQ(run.Tracker().OpenCount(), 1);  // the lamp is back; the value is still out
  run.Tracker().Finish();
  const std::vector<Episode> closed = run.Closed();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].subject, EpisodeSubject::kLamp);
  EXPECT_EQ(closed[0].samples, 2);
  EXPECT_EQ(closed[0].end, EpisodeEnd::kInside);
  // Not finite counts as red and as the worst, even with no red range.
  EXPECT_EQ(closed[1].level, LimitLevel::kRed);
  EXPECT_TRUE(std::isnan(closed[1].worst));
  EXPECT_EQ(closed[1].samples, 3);
  EXPECT_EQ(closed[1].end, EpisodeEnd::kFinish);
  EXPECT_EQ(closed[1].lastUtcMillis, kStart + 3000);
  EXPECT_EQ(run.Tracker().OpenCount(), 0);

  std::string json;
  AppendEpisodeJson(closed[0], json);
  AppendEpisodeJson(closed[1], json);
  EXPECT_EQ(json,
            "{\"channel\":\"status.uhf1\",\"level\":\"red\",\"first\":\"2024-05-14T06:31:13Z\","
            "\"last\":\"2024-05-14T06:31:14Z\",\"samples\":2,\"worst\":0,\"limit\":1,"
            "\"crossing\":\"lamp\",\"end\":\"inside\"}\n"
            "{\"channel\":\"battery_volt\",\"level\":\"red\",\"first\":\"2024-05-14T06:31:13Z\","
            "\"last\":\"2024-05-14T06:31:15Z\",\"samples\":3,\"worst\":null,\"limit\":null,"
            "\"crossing\":\"not_finite\",\"unit\":\"V\",\"end\":\"finish\"}\n");
}

TEST(EpisodeReport, JsonOfRangeAndStateEpisodes) {
  Episode e;
  e.index = 0;
  e.level = LimitLevel::kYellow;
  e.firstUtcMillis = kStart;
  e.lastUtcMillis = kStart + 1250;
  e.samples = 3;
  e.worst = 0.1 + 0.2;
  e.worstCheck = LimitCheck{LimitLevel::kYellow, Crossing::kBelow, 6.8};
  e.end = EpisodeEnd::kOpen;
  std::string json;
  AppendEpisodeJson(e, json);
  EXPECT_EQ(json,
            "{\"channel\":\"battery_volt\",\"level\":\"yellow\",\"first\":\"2024-05-14T06:31:12Z\","
            "\"last\":\"2024-05-14T06:31:13.250Z\",\"samples\":3,\"worst\":0.30000000000000004,"
            "\"limit\":6.8,\"crossing\":\"below\",\"unit\":\"V\",\"end\":\"open\"}\n");
  e.index = kObcModeChannel;
  e.worst = 8;
  e.worstCheck = LimitCheck{LimitLevel::kRed, Crossing::kState, 0};
  e.firstUtcMillis = kNoUtcTime;
  json.clear();
  AppendEpisodeJson(e, json);
  EXPECT_NE(json.find("\"channel\":\"obc_mode\""), std::string::npos);
  EXPECT_NE(json.find("\"first\":null"), std::string::npos);
  EXPECT_NE(json.find("\"worst\":8,\"state\":\"SAFE\",\"crossing\":\"state\""), std::string::npos);
  EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(IsoUtc(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(IsoUtc(951782400000), "2000-02-29T00:00:00Z");
}

TEST(LimitsExitStatus, WorstLevel) {
  EXPECT_EQ(LimitsExitStatus(LimitLevel::kOk), 0);
  EXPECT_EQ(LimitsExitStatus(LimitLevel::kYellow), 3);
  EXPECT_EQ(LimitsExitStatus(LimitLevel::kRed), 4);
  TrackedRun run("[battery_volt]\nyellow = .. 8.4\n");
  run.Volt(kStart, 8.5);
  EXPECT_EQ(LimitsExitStatus(run.Tracker().WorstLevel()), 3);
}

// The shipped limits over the bundled pass, decoded from the capture: the pass begins in SAFE
// and goes through LOWPWR; the battery and the rest stay inside.
TEST(SampleLimitsFile, EpisodesOfTheBundledPass) {
  const LimitsResult limits = ReadLimitsFile(KESTUL_SAMPLES_DIR "/limits.ini", true);
  ASSERT_TRUE(limits.issues.empty());
  testsupport::TableLoad state;
  LoadObserver quiet;
  LoadKissFile(KESTUL_SAMPLES_DIR "/kestul-pass.kss", state.Target(), quiet);
  ASSERT_EQ(state.table.RecordCount(), 240);
  std::string report;
  EpisodeTracker tracker(limits.limits, [&report](const EpisodeEvent& e) {
    if (e.kind == EpisodeEventKind::kClosed) AppendEpisodeJson(e.episode, report);
  });
  for (int n = 1; n <= state.table.RecordCount(); ++n) {
    const TlmRecord& record = state.table.Record(n);
    tracker.Feed(UtcMillisFromLabel(record.Timestamp), record.Values,
                 static_cast<std::uint32_t>(record.Values[kSystemsOnChannel]));
  }
  tracker.Finish();
  EXPECT_NE(report.find("{\"channel\":\"obc_mode\",\"level\":\"red\",\"first\":"
                        "\"2024-05-14T06:31:12Z\",\"last\":\"2024-05-14T06:33:26Z\",\"samples\":56,"
                        "\"worst\":8,\"state\":\"SAFE\""),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"state\":\"LOWPWR\""), std::string::npos);
  for (const char* key : {"battery_volt", "temp", "curr", "status."}) {
    EXPECT_EQ(report.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(LimitsExitStatus(tracker.WorstLevel()), 4);
}

}  // namespace
}  // namespace kestul
