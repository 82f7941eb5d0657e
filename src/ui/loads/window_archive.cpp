// Opening the window's archive for a load or a live session, and its words on the status line.
#include "loads/window_archive.h"

#include <utility>

namespace kestul::ui {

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
  if (path.empty()) {
    status = Status::Failure("no archive path: neither XDG_DATA_HOME nor HOME is set");
  } else {
    session.store = ArchiveStore::Open(path, status);
  }
  if (session.store) {
    session.writer = std::make_unique<ArchiveWriter>(*session.store);
  } else if (!m_failureTold) {
    m_failureTold = true;
    session.openFailure = QString::fromStdString("not archived: " + status.Reason());
  }
  return session;
}

QString WindowArchive::StatusText(const ArchiveSession& session) {
  if (!session.writer) return session.openFailure;
  const ArchiveImportCounts& counts = session.writer->Counts();
  QString text = "archived: " + QString::number(counts.framesNew) + " new";
  if (counts.framesNotArchived > 0 || !session.writer->LastFailure()) {
    text += ", " + QString::number(counts.framesNotArchived) + " not archived (" +
            QString::fromStdString(session.writer->LastFailure().Reason()) + ")";
  }
  return text;
}

}  // namespace kestul::ui
