// Telemetry frames with chosen field values, for tests and benchmarks. The fields are written
// by the capture generator's own field writer, which its tests check against the decoder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kestul::testsupport {

// A telemetry frame as a reader hands it over: command byte 0 and the 90 frame bytes. Each
// named channel's field holds the given value cut to the field's width; every other bit is 0.
// Channel 46 shares its bits with channel 40: the higher channel is written last.
std::string TelemetryFrame(const std::map<int, std::uint32_t>& fields);

}  // namespace kestul::testsupport
