// The satellite simulation behind the synthetic captures.
#include "telemetry_model.h"

#include <cmath>

namespace kestul::framegen {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

constexpr double kOrbitSeconds = 5640.0;  // a 94-minute low orbit
constexpr double kSunlitPart = 0.64;      // share of the orbit in sunlight
constexpr double kPenumbraSeconds = 25.0;
constexpr double kBatteryCapacity = 2600.0 * 3600.0;  // mA s in a full charge (2.6 Ah)

// The values of channel 6 (OBC mode).
enum Mode { kInit = 0, kDeploy = 1, kPhase0 = 2, kPhase1 = 3, kPhase3 = 4, kLowPower = 5 };
constexpr int kSafe = 8;
// The values of channel 7 (reason of the last mode change).
enum Reason { kReset = 0, kCommand = 1, kTimeout = 2, kLowVolt = 3 };

// Bits of the 26-bit status word (channel 13): steady ones, and ones that switch.
constexpr std::uint32_t kSteadyBits = (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 18) |
                                      (1u << 23) | (1u << 24) | (1u << 25);
constexpr int kFlickerBits[] = {0, 1, 2, 3, 12, 13, 14, 15, 16, 19};
constexpr int kGpsBits[] = {17, 22};   // on in sunlight only
constexpr int kAdcsBits[] = {20, 21};  // on while the attitude system runs

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Relaxes `value` towards `target` with time constant `tau` over `dt` seconds.
double Approach(double value, double target, double dt, double tau) {
  return value + (target - value) * Clamp(dt / tau, 0.0, 1.0);
}

// An angle in degrees folded into -180..180.
double WrapDegrees(double degrees) { return degrees - 360.0 * std::floor(degrees / 360.0 + 0.5); }

}  // namespace

std::uint64_t SplitMix64::Next() {
  std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SplitMix64::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double SplitMix64::Noise(double scale) {
  // One call per statement: the order of the draws is then fixed.
  double sum = Uniform();
  sum += Uniform();
  sum += Uniform();
  sum += Uniform();
  return (sum - 2.0) * scale * 1.7320508075688772;  // standard deviation about `scale`
}

double Sine(double radians) {
  double x = radians - kTwoPi * std::floor(radians / kTwoPi + 0.5);  // -pi..pi
  if (x > kHalfPi) {
    x = kPi - x;
  } else if (x < -kHalfPi) {
    x = -kPi - x;
  }
  const double x2 = x * x;
  // Taylor series to x^13: off by less than 1e-9 on -pi/2..pi/2.
  return x *
         (1.0 -
          x2 / 6.0 *
              (1.0 - x2 / 20.0 *
                         (1.0 - x2 / 42.0 *
                                    (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0 * (1.0 - x2 / 156.0))))));
}

double Cosine(double radians) { return Sine(radians + kHalfPi); }

struct TelemetrySimulation::State {
  explicit State(std::uint64_t seed) : random(seed ^ 0x4B455354554C0001ull) {}

  SplitMix64 random;
  std::int64_t nowMs = kFirstFrameMs;
  bool started = false;
  double orbitOffset = 0.0;                      // orbit phase at the first frame, 0..1
  double charge = 0.82;                          // battery state of charge, 0..1
  double obcTemp = 21.0;                         // degrees C
  double spin = 0.0;                             // body rotation about the orbit normal, radians
  double roll = 2.0, pitch = -1.5, yaw = 10.0;   // degrees
  double rateX = 0.0, rateY = 0.0, rateZ = 0.0;  // degrees per second
  double wheelRpm = 2100.0;
  int mode = kSafe;  // the first pass finds it recovering from a low-voltage event
  int reason = kLowVolt;
  int framesInMode = 0;
  std::int64_t uptimeMs = 0;
  int bootCount = 17;
  std::int64_t packetsSent = 0;
  int commandsReceived = 0;
  int commandsValid = 0;
  std::uint32_t systems = kSteadyBits | (1u << 0) | (1u << 2);
  std::uint32_t deploy = 0x1E3F;

  void Advance(std::int64_t dtMs, bool inPass);
  void ChangeMode(int newMode, int why);
  ChannelValues Values(bool transmitting);

  double Phase() const {
    const double orbits = static_cast<double>(nowMs - kFirstFrameMs) / 1000.0 / kOrbitSeconds;
    const double phase = orbits + orbitOffset;
    return phase - std::floor(phase);
  }
  // 1 in full sunlight, 0 in eclipse, a short ramp between.
  double Sunlight() const {
    const double phase = Phase();
    if (phase >= kSunlitPart) return 0.0;
    const double fromEdge = (phase < kSunlitPart - phase ? phase : kSunlitPart - phase);
    return Clamp(fromEdge * kOrbitSeconds / kPenumbraSeconds, 0.0, 1.0);
  }
  bool AdcsRunning() const { return mode != kInit && mode != kLowPower && mode != kSafe; }
  bool Detumbling() const { return mode == kDeploy || mode == kPhase0; }
};

void TelemetrySimulation::State::ChangeMode(int newMode, int why) {
  if (newMode == mode && why != kReset) return;
  mode = newMode;
  reason = why;
  framesInMode = 0;
  if (why == kReset) {
    uptimeMs = 0;
    bootCount = (bootCount + 1) & 0xFF;
    mode = kInit;
  }
}

void TelemetrySimulation::State::Advance(std::int64_t dtMs, bool inPass) {
  const double dt = static_cast<double>(dtMs) / 1000.0;
  const double sun = Sunlight();
  uptimeMs += dtMs;
  // A beacon every 2.5 s on average; the station hears each frame of a pass.
  packetsSent += inPass ? 1 : dtMs / 2500;

  // Battery: charges in sunlight, drains in eclipse; over a long gap it settles where the
  // orbit average puts it.
  if (dt > 120.0) {
    charge = Approach(charge, 0.84 + 0.04 * random.Noise(1.0), dt, 20000.0);
  } else {
    const double net = sun * 520.0 - 330.0;
    charge = Clamp(charge + net * dt / kBatteryCapacity, 0.05, 1.0);
  }
  obcTemp = Approach(obcTemp, 14.0 + 16.0 * sun, dt, 900.0);

  // Attitude: tumbling while detumbling or with the system off, held near the set point else.
  const double spinRate = AdcsRunning() && !Detumbling() ? kTwoPi / kOrbitSeconds : kTwoPi / 320.0;
  spin += spinRate * dt;
  if (AdcsRunning() && !Detumbling()) {
    roll = Approach(roll, 1.5 * Sine(spin * 7.0), dt, 60.0) + random.Noise(0.05);
    pitch = Approach(pitch, -2.0 + 1.2 * Cosine(spin * 5.0), dt, 60.0) + random.Noise(0.05);
    yaw = Approach(yaw, 3.0 * Sine(spin * 3.0), dt, 90.0) + random.Noise(0.08);
    wheelRpm = Approach(wheelRpm, 2200.0 + 350.0 * Sine(spin * 2.0), dt, 200.0);
  } else {
    roll = WrapDegrees(roll + rateX * dt);
    pitch = Clamp(pitch + rateY * dt * 0.2, -85.0, 85.0);
    yaw = WrapDegrees(yaw + rateZ * dt);
    wheelRpm = Approach(wheelRpm, 0.0, dt, 400.0);
  }
  const double tumble = AdcsRunning() && !Detumbling() ? 0.04 : 1.1;
  rateX = Approach(rateX, tumble * Sine(spin * 1.3), dt, 30.0) + random.Noise(0.01);
  rateY = Approach(rateY, tumble * Cosine(spin * 0.9), dt, 30.0) + random.Noise(0.01);
  rateZ = Approach(rateZ, tumble * 0.6 * Sine(spin * 0.7 + 1.0), dt, 30.0) + random.Noise(0.01);

  // Modes: an occasional change by command, timeout or reset; low voltage wins; INIT and
  // DEPLOY move on by themselves.
  ++framesInMode;
  const double changeChance = inPass ? 1.0 / 40.0 : 0.5;
  if (charge < 0.30 && mode != kLowPower) {
    ChangeMode(kLowPower, kLowVolt);
  } else if (mode == kInit && framesInMode > 6) {
    ChangeMode(kDeploy, kTimeout);
  } else if (mode == kDeploy && framesInMode > 12) {
    ChangeMode(kPhase0, kTimeout);
  } else if (random.Chance(changeChance)) {
    // Modes move on by one step, reasons by one or two, so that a few passes show them all.
    const int why = (reason + 1 + static_cast<int>(random.Below(2))) % 8;
    const int next = (mode + 1) % 9;
    ChangeMode(why == kLowVolt ? kLowPower : next, why);
  }

  // Telecommands arrive only while the station sees the satellite.
  if (inPass && random.Chance(0.06)) {
    commandsReceived = (commandsReceived + 1) & 0xFF;
    if (random.Chance(0.9)) commandsValid = (commandsValid + 1) & 0xFF;
  }

  // Status word: a few bits switch now and then, GPS follows the sun, ADCS its mode.
  for (int bit : kFlickerBits) {
    if (random.Chance(0.03)) systems ^= 1u << bit;
  }
  for (int bit : kGpsBits) {
    systems = sun > 0.5 ? systems | (1u << bit) : systems & ~(1u << bit);
  }
  for (int bit : kAdcsBits) {
    systems = AdcsRunning() ? systems | (1u << bit) : systems & ~(1u << bit);
  }
  // One deployment switch bounces.
  if (random.Chance(0.02)) deploy ^= 1u << 6;
}

ChannelValues TelemetrySimulation::State::Values(bool transmitting) {
  ChannelValues v{};
  const double sun = Sunlight();
  // Sunlight on each side panel as the body turns: +X, -Y, -X, +Y.
  const double c = Cosine(spin);
  const double s = Sine(spin);
  const double faces[4] = {c > 0 ? c : 0.0, s < 0 ? -s : 0.0, c < 0 ? -c : 0.0, s > 0 ? s : 0.0};
  double solarTotal = 0.0;
  for (int f = 0; f < 4; ++f) {
    const double light = sun * faces[f];
    const double inner = 410.0 * light + random.Noise(1.5);
    const double outer = 395.0 * light + random.Noise(1.5);
    v[static_cast<std::size_t>(15 + 2 * f)] = Clamp(inner, -20.0, 520.0);
    v[static_cast<std::size_t>(16 + 2 * f)] = Clamp(outer, -20.0, 520.0);
    solarTotal += inner + outer;
    // Open-circuit voltage rises fast with the first light and then holds.
    const double volts = 8.1 + 12.6 * Clamp(light * 4.0, 0.0, 1.0) + random.Noise(0.05);
    v[static_cast<std::size_t>(23 + f)] = Clamp(volts, 7.7, 22.7);
  }

  const double load = 300.0 + (transmitting ? 90.0 : 0.0) + 0.01 * std::fabs(wheelRpm);
  const double battery = 0.92 * solarTotal - load + random.Noise(4.0);
  v[0] = 7.0 + 1.2 * charge + 0.0004 * battery + random.Noise(0.008);
  v[1] = obcTemp + random.Noise(0.15);
  v[2] = battery;
  v[3] = 105.0 + (transmitting ? 35.0 : 0.0) + random.Noise(2.0);
  v[4] = 52.0 + 0.012 * std::fabs(wheelRpm) + random.Noise(1.5);
  v[5] = obcTemp + 4.0 + (transmitting ? 3.0 : 0.0) + random.Noise(0.4);
  v[6] = mode;
  v[7] = reason;
  v[8] = static_cast<double>(uptimeMs / 1000);
  v[9] = bootCount;
  v[10] = static_cast<double>(packetsSent & 0xFFFF);
  v[11] = commandsReceived;
  v[12] = commandsValid;
  v[13] = static_cast<double>(systems & 0x3FFFFFFu);
  v[14] = static_cast<double>(deploy & 0x1FFFu);

  const bool adcs = AdcsRunning();
  v[27] = adcs ? (Detumbling() ? 2 : 3) : 0;             // ADCS state
  v[28] = adcs ? (Detumbling() ? 1 : 3 + mode % 3) : 0;  // attitude estimation mode
  v[29] = adcs ? (Detumbling() ? 1 : 2 + mode % 2) : 0;  // control mode
  const double magnetorquer = adcs && Detumbling() ? 70.0 + 45.0 * std::fabs(Sine(spin)) : 4.0;
  v[30] = 9.5 + random.Noise(0.3);
  v[31] = 6.0 + 0.002 * std::fabs(wheelRpm) + random.Noise(0.3);
  v[32] = 12.0 + 0.05 * magnetorquer + random.Noise(0.3);
  v[33] = magnetorquer + random.Noise(0.8);
  v[34] = adcs ? 28.0 + 0.018 * std::fabs(wheelRpm) + random.Noise(0.6) : 0.0;

  // Earth's field in the body: a dipole seen along the orbit, turned by the body's spin.
  const double orbitAngle = kTwoPi * Phase();
  const double north = 28.0 * Cosine(orbitAngle);
  const double radial = 42.0 * Sine(orbitAngle);
  v[35] = north * c - radial * s + random.Noise(0.15);
  v[36] = north * s + radial * c + random.Noise(0.15);
  v[37] = 18.0 * Sine(orbitAngle * 2.0 + 0.4) + random.Noise(0.15);
  v[38] = rateY + random.Noise(0.01);
  v[39] = wheelRpm + random.Noise(3.0);
  v[40] = roll;
  v[41] = pitch;
  v[42] = yaw;
  v[43] = rateX;
  v[44] = rateY;
  v[45] = rateZ;
  return v;
}

TelemetrySimulation::TelemetrySimulation(std::uint64_t seed)
    : m_state(std::make_unique<State>(seed)) {
  State& st = *m_state;
  st.orbitOffset = st.random.Uniform();
  st.uptimeMs = 3600000 * static_cast<std::int64_t>(20 + st.random.Below(200));
  st.packetsSent = static_cast<std::int64_t>(st.random.Below(60000));
  st.commandsReceived = static_cast<int>(st.random.Below(200));
  st.commandsValid = st.commandsReceived - static_cast<int>(st.random.Below(10));
  if (st.commandsValid < 0) st.commandsValid = 0;
}

TelemetrySimulation::~TelemetrySimulation() = default;

std::vector<SimFrame> TelemetrySimulation::NextPass(int frameCount) {
  State& st = *m_state;
  if (st.started) {
    // The next pass comes one or two orbits later, give or take ten minutes.
    const auto orbits = static_cast<std::int64_t>(1 + st.random.Below(2));
    const auto jitter = static_cast<std::int64_t>(st.random.Below(1200)) - 600;
    const std::int64_t gapMs = (orbits * static_cast<std::int64_t>(kOrbitSeconds) + jitter) * 1000;
    st.nowMs += gapMs;
    st.Advance(gapMs, false);
  }
  st.started = true;
  std::vector<SimFrame> frames;
  frames.reserve(static_cast<std::size_t>(frameCount > 0 ? frameCount : 0));
  for (int i = 0; i < frameCount; ++i) {
    if (i > 0) {
      const auto stepMs = static_cast<std::int64_t>(2000 + st.random.Below(1001));
      st.nowMs += stepMs;
      st.Advance(stepMs, true);
    }
    const bool transmitting = st.random.Chance(0.3);
    frames.push_back({st.nowMs, st.Values(transmitting)});
  }
  return frames;
}

}  // namespace kestul::framegen
