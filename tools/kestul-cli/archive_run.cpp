// The mission archive in kestul-cli: opening it, the import's closing lines, reading a range and
// describing it.
#include "archive_run.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace kestul::cli {
namespace {

std::string TimeText(std::int64_t millis) {
  if (millis == kNoUtcTime) return "-";
  // Whole seconds rounded down, so that a time before 1970 keeps its own second.
  const std::int64_t seconds = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
  return UtcLabelFromSeconds(seconds) + " UTC";
}

}  // namespace

std::string ArchivePathOf(const Options& options) {
  return options.archivePath.empty() ? DefaultArchivePath() : options.archivePath;
}

// A failed open leaves m_store and m_writer null, so Destination() gives null and Finish later
// reports the frames as unarchived.
ArchiveImport::ArchiveImport(const std::string& path, std::FILE* err) : m_err(err) {
  Status status = Status::Ok();
  if (path.empty()) {
    status = Status::Failure("no archive path: neither XDG_DATA_HOME nor HOME is set");
  } else {
    m_store = ArchiveStore::Open(path, status);
  }
  if (m_store) {
    m_writer = std::make_unique<ArchiveWriter>(*m_store);
  } else {
    std::fprintf(m_err, "%s: cannot archive: %s\n", kProgram, status.Reason().c_str());
  }
}

// Without a writer, the result is 1 only when the run read telemetry frames; an empty run still
// exits 0.
int ArchiveImport::Finish(std::int64_t telemetryFrames) {
  if (!m_writer) {
    std::fprintf(m_err, "%s: frames not archived: %lld\n", kProgram,
                 static_cast<long long>(telemetryFrames));
    return telemetryFrames > 0 ? 1 : 0;
  }
  // The flush's own result is dropped because LastFailure() holds the same failure, which is
  // checked next.
  static_cast<void>(m_writer->Flush());  // a failure is LastFailure(), told below
  if (!m_writer->LastFailure()) {
    std::fprintf(m_err, "%s: cannot archive: %s\n", kProgram,
                 m_writer->LastFailure().Reason().c_str());
  }
  const ArchiveImportCounts& counts = m_writer->Counts();
  std::fprintf(m_err, "%s: %s\n", kProgram, FormatArchiveCounts(counts).c_str());
  // A write failure alone gives 1, even when the counts show no unarchived frames.
  return counts.framesNotArchived > 0 || !m_writer->LastFailure() ? 1 : 0;
}

std::unique_ptr<ArchiveStore> OpenArchiveToRead(const std::string& path, std::FILE* err) {
  std::error_code error;
  // The error_code form keeps the check from throwing; a check that fails is treated as a missing
  // file.
  if (path.empty() || !std::filesystem::exists(path, error)) {
    std::fprintf(err, "%s: cannot read the archive %s: no such file\n", kProgram,
                 path.empty() ? "(no XDG_DATA_HOME or HOME)" : path.c_str());
    return nullptr;
  }
  Status status = Status::Ok();
  std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(path, status);
  if (!store)
    std::fprintf(err, "%s: cannot read the archive %s\n", kProgram, status.Reason().c_str());
  return store;
}

LoadCounts ReadArchiveRange(ArchiveStore& store, const Options& options, const LoadTarget& target,
                            Status& failure) {
  const std::int64_t from = options.fromMillis.value_or(kArchiveFirstMillis);
  // The default end is one past kArchiveLastMillis, so a frame at the last archived time still
  // falls inside the range.
  const std::int64_t to = options.endMillis.value_or(kArchiveLastMillis + 1);
  LoadCounts counts;
  // Each record names the kind of source that brought its frame and the station that heard it.
  RecordStage stage(target);
  // The run's source is named by the store's path; each record below carries the source kind saved
  // with its own frame.
  stage.Start(SourceInfo{SourceKind::kKissFile, store.Path()});
  failure = store.ForEachFrame(from, to, [&](const ArchivedFrame& frame) {
    LoadArchivedFrame(frame, target.frame);
    ++counts.frames;
    Reception reception;
    reception.utcMillis = frame.utcMillis;
    reception.station = frame.station;
    stage.Store(reception, frame.sourceKind, counts);
    // Returning true for every frame means only a read failure, never this callback, stops the
    // walk.
    return true;
  });
  SourceEnd end;
  // The stage hears the load as complete only when ForEachFrame returned Ok.
  end.complete = failure.IsOk();
  stage.Done(end);
  return counts;
}

int PrintArchiveInfo(const Options& options, std::FILE* out, std::FILE* err) {
  const std::unique_ptr<ArchiveStore> store = OpenArchiveToRead(ArchivePathOf(options), err);
  if (!store) return 1;
  ArchiveInfo info;
  const Status status = store->Info(info);
  if (!status) {
    std::fprintf(err, "%s: cannot read the archive %s\n", kProgram, status.Reason().c_str());
    return 1;
  }
  std::fprintf(out,
               "archive: %s\nframes: %lld\nfirst: %s\nlast: %s\nsources: %lld\nstations: %lld\n"
               "size: %llu bytes\n",
               store->Path().c_str(), static_cast<long long>(info.frames),
               TimeText(info.firstMillis).c_str(), TimeText(info.lastMillis).c_str(),
               static_cast<long long>(info.sources), static_cast<long long>(info.stations),
               static_cast<unsigned long long>(info.fileBytes));
  // Output may still be buffered, so a write error only shows after fflush; either that or the
  // stream's error flag gives exit code 1.
  return std::fflush(out) == 0 && std::ferror(out) == 0 ? 0 : 1;
}

}  // namespace kestul::cli
