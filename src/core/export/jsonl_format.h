// JSON Lines (.jsonl): one object per record, UTF-8 without byte-order mark, LF after each:
//
//   {"time":"2024-05-14T06:31:12Z","label":"2024-05-14 06:31:12","source":"kiss","station":"",
//    "battery_volt":8.21,...,"temp_adcs":0,"obc_mode_name":"SAFE","mode_change_name":"CMD",
//    "status":{"iridium_dcd":true,...,"platform_i2c":false}}
//
// - "time" is there only when the record has a UTC reception time (see record_text.h).
// - "label" is the frame's timestamp label, converted from Latin-1; "station" the SatNOGS
//   station (UTF-8 as it stands, else read as Latin-1), empty for other sources.
// - The 47 values carry the channel keys (ChannelKeys()) in channel order: the shortest number
//   text that reads back to the same double, "." whatever the locale; not finite -> null.
// - "obc_mode_name" and "mode_change_name": the mode names of channels 6 and 7, null for a
//   value that has no name.
// - "status": the 26 lamps (bits 0..25 of channel 13) as true/false, keyed by the lamp keys
//   without their "status." prefix (the object's name says it already), in lamp order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/record_table.h"
#include "export/record_text.h"

namespace kestul::exporting {

// The most bytes one record line takes for this origin.
std::size_t JsonLineMaxBytes(const RecordOrigin& origin);

// Writes record lines, remembering the texts of values (NumberTextCache) and the last status
// object, which are copied instead of formatted again. One writer per stream.
class JsonLineWriter {
 public:
  JsonLineWriter();
  // One line (with its LF) into a buffer of at least JsonLineMaxBytes(origin) bytes; returns
  // its end.
  char* Write(char* out, const RecordOrigin& origin, const ChannelValues& values);
  // One line appended to `out`.
  void Append(std::string& out, const RecordOrigin& origin, const ChannelValues& values);

 private:
  NumberTextCache m_numbers;
  std::int64_t m_lastSystemsOn = -1;
  std::string m_statusText;  // ,"status":{...}} of m_lastSystemsOn
};

}  // namespace kestul::exporting
