// The one way this program opens a mission archive: a process-wide registry of SQLite
// connections by path. The first connection to a path in a process creates the file (with its
// folders) or checks it (schema version, that it holds a mission archive's tables), migrates an
// older archive and rebuilds outdated summaries; later connections only confirm the version.
// Every connection is configured the same way (WAL, busy timeout, extended result codes).
//
// Nothing else opens an archive file, not even to peek at its first bytes: closing any other
// descriptor of a database file drops every POSIX lock the process holds on it, and another
// program may then take the file for unused and delete its write-ahead log under our writers.
//
// Connections are shared by the stores of one thread (the window's loads, live sessions and
// history window use one); each thread has its own, as SQLite wants a connection used by one
// thread at a time. A forked child never uses its parent's connections.
//
// A file that is refused (not SQLite, another program's database, a newer archive) is never
// changed: everything is checked by reading before the first write or PRAGMA that writes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "frame/status.h"

namespace kestul::archive_detail {

class ArchiveConnection {
 public:
  ArchiveConnection(std::string path, sqlite3* db);
  ~ArchiveConnection();
  ArchiveConnection(const ArchiveConnection&) = delete;
  ArchiveConnection& operator=(const ArchiveConnection&) = delete;

  sqlite3* Handle() const { return m_db; }
  const std::string& Path() const { return m_path; }

  // The busy timeout for the calls that follow: each user of a shared connection sets its own
  // before it reads or writes (cheap when it is already set).
  void UseBusyTimeout(int milliseconds);

  // Transactions committed through this connection (PRAGMA data_version does not count them).
  std::uint64_t Commits() const { return m_commits; }

  // True when the file this connection reads has been deleted or renamed since it was opened:
  // the connection then no longer reads the file at the path.
  bool FileMoved() const;

  // One writer at a time holds a connection's transactions: true when the caller now holds it,
  // false when another writer does (the caller then takes a connection of its own).
  bool TakeWriting();
  void ReleaseWriting() { m_writing = false; }

 private:
  static int CountCommit(void* connection);

  std::string m_path;
  sqlite3* m_db;
  int m_busyTimeoutMs = -1;
  std::uint64_t m_commits = 0;
  bool m_writing = false;
};

// The calling thread's connection to the archive at `path` (made when it has none), or null
// with `status` saying why: "<path>: not an SQLite database", "...: archive version 3 is newer
// than this program's (3); use a newer kestul", "...: not a mission archive (...)", "...:
// locked by another program". A missing file is created with its folders.
std::shared_ptr<ArchiveConnection> ConnectArchive(const std::string& path, int busyTimeoutMs,
                                                  Status& status);

// A connection of its own, shared with nobody: for a second writer on a thread whose shared
// connection already has one.
std::shared_ptr<ArchiveConnection> ConnectArchiveAlone(const std::string& path, int busyTimeoutMs,
                                                       Status& status);

// What an SQLite result code means for the user: "locked by another program" (busy or locked:
// try again later), "not an SQLite database", "damaged (...)", "disk full", or SQLite's words.
std::string DescribeSqliteFailure(sqlite3* db, int code);

// True for the result codes of an archive that is busy or locked by another connection: a
// reader tries again later, they never mean damage.
inline bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace kestul::archive_detail
