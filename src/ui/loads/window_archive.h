// The window's mission archive: whether its loads and live frames go into it and where (conf.ini
// ARCHIVE and ARCHIVE_PATH), a connection and a writer for each load or live session, and what
// the status line says of it.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"

namespace kestul::ui {

// The archive of one load or live session. Without a writer (archiving off, or the archive
// could not be opened) the session archives nothing.
struct ArchiveSession {
  std::unique_ptr<ArchiveStore> store;
  std::unique_ptr<ArchiveWriter> writer;
  QString openFailure;  // why the archive could not be opened, when it is to be told
};

class WindowArchive {
 public:
  // On or off, and the archive's file (empty: the default archive). On by default.
  void Configure(bool enabled, std::string path);
  bool Enabled() const { return m_enabled; }
  // The file the window archives into (empty when there is none to name).
  std::string Path() const;

  // Opens the archive for a session. A failure to open is given to the session to tell only
  // the first time; later sessions try again and stay silent.
  ArchiveSession Start();

  // What the status line adds after a load: "archived: N new", with the frames not archived
  // and why when a write failed; the open failure once; empty when archiving is off.
  static QString StatusText(const ArchiveSession& session);

 private:
  bool m_enabled = true;
  std::string m_path;
  bool m_failureTold = false;
};

}  // namespace kestul::ui
