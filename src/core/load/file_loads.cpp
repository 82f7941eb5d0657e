// Loading files: the readers' sink that logs, decodes or streams each telemetry frame, and
// the observer's steps around each file.
#include "load/file_loads.h"

#include "intake/kiss_reader.h"
#include "intake/satnogs_reader.h"

namespace kestul {
namespace {

class LoadSink : public ReaderSink {
 public:
  LoadSink(LoadTarget& target, LoadObserver& observer, LoadCounts& counts)
      : m_target(target), m_observer(observer), m_counts(counts) {}
  void OnLogText(std::string_view text) override { AppendLogText(m_target.log, text); }
  void OnTelemetryFrame(const FrameBuffer& /*frame*/) override {
    StoreTelemetryFrame(m_target, m_counts);
  }
  bool OnProgress(std::int64_t k) override {
    m_observer.OnProgress(k);
    return m_observer.StopRequested();
  }

 private:
  LoadTarget& m_target;
  LoadObserver& m_observer;
  LoadCounts& m_counts;
};

template <typename Read>
LoadCounts Load(const std::string& path, LoadTarget& target, LoadObserver& observer, Read read) {
  LoadCounts counts;
  if (observer.StopRequested()) {
    counts.stopped = true;
    return counts;
  }
  observer.OnFileStart();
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
  observer.OnFileDone();
  return counts;
}

}  // namespace

LoadCounts LoadKissFile(const std::string& path, LoadTarget& target, LoadObserver& observer) {
  return Load(path, target, observer, [&](FrameBuffer& frame, ReaderSink& sink) {
    return FeedKissFile(path, frame, sink);
  });
}

LoadCounts LoadSatnogsFile(const std::string& path, LoadTarget& target, LoadObserver& observer) {
  return Load(path, target, observer, [&](FrameBuffer& frame, ReaderSink& sink) {
    return FeedSatnogsFile(path, frame, sink);
  });
}

LoadCounts ReadKissFile(const std::string& path, DecoderState& state, LoadObserver& observer) {
  return LoadKissFile(path, state, observer);
}

LoadCounts ReadSatnogsCsv(const std::string& path, DecoderState& state, LoadObserver& observer) {
  return LoadSatnogsFile(path, state, observer);
}

LoadCounts ReadKissBytes(std::string_view contents, LoadTarget& target, LoadObserver& observer) {
  return Load({}, target, observer, [&](FrameBuffer& frame, ReaderSink& sink) {
    return FeedKissBytes(contents, frame, sink);
  });
}

LoadCounts ReadSatnogsText(std::string_view contents, LoadTarget& target, LoadObserver& observer) {
  return Load({}, target, observer, [&](FrameBuffer& frame, ReaderSink& sink) {
    return FeedSatnogsText(contents, frame, sink);
  });
}

}  // namespace kestul
