// Credentials of the dashboard servers. They come from the environment or from a file, never
// from the command line (where every user of the machine could read them in the process
// list), and nothing in the program prints or logs them.
//
// Environment: <PREFIX>_USER, <PREFIX>_PASSWORD, <PREFIX>_TOKEN, for example KESTUL_INFLUX_TOKEN
// or KESTUL_MQTT_PASSWORD. File: lines NAME=value with the same names; blank lines and lines
// beginning with '#' are skipped; the value is the rest of the line as it stands.
#pragma once

#include <string>
#include <string_view>

#include "frame/status.h"

namespace kestul::publish {

inline constexpr std::string_view kInfluxPrefix = "KESTUL_INFLUX";
inline constexpr std::string_view kMqttPrefix = "KESTUL_MQTT";

struct Credentials {
  std::string user;
  std::string password;
  std::string token;  // InfluxDB: sent as "Authorization: Token <token>"
  bool Empty() const { return user.empty() && password.empty() && token.empty(); }
};

Credentials CredentialsFromEnvironment(std::string_view prefix);

// Reads the names of `prefix` from a file into `credentials` (names not in the file keep
// their value). Fails with "<path>: <reason>" when the file cannot be read, or names the line
// that is not NAME=value (never its text, which may hold a secret).
Status ReadCredentialsFile(const std::string& path, std::string_view prefix,
                           Credentials& credentials);

}  // namespace kestul::publish
