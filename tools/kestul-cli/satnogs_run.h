// kestul-cli and the SatNOGS DB: the station's settings (the command line over conf.ini), the
// token (environment, then the credentials file), sharing the archive's frames (--share) and
// fetching a range of frames into the archive (--fetch-satnogs).
#pragma once

#include <cstdio>
#include <string>

#include "frame/status.h"
#include "options.h"
#include "publish/satnogs_protocol.h"

namespace kestul::cli {

// The settings of a share (`forSharing`: callsign and position needed too) or a fetch: the
// options over conf.ini (beside the program, else the user's), checked. The version sent is
// this program's.
Status SatnogsStationOf(const Options& options, bool forSharing, publish::SatnogsStation& station);

// --share without --kiss-tcp. Returns the exit code: 0 when nothing is left waiting.
int RunShare(const Options& options, std::FILE* out, std::FILE* err);

// --fetch-satnogs. Returns the exit code.
int RunFetch(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kestul::cli
