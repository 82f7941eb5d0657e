// Loading files: the readers' sink that hands each telemetry frame to the load's record stage,
// and the observer's and the sink's steps around each file.
#include "load/file_loads.h"

#include <filesystem>
#include <system_error>

#include "intake/input_copy.h"
#include "intake/kiss_reader.h"
#include "intake/reader_choice.h"
#include "intake/satnogs_reader.h"

namespace kestul {
namespace {

// Bridges a reader to one file's record stage and counts. The frame argument goes unused, and the
// stage is handed only the reception.
class LoadSink : public ReaderSink {
 public:
  LoadSink(const LoadTarget& target, RecordStage& stage, LoadObserver& observer, LoadCounts& counts)
      : m_target(target), m_stage(stage), m_observer(observer), m_counts(counts) {}
  void OnLogText(std::string_view text) override {
    if (m_target.log != nullptr) AppendLogText(*m_target.log, text);
  }
  bool OnTelemetryFrame(const FrameBuffer& /*frame*/, const Reception& reception) override {
    return m_stage.Store(reception, m_counts);
  }
  void OnProgress(std::int64_t k) override { m_observer.OnProgress(k); }
  bool StopRequested() const override { return m_observer.StopRequested(); }

 private:
  // All members are references to locals of Load, so the sink lives only for the read it serves.
  const LoadTarget& m_target;
  RecordStage& m_stage;
  LoadObserver& m_observer;
  LoadCounts& m_counts;
};

// Whether `path` is the target's archive (the same file under any name); asks the file system
// only, opens nothing.
bool IsTheArchive(const std::string& path, const LoadTarget& target) {
  // Without an archive path, no file is taken for the archive.
  if (target.archivePath == nullptr || target.archivePath->empty()) return false;
  std::error_code error;
  // The error_code overload reports a missing file or a failed query as an error rather than
  // throwing; either case counts as not the archive.
  return std::filesystem::equivalent(path, *target.archivePath, error) && !error;
}

template <typename Read>
LoadCounts Load(const std::string& path, SourceKind kind, const LoadTarget& target,
                LoadObserver& observer, Read read) {
  LoadCounts counts;
  // A stop asked for before the file begins skips the observer's steps and the stage entirely.
  if (observer.StopRequested()) {
    counts.stopped = true;
    return counts;
  }
  // The archive is refused before OnFileStart, so the observer and the stage never see it.
  if (IsTheArchive(path, target)) {
    ++counts.unreadableFiles;
    counts.problems.push_back({path, Status::Failure("it is the mission archive itself")});
    return counts;
  }
  observer.OnFileStart();
  // Each file gets its own stage: Start before the read, Done after it, then the observer's
  // end-of-file step.
  RecordStage stage(target);
  stage.Start(SourceInfo{kind, path});
  LoadSink sink(target, stage, observer, counts);
  const ReadOutcome outcome = read(target.frame, sink);
  counts.frames = outcome.frames;
  counts.framesTooLong = outcome.framesTooLong;
  counts.linesTooLong = outcome.linesTooLong;
  counts.linesUnreadable = outcome.linesUnreadable;
  counts.headingsSetAside = outcome.headingsSetAside;
  counts.stopped = outcome.stopped;
  // A failed status counts the file as unreadable with its reason. Only reads that end without
  // error and without a stop count as files.
  if (!outcome.status) {
    ++counts.unreadableFiles;
    counts.problems.push_back({path, outcome.status});
  } else if (!outcome.stopped) {
    ++counts.files;
  }
  SourceEnd end;
  // A source is complete only when read to its end; its content is known only when complete and
  // the reader knew it.
  end.complete = outcome.status && !outcome.stopped;
  end.contentKnown = end.complete && outcome.contentKnown;
  end.contentHash = outcome.contentHash;
  end.contentSize = outcome.contentSize;
  stage.Done(end);
  observer.OnFileDone();
  return counts;
}

}  // namespace

LoadCounts LoadKissFile(const std::string& path, const LoadTarget& target, LoadObserver& observer) {
  return Load(
      path, SourceKind::kKissFile, target, observer,
      [&](FrameBuffer& frame, ReaderSink& sink) { return FeedKissFile(path, frame, sink); });
}

LoadCounts LoadSatnogsFile(const std::string& path, const LoadTarget& target,
                           LoadObserver& observer) {
  return Load(
      path, SourceKind::kSatnogsFile, target, observer,
      [&](FrameBuffer& frame, ReaderSink& sink) { return FeedSatnogsFile(path, frame, sink); });
}

LoadCounts LoadFileOfItsKind(const std::string& path, const LoadTarget& target,
                             LoadObserver& observer) {
  // The archive is refused before anything looks into it.
  if (IsTheArchive(path, target)) return LoadKissFile(path, target, observer);
  if (!InputCopy::Needed(path)) {
    return ChooseReader(path) == InputKind::kKiss ? LoadKissFile(path, target, observer)
                                                  : LoadSatnogsFile(path, target, observer);
  }
  InputCopy copy;
  // The copy reports progress 0 and goes on only while no stop is asked for.
  const Status made = copy.Make(path, [&observer] {
    observer.OnProgress(0);
    return !observer.StopRequested();
  });
  // A stopped copy returns only the stop: no file start and no problem counted.
  if (copy.Stopped()) {
    LoadCounts counts;
    counts.stopped = true;
    return counts;
  }
  // When the copy failed, the kind falls to SatNOGS, but the reader below only returns the
  // failure.
  const bool kiss = made && ChooseReader(path, copy.Path()) == InputKind::kKiss;
  return Load(path, kiss ? SourceKind::kKissFile : SourceKind::kSatnogsFile, target, observer,
              [&](FrameBuffer& frame, ReaderSink& sink) {
                // Passing the failure through Load counts it as an unreadable file, with the
                // copy's reason, and runs the observer's steps.
                if (!made) {
                  ReadOutcome outcome;
                  outcome.status = made;
                  return outcome;
                }
                return kiss ? FeedKissFile(copy.Path(), frame, sink)
                            : FeedSatnogsFile(copy.Path(), frame, sink);
              });
}

}  // namespace kestul
