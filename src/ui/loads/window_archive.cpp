// The window's archive: a worker per load or live session, and its words on the status line.
#include "loads/window_archive.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace kestul::ui {

ArchiveWork::ArchiveWork(std::unique_ptr<ArchiveQueue> queue) : m_queue(std::move(queue)) {
  qRegisterMetaType<kestul::ArchiveProgress>();
  // The worker's thread emits; the connection queues it to this object's thread.
  connect(this, &ArchiveWork::ProgressFromWorker, this, &ArchiveWork::OnProgress,
          Qt::QueuedConnection);
  m_queue->SetProgressHook(
      [this](const ArchiveProgress& progress) { emit ProgressFromWorker(progress); });
}

ArchiveWork::~ArchiveWork() {
  // The worker ends after its commit; the queued progress it leaves goes with this object.
  m_queue->Finish();
  m_queue->Wait();
}

void ArchiveWork::OnProgress(const ArchiveProgress& progress) {
  // Signals of one sender arrive in order; the last word of a finished worker stays.
  if (m_progress.finished) return;
  m_progress = progress;
  emit ProgressChanged();
  if (m_progress.finished) emit Finished();
}

std::int64_t ArchiveWork::FramesWaiting() const {
  const ArchiveProgress now = m_queue->Progress();
  return now.framesQueued - now.framesArchived;
}

QString ArchiveWork::FailureText() const {
  if (m_progress.lastFailure) return {};
  return QString::fromStdString(m_progress.lastFailure.Reason());
}

QString ArchiveWork::ProgressText() const {
  if (!m_progress.finished) {
    const ArchiveProgress now = m_queue->Progress();
    return "archiving: " + QString::number(now.framesArchived) + " of " +
           QString::number(now.framesQueued) + " frames";
  }
  const ArchiveImportCounts& counts = m_progress.counts;
  QString text = "archived: " + QString::number(counts.framesNew) + " new";
  if (counts.framesNotArchived > 0 || !m_progress.lastFailure) {
    text += ", " + QString::number(counts.framesNotArchived) + " not archived";
    if (!m_progress.lastFailure) text += " (" + FailureText() + ")";
  }
  return text;
}

WindowArchive::WindowArchive() = default;

WindowArchive::~WindowArchive() {
  // Each worker commits what it was handed; nothing the window took is lost on its way out.
  for (const auto& work : m_running) work->Finish();
  m_running.clear();
}

void WindowArchive::Configure(bool enabled, std::string path) {
  m_enabled = enabled;
  m_path = std::move(path);
  m_failureTold = false;
}

std::string WindowArchive::Path() const { return m_path.empty() ? DefaultArchivePath() : m_path; }

ArchiveSession WindowArchive::Start() {
  ArchiveSession session;
  if (!m_enabled) return session;
  const std::string path = Path();
  Status status = Status::Ok();
  std::unique_ptr<ArchiveQueue> queue;
  if (path.empty()) {
    status = Status::Failure("no archive path: neither XDG_DATA_HOME nor HOME is set");
  } else {
    queue = ArchiveQueue::Start(path, status);
  }
  if (queue) {
    session.work = std::make_shared<ArchiveWork>(std::move(queue));
    m_running.push_back(session.work);
    ArchiveWork* work = session.work.get();
    connect(work, &ArchiveWork::Finished, this, [this, work] {
      // Let go of it after its own signal has been delivered.
      QTimer::singleShot(0, this, [this, work] {
        m_running.erase(std::remove_if(m_running.begin(), m_running.end(),
                                       [work](const auto& w) { return w.get() == work; }),
                        m_running.end());
        if (m_running.empty()) emit Idle();
      });
    });
  } else if (!m_failureTold) {
    m_failureTold = true;
    session.openFailure = QString::fromStdString("not archived: " + status.Reason());
  }
  return session;
}

std::int64_t WindowArchive::FramesWaiting() const {
  std::int64_t waiting = 0;
  for (const auto& work : m_running) waiting += work->FramesWaiting();
  return waiting;
}

QString WindowArchive::StatusText(const ArchiveSession& session) {
  if (!session.work) return session.openFailure;
  return session.work->ProgressText();
}

}  // namespace kestul::ui
