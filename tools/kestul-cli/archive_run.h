// kestul-cli's use of the mission archive: the import beside the other outputs of a batch or a
// live run, a range of it read as if from a file, and its description.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"
#include "load/load_observer.h"
#include "load/load_target.h"
#include "load/record.h"
#include "options.h"

namespace kestul::cli {

// The archive of --archive [PATH]: the path given, else the default archive.
std::string ArchivePathOf(const Options& options);

// The import of a run. An archive that cannot be opened is told at once; the run goes on
// without it and its frames are told as not archived at the end.
class ArchiveImport {
 public:
  ArchiveImport(const std::string& path, std::FILE* err);
  // The destination of the frames besides the run's own, or null when the archive is not open.
  RecordSink* Destination() { return m_writer.get(); }
  // Commits, tells the counts and any failure. `telemetryFrames`: what the run read, all of
  // which went unarchived when the archive could not be opened. Returns 1 when frames were
  // not archived, else 0.
  int Finish(std::int64_t telemetryFrames);

 private:
  std::FILE* m_err;
  std::unique_ptr<ArchiveStore> m_store;
  std::unique_ptr<ArchiveWriter> m_writer;
};

// Opens an existing archive to read it; null after telling why it cannot be read.
std::unique_ptr<ArchiveStore> OpenArchiveToRead(const std::string& path, std::FILE* err);

// The archive's frames of --from/--to, oldest first, each through the load's telemetry step
// with its time as label, as a file's frames go. `failure` tells a read that broke off.
LoadCounts ReadArchiveRange(ArchiveStore& store, const Options& options, const LoadTarget& target,
                            Status& failure);

// --archive PATH --info. Returns the exit code.
int PrintArchiveInfo(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kestul::cli
