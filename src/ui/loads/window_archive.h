// The window's mission archive: whether its loads and live frames go into it and where (conf.ini
// ARCHIVE and ARCHIVE_PATH), the archiving of each load or live session on a worker thread of
// its own (archive/archive_queue.h), and what the status line says of it.
//
// The window's thread only copies each frame into the session's queue; the worker writes and
// commits, and tells its progress by queued signals. A session ends with Finish(); the window
// is told when every session it started has committed (Idle), which a close waits for.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_queue.h"

// The worker's progress travels to the window's thread in a queued signal.
Q_DECLARE_METATYPE(kestul::ArchiveProgress)

namespace kestul::ui {

// One load's or live session's archiving, on its worker thread.
class ArchiveWork : public QObject {
  Q_OBJECT
 public:
  explicit ArchiveWork(std::unique_ptr<ArchiveQueue> queue);
  // Finishes and waits for the worker (its commit).
  ~ArchiveWork() override;

  // The session's sink of records, on the window's thread.
  RecordSink& Sink() { return *m_queue; }
  ArchiveQueue& Queue() { return *m_queue; }
  // No more records: the worker archives the rest, commits and then tells Finished.
  void Finish() { m_queue->Finish(); }
  bool IsFinished() const { return m_progress.finished; }
  // The progress as last heard on the window's thread.
  const ArchiveProgress& Progress() const { return m_progress; }
  // Frames handed over and not yet taken by the writer.
  std::int64_t FramesWaiting() const;

  // "archived: N new" (with the frames not archived and why), or "archiving: k of n frames"
  // while the worker is still at it.
  QString ProgressText() const;
  // The failure of the writer, or empty.
  QString FailureText() const;

 signals:
  // The progress has changed (on the window's thread).
  void ProgressChanged();
  // Everything handed over is committed; the worker has ended.
  void Finished();
  // From the worker's thread; queued to the window's.
  void ProgressFromWorker(const kestul::ArchiveProgress& progress);

 private:
  void OnProgress(const ArchiveProgress& progress);

  std::unique_ptr<ArchiveQueue> m_queue;
  ArchiveProgress m_progress;
};

// The archive of one load or live session. Without work (archiving off, or the archive could
// not be opened) the session archives nothing.
struct ArchiveSession {
  std::shared_ptr<ArchiveWork> work;
  QString openFailure;  // why the archive could not be opened, when it is to be told
};

class WindowArchive : public QObject {
  Q_OBJECT
 public:
  WindowArchive();
  // Waits for every session's worker.
  ~WindowArchive() override;

  // On or off, and the archive's file (empty: the default archive). On by default.
  void Configure(bool enabled, std::string path);
  bool Enabled() const { return m_enabled; }
  // The file the window archives into (empty when there is none to name).
  std::string Path() const;

  // Opens the archive for a session on a new worker. A failure to open is given to the session
  // to tell only the first time; later sessions try again and stay silent.
  ArchiveSession Start();

  // Whether a session's worker has not committed everything yet.
  bool Busy() const { return !m_running.empty(); }
  // Frames handed over to the workers that they have not taken yet.
  std::int64_t FramesWaiting() const;

  // What the status line adds after a load: "archived: N new" (or its progress while the
  // worker is at it), with the frames not archived and why when a write failed; the open
  // failure once; empty when archiving is off.
  static QString StatusText(const ArchiveSession& session);

 signals:
  // Every session has committed everything handed to it.
  void Idle();

 private:
  bool m_enabled = true;
  std::string m_path;
  bool m_failureTold = false;
  // The sessions whose workers have not finished: a session's owner may let go of it first.
  std::vector<std::shared_ptr<ArchiveWork>> m_running;
};

}  // namespace kestul::ui
