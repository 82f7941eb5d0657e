// The limits' stage: each record judged once, as CheckValue and CheckLamp judge each channel and
// lamp, and the episodes found from that judgement the same as from the values themselves.
#include "limits/record_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "limits/episode_report.h"
#include "limits/episode_tracker.h"
#include "limits/limits_file.h"

namespace kestul {
namespace {

LimitSet SampleLimits() {
  std::ifstream in(KESTUL_SAMPLES_DIR "/limits.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const LimitsResult result = ParseLimits(text, "limits.ini");
  EXPECT_FALSE(result.limits.Empty());
  return result.limits;
}

// Values around the sample limits: mostly inside, now and then outside, at a limit, or not a
// number at all; the mode channels through all their values.
ChannelValues RandomValues(std::mt19937& random) {
  std::uniform_real_distribution<double> spread(-1.5, 1.5);
  std::uniform_int_distribution<int> pick(0, 99);
  ChannelValues values{};
  for (std::size_t c = 0; c < values.size(); ++c) {
    const int p = pick(random);
    if (p == 0) {
      values[c] = std::numeric_limits<double>::quiet_NaN();
    } else if (p == 1) {
      values[c] = -std::numeric_limits<double>::infinity();
    } else if (p == 2) {
      values[c] = 8.4;  // exactly at a limit
    } else {
      values[c] = 7.6 + spread(random) * (p < 90 ? 0.5 : 1.0) * (c == 0 ? 1.0 : 1000.0);
    }
  }
  values[6] = static_cast<double>(pick(random) % 16);
  values[7] = static_cast<double>(pick(random) % 8);
  return values;
}

TEST(LimitsStage, JudgesEveryChannelAndLampAsTheChecksDo) {
  const LimitSet limits = SampleLimits();
  LimitsStage stage(limits);
  std::mt19937 random(7);
  RecordChecks checks;
  for (int n = 0; n < 20000; ++n) {
    const ChannelValues values = RandomValues(random);
    const auto lamps = static_cast<std::uint32_t>(random()) & ((1u << kLampCount) - 1);
    stage.Check(values, lamps, checks);
    LimitLevel worst = LimitLevel::kOk;
    for (int c = 0; c < kChannelCount; ++c) {
      const LimitCheck want = CheckValue(limits.channels[static_cast<std::size_t>(c)],
                                         values[static_cast<std::size_t>(c)]);
      const LimitCheck got = checks.Channel(c);
      ASSERT_EQ(got.level, want.level) << "record " << n << " channel " << c;
      ASSERT_EQ(got.crossing, want.crossing) << "record " << n << " channel " << c;
      ASSERT_EQ(got.limit, want.limit) << "record " << n << " channel " << c;
      worst = std::max(worst, want.level);
    }
    for (int j = 0; j < kLampCount; ++j) {
      const LimitCheck want =
          CheckLamp(limits.lamps[static_cast<std::size_t>(j)], static_cast<int>((lamps >> j) & 1));
      ASSERT_EQ(checks.Lamp(j).level, want.level) << "record " << n << " lamp " << j;
      worst = std::max(worst, want.level);
    }
    ASSERT_EQ(checks.worst, worst) << "record " << n;
  }
}

// A tracker fed annotated records finds exactly the episodes of one fed plain values, passes
// and gaps included.
TEST(LimitsStage, EpisodesFromTheRecordsJudgementAreThoseOfTheValues) {
  const LimitSet limits = SampleLimits();
  std::vector<std::string> fromValues, fromRecords;
  const auto keep = [](std::vector<std::string>& into) {
    return [&into](const EpisodeEvent& e) {
      std::string line = std::to_string(static_cast<int>(e.kind)) + " ";
      AppendEpisodeJson(e.episode, line);
      into.push_back(line);
    };
  };
  EpisodeTracker plain(limits, keep(fromValues));
  EpisodeTracker annotated(limits, keep(fromRecords));
  LimitsStage stage(limits);
  std::mt19937 random(11);
  std::int64_t t = 1715668272000;
  for (int n = 0; n < 20000; ++n) {
    t += (n % 500 == 499) ? 600000 : 1000;  // a new pass now and then
    Record record;
    record.utcMillis = t;
    record.values = RandomValues(random);
    record.lamps = static_cast<std::uint32_t>(random()) & ((1u << kLampCount) - 1);
    if (n % 7 != 0) record.lamps = 0x0Fu;  // mostly as expected
    plain.Feed(record.utcMillis, record.values, record.lamps);
    stage.Annotate(record);
    ASSERT_NE(record.checks, nullptr);
    annotated.Feed(record);
  }
  plain.Finish();
  annotated.Finish();
  EXPECT_GT(fromValues.size(), 100u);
  EXPECT_EQ(fromRecords, fromValues);
}

}  // namespace
}  // namespace kestul
