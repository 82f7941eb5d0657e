// The shortest number text of the dashboard formats as it was first written: a trial division
// for each count of decimals from 0 to 4, then std::to_chars. The tests hold
// exporting::WriteShortestNumber to it byte for byte, and the benchmarks time the two side by
// side.
#pragma once

namespace kestul::testsupport {

// Same contract as exporting::WriteShortestNumber (kShortestNumberMax bytes of room, `value`
// finite).
char* WriteShortestNumberByTrials(char* out, double value);

}  // namespace kestul::testsupport
