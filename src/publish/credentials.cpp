// Credentials from the environment or a file.
#include "publish/credentials.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kestul::publish {
namespace {

// Maps a full name such as <prefix>_USER to the field it fills. The name must be longer than the
// prefix plus '_', must begin with the prefix and must have '_' right after it. Another prefix or
// an unknown suffix gives null, which callers ignore.
std::string* Slot(Credentials& credentials, std::string_view prefix, std::string_view name) {
  if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '_') {
    return nullptr;
  }
  const std::string_view what = name.substr(prefix.size() + 1);
  if (what == "USER") return &credentials.user;
  if (what == "PASSWORD") return &credentials.password;
  if (what == "TOKEN") return &credentials.token;
  return nullptr;
}

}  // namespace

Credentials CredentialsFromEnvironment(std::string_view prefix) {
  Credentials credentials;
  for (const char* what : {"USER", "PASSWORD", "TOKEN"}) {
    const std::string name = std::string(prefix) + "_" + what;
    // Slot cannot be null here, because the name is built from the prefix and one of the three
    // suffixes Slot knows. An unset variable leaves its field empty.
    if (const char* value = std::getenv(name.c_str())) *Slot(credentials, prefix, name) = value;
  }
  return credentials;
}

Status ReadCredentialsFile(const std::string& path, std::string_view prefix,
                           Credentials& credentials) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Failure(path + ": " + std::strerror(errno));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Drops one trailing carriage return, so a file with CRLF line ends gives the same values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a value may itself hold '='. Names of another prefix or with an
    // unknown suffix are skipped without error.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      // Only the line number is reported.
      return Status::Failure(path + ": line " + std::to_string(number) + " is not NAME=value");
    }
    if (std::string* slot = Slot(credentials, prefix, line.substr(0, equals))) {
      *slot = line.substr(equals + 1);
    }
  }
  return Status::Ok();
}

}  // namespace kestul::publish
