// The limits' stage: see record_checks.h.
#include "limits/record_checks.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestul {
namespace {

// Bit c set when values[c] is not inside [lo[c], hi[c]] (NaN included), for the 47 channels.
std::uint64_t OutsideMask(const double* values, const double* lo, const double* hi) {
  // Bits are set for channels inside their range and inverted at the end. Any comparison with NaN
  // is false, so a NaN value always comes out as outside.
  std::uint64_t inside = 0;
  std::size_t c = 0;
#if defined(__SSE2__)
  // Two channels per step: compare, combine, and take the two sign bits.
  for (; c + 2 <= kChannelCount; c += 2) {
    // Unaligned loads take channels c and c+1 at once. With an odd channel count, the last channel
    // is left to the scalar loop below.
    const __m128d v = _mm_loadu_pd(values + c);
    const __m128d in =
        _mm_and_pd(_mm_cmpge_pd(v, _mm_loadu_pd(lo + c)), _mm_cmple_pd(v, _mm_loadu_pd(hi + c)));
    // The movemask puts lane 0 in bit 0 and lane 1 in bit 1, so shifting by c lands them on
    // channels c and c+1.
    inside |= static_cast<std::uint64_t>(_mm_movemask_pd(in)) << c;
  }
#endif
  for (; c < kChannelCount; ++c) {
    // Using & instead of && evaluates both comparisons without a branch.
    inside |= static_cast<std::uint64_t>((values[c] >= lo[c]) & (values[c] <= hi[c])) << c;
  }
  // Only the low kChannelCount bits are kept, so the inverted bits above the channels never read
  // as outside.
  return ~inside & ((std::uint64_t{1} << kChannelCount) - 1);
}

}  // namespace

LimitsStage::LimitsStage(const LimitSet& limits) : m_limits(limits) {
  constexpr double kMax = std::numeric_limits<double>::max();
  for (int c = 0; c < kChannelCount; ++c) {
    const ChannelLimits& l = m_limits.channels[static_cast<std::size_t>(c)];
    if (!l.Any()) continue;
    // The yellow range is the tighter one where both are set. A channel with only mode states has
    // neither set, so its fast range is open on both sides.
    const LimitRange& ok = l.yellow.set ? l.yellow : l.red;
    // Open sides become the largest finite numbers, so that an infinity fails the fast test
    // and is found red by the full check.
    m_okLo[static_cast<std::size_t>(c)] = ok.set ? std::max(ok.lo, -kMax) : -kMax;
    m_okHi[static_cast<std::size_t>(c)] = ok.set ? std::min(ok.hi, kMax) : kMax;
    m_activeChannels |= std::uint64_t{1} << c;
    // Mode channels are always checked in full, because a value inside its range can still be one
    // of the listed states.
    if (l.yellowStates != 0 || l.redStates != 0) m_stateChannels |= std::uint64_t{1} << c;
  }
  for (int j = 0; j < kLampCount; ++j) {
    const LampLimits& l = m_limits.lamps[static_cast<std::size_t>(j)];
    if (!l.Any()) continue;
    m_lampMask |= 1u << j;
    // Lamps expecting 0 leave their bit clear, so the XOR in Check flags them when they read 1.
    if (l.expect == 1) m_expectBits |= 1u << j;
  }
}

void LimitsStage::Check(const ChannelValues& values, std::uint32_t lampBits,
                        RecordChecks& out) const {
  // `out` is reused for every record, so the entries of the arrays are left stale; only these bits
  // say which ones hold.
  out.channelsNotOk = 0;
  out.lampsNotOk = 0;
  out.worst = LimitLevel::kOk;
  const std::uint64_t outside = OutsideMask(values.data(), m_okLo.data(), m_okHi.data());
  // Channels without limits keep a fast range of 0..0 and so usually test outside. Masking with
  // m_activeChannels drops them before the full check.
  for (std::uint64_t todo = (outside & m_activeChannels) | m_stateChannels; todo != 0;
       todo &= todo - 1) {
    const auto c = static_cast<std::size_t>(__builtin_ctzll(todo));
    const LimitCheck check = CheckValue(m_limits.channels[c], values[c]);
    // A mode channel inside its range, or any value the full check passes, leaves no bit set.
    if (check.level == LimitLevel::kOk) continue;
    out.channels[c] = check;
    out.channelsNotOk |= std::uint64_t{1} << c;
    out.worst = std::max(out.worst, check.level);
  }
  // Expect bit 1 with lamp bit 0 gives 1 ^ 0 = 1, a mismatch; lamps outside m_lampMask are
  // dropped.
  for (std::uint32_t todo = (lampBits ^ m_expectBits) & m_lampMask; todo != 0; todo &= todo - 1) {
    const auto j = static_cast<std::size_t>(__builtin_ctz(todo));
    const LimitCheck check = CheckLamp(m_limits.lamps[j], static_cast<int>((lampBits >> j) & 1u));
    if (check.level == LimitLevel::kOk) continue;
    out.lamps[j] = check;
    out.lampsNotOk |= 1u << j;
    out.worst = std::max(out.worst, check.level);
  }
}

void LimitsStage::Annotate(Record& record) {
  // m_checks is overwritten here, so the pointer from the previous record now shows this record's
  // judgement.
  Check(record.values, record.lamps, m_checks);
  record.checks = &m_checks;
}

}  // namespace kestul
