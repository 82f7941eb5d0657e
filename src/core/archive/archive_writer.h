// The archive as a load's destination: every telemetry frame with a UTC time goes into the
// mission archive once, however many files, stations or connections bring it.
//
//   ArchiveWriter writer(*store);
//   RecordFanOut out({&table, &writer});     // or the writer alone
//   ... the load calls OnSourceStart, OnRecord, OnSourceDone ...
//   FormatArchiveCounts(writer.Counts())     // "frames new: N, already in the archive: M, ..."
//   if (!writer.LastFailure()) tell writer.LastFailure().Reason()
//
// Frames go in in transactions committed at least once a second (a live frame at once, and
// Flush() commits on demand) and at the end of each source, so that a crash loses at most the
// last second. A file read before in full (same kind, size and content hash) adds nothing and
// is only counted. The writer never throws and never stops a load: when the archive is locked
// by another writer past the busy timeout, or a write fails (disk full, I/O error), the open
// transaction is rolled back, the failure is kept with its reason, and the rest of that source
// is counted as not archived; the next source tries again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_store.h"
#include "load/record.h"

namespace kestul {

struct ArchiveImportCounts {
  std::int64_t framesNew = 0;
  std::int64_t framesAlready = 0;         // already in the archive
  std::int64_t framesWithoutUtcTime = 0;  // a label that is not a UTC time: not stored
  std::int64_t framesNotArchived = 0;     // lost to a failure (locked, disk full, I/O error)

  ArchiveImportCounts& operator+=(const ArchiveImportCounts& other);
};

// "frames new: N, already in the archive: M, without a UTC time: K", and ", not archived: F"
// when F > 0.
std::string FormatArchiveCounts(const ArchiveImportCounts& counts);

struct ArchiveWriterOptions {
  // The longest a transaction stays open while frames keep coming.
  std::chrono::milliseconds commitInterval{1000};
  // A live frame committed as it arrives; false: live frames are committed like a file's, by
  // the interval and by Flush() (an archiving thread flushes when its queue runs dry).
  bool commitEachLiveFrame = true;
};

class ArchiveWriter : public RecordSink {
 public:
  explicit ArchiveWriter(ArchiveStore& store, const ArchiveWriterOptions& options = {});
  // Commits what is still open.
  ~ArchiveWriter() override;
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void OnSourceStart(const SourceInfo& source) override;
  // Always true: archiving never decides whether the load stored a record.
  bool OnRecord(const Record& record) override;
  // The source's content, when the reader knew it, names the source: a source archived before
  // with the same content takes this one's frames and names.
  void OnSourceDone(const SourceEnd& end) override;

  // Commits the open transaction now (a live load calls it from a timer). Ok or the failure.
  Status Flush();

  // Totals since the writer was made, and those of the current (or last) source.
  const ArchiveImportCounts& Counts() const { return m_total; }
  const ArchiveImportCounts& SourceCounts() const { return m_source; }
  // Ok, or the last failure: "<archive path>: locked by another program", "...: disk full".
  const Status& LastFailure() const { return m_lastFailure; }

 private:
  void CommitOpen();
  void Abandon(int code);
  int KnowSourceByContent(const SourceEnd& end, bool whole);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  ArchiveImportCounts m_total;
  ArchiveImportCounts m_source;
  Status m_lastFailure = Status::Ok();
};

}  // namespace kestul
