// Loading files: the readers' sink that logs each telemetry frame and hands it to the
// destination, and the observer's and the destination's steps around each file.
#include "load/file_loads.h"

#include "intake/input_copy.h"
#include "intake/kiss_reader.h"
#include "intake/reader_choice.h"
#include "intake/satnogs_reader.h"

namespace kestul {
namespace {

class LoadSink : public ReaderSink {
 public:
  LoadSink(const LoadTarget& target, LoadObserver& observer, LoadCounts& counts)
      : m_target(target), m_observer(observer), m_counts(counts) {}
  void OnLogText(std::string_view text) override {
    if (m_target.log != nullptr) AppendLogText(*m_target.log, text);
  }
  bool OnTelemetryFrame(const FrameBuffer& /*frame*/, const Reception& reception) override {
    return StoreTelemetryFrame(m_target, reception, m_counts);
  }
  void OnProgress(std::int64_t k) override { m_observer.OnProgress(k); }
  bool StopRequested() const override { return m_observer.StopRequested(); }

 private:
  const LoadTarget& m_target;
  LoadObserver& m_observer;
  LoadCounts& m_counts;
};

template <typename Read>
LoadCounts Load(const std::string& path, SourceKind kind, const LoadTarget& target,
                LoadObserver& observer, Read read) {
  LoadCounts counts;
  if (observer.StopRequested()) {
    counts.stopped = true;
    return counts;
  }
  observer.OnFileStart();
  target.destination.OnSourceStart(SourceInfo{kind, path});
  LoadSink sink(target, observer, counts);
  const ReadOutcome outcome = read(target.frame, sink);
  counts.frames = outcome.frames;
  counts.framesTooLong = outcome.framesTooLong;
  counts.linesTooLong = outcome.linesTooLong;
  counts.linesUnreadable = outcome.linesUnreadable;
  counts.headingsSetAside = outcome.headingsSetAside;
  counts.stopped = outcome.stopped;
  if (!outcome.status) {
    ++counts.unreadableFiles;
    counts.problems.push_back({path, outcome.status});
  } else if (!outcome.stopped) {
    ++counts.files;
  }
  target.destination.OnSourceDone(outcome.status && !outcome.stopped);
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
  if (!InputCopy::Needed(path)) {
    return ChooseReader(path) == InputKind::kKiss ? LoadKissFile(path, target, observer)
                                                  : LoadSatnogsFile(path, target, observer);
  }
  InputCopy copy;
  const Status made = copy.Make(path, [&observer] {
    observer.OnProgress(0);
    return !observer.StopRequested();
  });
  if (copy.Stopped()) {
    LoadCounts counts;
    counts.stopped = true;
    return counts;
  }
  const bool kiss = made && ChooseReader(path, copy.Path()) == InputKind::kKiss;
  return Load(path, kiss ? SourceKind::kKissFile : SourceKind::kSatnogsFile, target, observer,
              [&](FrameBuffer& frame, ReaderSink& sink) {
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
