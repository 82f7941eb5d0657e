// The limits' stage of a load: every record judged once, before any sink reads it. The
// judgement travels with the record (Record::checks): the episode trackers of the CLI and the
// window, and whatever else reads limits, take it from there instead of checking again.
//
// The fast part: nearly every value lies inside its allowed range, so all 47 are compared at
// once against that range and only the channels outside it (and the mode channels, whose
// states need a look) are checked in full (CheckValue); the lamps are compared with their
// expected bits in one step.
#pragma once

#include <array>
#include <cstdint>

#include "limits/limit_check.h"
#include "limits/limit_set.h"
#include "load/load_target.h"
#include "load/record.h"

namespace kestul {

struct RecordChecks {
  std::uint64_t channelsNotOk = 0;  // bit c: channel c is yellow or red
  std::uint32_t lampsNotOk = 0;     // bit j: lamp j differs from its expected state
  LimitLevel worst = LimitLevel::kOk;
  // The checks where the bit is set; the others are ok and their entries mean nothing.
  std::array<LimitCheck, kChannelCount> channels{};
  std::array<LimitCheck, kLampCount> lamps{};

  LimitCheck Channel(int c) const {
    return (channelsNotOk >> c) & 1u ? channels[static_cast<std::size_t>(c)] : LimitCheck{};
  }
  LimitCheck Lamp(int j) const {
    return (lampsNotOk >> j) & 1u ? lamps[static_cast<std::size_t>(j)] : LimitCheck{};
  }
};

class LimitsStage : public RecordStep {
 public:
  // The limits are copied.
  explicit LimitsStage(const LimitSet& limits);

  const LimitSet& Limits() const { return m_limits; }
  // Judges the record's values and lamps and points the record at the judgement, which stays
  // valid until the next record.
  void Annotate(Record& record) override;
  // The judgement of values and lamp bits into `out`.
  void Check(const ChannelValues& values, std::uint32_t lampBits, RecordChecks& out) const;

  // Channels with limits, mode channels with states among them, lamps with an expected state.
  std::uint64_t ActiveChannels() const { return m_activeChannels; }
  std::uint64_t StateChannels() const { return m_stateChannels; }
  std::uint32_t LampMask() const { return m_lampMask; }

 private:
  LimitSet m_limits;
  // A finite value inside [m_okLo, m_okHi] (the yellow range, or the red one where there is no
  // yellow) is ok, unless its channel has mode states.
  std::array<double, kChannelCount> m_okLo{};
  std::array<double, kChannelCount> m_okHi{};
  std::uint64_t m_activeChannels = 0;
  std::uint64_t m_stateChannels = 0;
  std::uint32_t m_lampMask = 0;
  std::uint32_t m_expectBits = 0;
  RecordChecks m_checks;
};

}  // namespace kestul
