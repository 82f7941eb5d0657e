// The archive's connections and the file's schema: see archive_connection.h.
#include "archive/archive_connection.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "archive/archive_store.h"
#include "archive/archive_summaries.h"
#include "archive/sqlite_statement.h"

namespace kestul::archive_detail {
namespace {

namespace fs = std::filesystem;

// Page size of a new archive: the summary rows (about 1.1 KiB) fill 8 KiB pages well.
constexpr int kPageSize = 8192;
// Page cache of a connection, in KiB (SQLite's negative form).
constexpr int kCacheKib = 16384;

// The table of version 3: each frame's submission to the SatNOGS DB. Versions 1 and 2 are
// migrated by adding it (empty: no frame has been offered yet).
constexpr const char* kSubmissionTable = R"sql(
-- A frame offered to the SatNOGS DB (frame = frame.key), one row from its first try on.
-- state: 0 waiting (tried, the server did not take it: tried again later), 1 sent (the server
-- took it: never sent again), 2 refused (the server refused it as bad: never sent again).
-- first_ms, last_ms: UTC milliseconds of the first and the latest try; tries: how many;
-- answer: what the server (or the network) answered the latest try.
CREATE TABLE IF NOT EXISTS submission (frame INTEGER PRIMARY KEY, state INTEGER NOT NULL,
                                       tries INTEGER NOT NULL, first_ms INTEGER NOT NULL,
                                       last_ms INTEGER NOT NULL, answer TEXT NOT NULL);
)sql";

// The schema of version 4 (with kSubmissionTable; the summary tables are archive_summaries.cpp's).
// Version 3 kept no lamps in the summary segments; they are computed when it is migrated.
// Version 2 had no submission table either. Version 1 differed in one thing more: it kept the
// command byte and frame bytes 0..88 only (90 bytes), without the frame's last byte; its
// archives are migrated as they are, their frames kept.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
-- key = time in ms * 1024 + a tie-breaker for different frames of the same millisecond.
-- raw: the frame as received, command byte first (91 bytes for a telemetry frame). A raw of 90
-- bytes was archived by version 1, which dropped the frame's last byte: it is missing.
-- origin: the set of sources and stations that brought the frame (table origin).
CREATE TABLE frame (key INTEGER PRIMARY KEY, raw BLOB NOT NULL, origin INTEGER NOT NULL);
-- A file by its content (kind, size, hash), or one live connection (hash NULL).
-- kind: 0 KISS capture, 1 SatNOGS export, 2 live connection.
-- complete: every frame of the file was archived by one reading of it (0 after a reading cut
-- short or an archiving failure: some of its frames may be missing).
CREATE TABLE source (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, size INTEGER,
                     hash INTEGER, complete INTEGER NOT NULL DEFAULT 0,
                     added_ms INTEGER NOT NULL);
CREATE UNIQUE INDEX source_content ON source (kind, size, hash) WHERE hash IS NOT NULL;
CREATE TABLE source_name (source INTEGER NOT NULL, name TEXT NOT NULL,
                          PRIMARY KEY (source, name)) WITHOUT ROWID;
CREATE TABLE station (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
-- A set of sources and stations, shared by every frame that came through exactly those.
-- members: "s1 s4|t2" (source and station ids, ascending), the set's one spelling.
CREATE TABLE origin (id INTEGER PRIMARY KEY, members TEXT NOT NULL UNIQUE);
CREATE TABLE origin_source (origin INTEGER NOT NULL, source INTEGER NOT NULL,
                            PRIMARY KEY (origin, source)) WITHOUT ROWID;
CREATE TABLE origin_station (origin INTEGER NOT NULL, station INTEGER NOT NULL,
                             PRIMARY KEY (origin, station)) WITHOUT ROWID;
)sql";

// The tables every version of the archive has.
constexpr const char* kTables[] = {"meta",    "frame",  "source",        "source_name",
                                   "station", "origin", "origin_source", "origin_station"};

// What the file holds, read without writing anything.
struct Inspection {
  std::int64_t version = 0;
  bool empty = false;   // no table, index or view at all: a new file to make an archive in
  std::string refusal;  // why it is not an archive of ours; empty when it is one (or empty)
};

int Inspect(sqlite3* db, Inspection& found) {
  found = Inspection{};
  // The first read: a file that is not SQLite says so here (SQLITE_NOTADB).
  int rc = ReadInt(db, "PRAGMA user_version", found.version);
  std::int64_t objects = 0;
  if (rc == SQLITE_OK) rc = ReadInt(db, "SELECT count(*) FROM sqlite_master", objects);
  if (rc != SQLITE_OK) return rc;
  found.empty = objects == 0;
  if (found.version > kArchiveSchemaVersion) {
    found.refusal = "archive version " + std::to_string(found.version) +
                    " is newer than this program's (" + std::to_string(kArchiveSchemaVersion) +
                    "); use a newer kestul";
  } else if (found.version < 0) {
    found.refusal = "not a mission archive (version " + std::to_string(found.version) + ")";
  } else if (found.version == 0) {
    if (!found.empty) found.refusal = "not a mission archive (a database of another program)";
  } else {
    Statement table;
    rc = table.Prepare(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    std::vector<const char*> names(std::begin(kTables), std::end(kTables));
    if (found.version >= 3) names.push_back("submission");
    for (const char* name : names) {
      if (rc != SQLITE_OK) break;
      ResetOnExit reset(table);
      table.BindText(1, name);
      rc = table.Step();
      if (rc != SQLITE_ROW) break;
      rc = SQLITE_OK;
      if (table.Int(0) == 0) {
        found.refusal = std::string("not a mission archive (no table ") + name + ")";
        return SQLITE_OK;
      }
    }
    std::int64_t columns = 0;
    if (rc == SQLITE_OK) {
      rc = ReadInt(db,
                   "SELECT count(*) FROM pragma_table_info('frame') "
                   "WHERE name IN ('key', 'raw', 'origin')",
                   columns);
    }
    if (rc == SQLITE_OK && columns != 3) {
      found.refusal = "not a mission archive (table frame of another layout)";
    }
  }
  return rc;
}

// The text a PRAGMA answers with, such as the journal mode it left the file in.
int ReadText(sqlite3* db, const char* sql, std::string& text) {
  Statement statement;
  int rc = statement.Prepare(db, sql);
  if (rc != SQLITE_OK) return rc;
  rc = statement.Step();
  if (rc == SQLITE_ROW) {
    text = statement.Text(0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int SwitchToWal(sqlite3* db, std::string& refusal) {
  std::string mode;
  const int rc = ReadText(db, "PRAGMA journal_mode=WAL", mode);
  if (rc == SQLITE_OK && mode != "wal") refusal = "cannot use write-ahead logging (" + mode + ")";
  return rc;
}

// Makes the archive's tables in an empty database, unless another program did meanwhile.
int Create(sqlite3* db, bool& madeHere) {
  madeHere = false;
  int rc = ExecSql(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  std::int64_t objects = 0;
  rc = ReadInt(db, "SELECT count(*) FROM sqlite_master", objects);
  if (rc == SQLITE_OK && objects == 0) {
    rc = ExecSql(db, kSchema);
    if (rc == SQLITE_OK) rc = ExecSql(db, kSubmissionTable);
    if (rc == SQLITE_OK) {
      rc = ExecSql(db, ("PRAGMA user_version=" + std::to_string(kArchiveSchemaVersion)).c_str());
    }
    madeHere = rc == SQLITE_OK;
  }
  if (rc == SQLITE_OK) rc = ExecSql(db, "COMMIT");
  if (rc != SQLITE_OK) ExecSql(db, "ROLLBACK");
  return rc;
}

// Brings an archive of an older version to this one, in one transaction under the write lock;
// another program may have done it meanwhile.
int Migrate(sqlite3* db) {
  int rc = ExecSql(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  std::int64_t version = 0;
  rc = ReadInt(db, "PRAGMA user_version", version);
  // Version 1 to 2: the frames stay as they are (a raw of 90 bytes is known as a frame missing
  // its last byte); new frames are kept whole. 2 to 3: the submission table, empty.
  // 3 to 4: the summary segments keep the lamps ever lit and ever dark; they are computed here
  // from the frames, in place. Summaries that are missing or of another version are rebuilt
  // whole after the migration (and get them then).
  // Later versions add their steps here, each from the version before.
  if (rc == SQLITE_OK && version >= 1 && version < 3) rc = ExecSql(db, kSubmissionTable);
  if (rc == SQLITE_OK && version >= 1 && version < 4) {
    bool current = false;
    rc = SummariesCurrent(db, current);
    std::int64_t hasLamps = 0;
    if (rc == SQLITE_OK && current) {
      rc = ReadInt(db, "SELECT count(*) FROM pragma_table_info('summary0') WHERE name = 'lamps_on'",
                   hasLamps);
    }
    if (rc == SQLITE_OK && current && hasLamps == 0) rc = AddSegmentLamps(db);
  }
  if (rc == SQLITE_OK && version >= 1 && version < kArchiveSchemaVersion) {
    rc = ExecSql(db, ("PRAGMA user_version=" + std::to_string(kArchiveSchemaVersion)).c_str());
  }
  if (rc == SQLITE_OK) rc = ExecSql(db, "COMMIT");
  if (rc != SQLITE_OK) ExecSql(db, "ROLLBACK");
  return rc;
}

// The settings of every connection that change nothing in the file.
int Configure(sqlite3* db) {
  int rc = ExecSql(db, "PRAGMA synchronous=NORMAL");
  if (rc == SQLITE_OK) {
    rc = ExecSql(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKib)).c_str());
  }
  return rc;
}

// True when the archive was found current by a connection before: its version and the version
// of its summaries are this program's.
bool StillCurrent(sqlite3* db) {
  Statement statement;
  if (statement.Prepare(db,
                        "SELECT (SELECT user_version FROM pragma_user_version), "
                        "(SELECT value FROM meta WHERE key = 'summary_version')") != SQLITE_OK ||
      statement.Step() != SQLITE_ROW) {
    return false;
  }
  return statement.Int(0) == kArchiveSchemaVersion && statement.Int(1) == kArchiveSummaryVersion;
}

// Opens the file at `path` as an archive: created when there is no file, otherwise checked in
// full (`checkedBefore` false) or only for its version. Null with `status` on failure.
std::unique_ptr<ArchiveConnection> OpenArchiveFile(const std::string& path, int busyTimeoutMs,
                                                   bool checkedBefore, Status& status) {
  auto fail = [&](const std::string& reason) {
    status = Status::Failure(path + ": " + reason);
    return nullptr;
  };
  if (path.empty()) return fail("no archive path");
  std::error_code ec;
  const fs::file_status fileStatus = fs::status(path, ec);
  const bool exists = fs::exists(fileStatus);
  if (exists && !fs::is_regular_file(fileStatus)) return fail("not a file");
  if (!exists) {
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
      fs::create_directories(folder, ec);
      if (ec) return fail("cannot create the folder " + folder.string() + ": " + ec.message());
    }
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE), nullptr);
  auto connection = std::make_unique<ArchiveConnection>(path, db);
  if (rc != SQLITE_OK) return fail(DescribeSqliteFailure(db, rc));
  sqlite3_extended_result_codes(db, 1);
  connection->UseBusyTimeout(busyTimeoutMs);

  if (checkedBefore && StillCurrent(db)) {
    rc = Configure(db);
    if (rc != SQLITE_OK) return fail(DescribeSqliteFailure(db, rc));
    status = Status::Ok();
    return connection;
  }

  // Everything is read and checked before anything is written.
  Inspection found;
  if ((rc = Inspect(db, found)) != SQLITE_OK) return fail(DescribeSqliteFailure(db, rc));
  if (!found.refusal.empty()) return fail(found.refusal);
  std::string refusal;
  if (found.empty) {
    // A new file: the page size goes before anything is written.
    rc = ExecSql(db, ("PRAGMA page_size=" + std::to_string(kPageSize)).c_str());
    if (rc == SQLITE_OK) rc = SwitchToWal(db, refusal);
    bool madeHere = false;
    if (rc == SQLITE_OK && refusal.empty()) rc = Create(db, madeHere);
    // Made by another program at the same moment: checked like any file.
    if (rc == SQLITE_OK && refusal.empty() && !madeHere) {
      rc = Inspect(db, found);
      if (rc == SQLITE_OK) refusal = found.refusal;
    }
  } else {
    rc = SwitchToWal(db, refusal);
    if (rc == SQLITE_OK && refusal.empty() && found.version < kArchiveSchemaVersion) {
      rc = Migrate(db);
    }
  }
  if (rc == SQLITE_OK && refusal.empty()) rc = Configure(db);
  if (rc != SQLITE_OK) return fail(DescribeSqliteFailure(db, rc));
  if (!refusal.empty()) return fail(refusal);

  // Summaries: derived, so rebuilt whenever they are missing or of another version.
  bool current = false;
  rc = SummariesCurrent(db, current);
  if (rc == SQLITE_OK && !current) rc = RebuildAllSummaries(db);
  if (rc != SQLITE_OK) return fail(DescribeSqliteFailure(db, rc));
  status = Status::Ok();
  return connection;
}

// The connections of the process by file.
struct PathEntry {
  std::mutex opening;    // one thread at a time opens (and checks) the file
  bool checked = false;  // a connection found the file a current archive
  std::vector<std::pair<std::thread::id, std::weak_ptr<ArchiveConnection>>> shared;
};

struct Registry {
  explicit Registry(pid_t owner) : pid(owner) {}
  const pid_t pid;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<PathEntry>> paths;
};

// The registry of this process. A forked child makes its own and leaves its parent's alone:
// its connections (and even its locks, held in the parent) are not the child's to use.
Registry& CurrentRegistry() {
  static std::atomic<Registry*> current{new Registry(getpid())};
  Registry* registry = current.load();
  const pid_t pid = getpid();
  if (registry->pid != pid) {
    auto* fresh = new Registry(pid);
    if (current.compare_exchange_strong(registry, fresh)) {
      registry = fresh;
    } else {
      delete fresh;
    }
  }
  return *registry;
}

// One spelling per file: "archive.sqlite" and "./archive.sqlite" are the same.
std::string KeyOf(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : canonical.string();
}

std::shared_ptr<ArchiveConnection> Connect(const std::string& path, int busyTimeoutMs,
                                           Status& status, bool alone) {
  if (path.empty()) {
    status = Status::Failure(": no archive path");
    return nullptr;
  }
  Registry& registry = CurrentRegistry();
  const std::thread::id thread = std::this_thread::get_id();
  std::shared_ptr<PathEntry> entry;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<PathEntry>& slot = registry.paths[KeyOf(path)];
    if (!slot) slot = std::make_shared<PathEntry>();
    entry = slot;
    std::shared_ptr<ArchiveConnection> found;
    for (auto it = entry->shared.begin(); it != entry->shared.end();) {
      std::shared_ptr<ArchiveConnection> connection = it->second.lock();
      const bool mine = it->first == thread;
      // A connection whose file went away reads a file that is no longer there: not shared
      // again, and the file now at the path is checked afresh.
      if (!connection || (mine && connection->FileMoved())) {
        if (connection) entry->checked = false;
        it = entry->shared.erase(it);
        continue;
      }
      if (mine && !alone) found = std::move(connection);
      ++it;
    }
    if (found) {
      status = Status::Ok();
      return found;
    }
  }
  std::lock_guard<std::mutex> opening(entry->opening);
  std::shared_ptr<ArchiveConnection> connection =
      OpenArchiveFile(path, busyTimeoutMs, entry->checked, status);
  if (!connection) return nullptr;
  entry->checked = true;
  if (!alone) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    entry->shared.emplace_back(thread, connection);
  }
  return connection;
}

}  // namespace

ArchiveConnection::ArchiveConnection(std::string path, sqlite3* db)
    : m_path(std::move(path)), m_db(db) {
  if (m_db != nullptr) sqlite3_commit_hook(m_db, &ArchiveConnection::CountCommit, this);
}

ArchiveConnection::~ArchiveConnection() {
  // Statements of stores that outlive the connection's last user close it when they go.
  sqlite3_close_v2(m_db);
}

int ArchiveConnection::CountCommit(void* connection) {
  ++static_cast<ArchiveConnection*>(connection)->m_commits;
  return 0;  // the commit goes ahead
}

void ArchiveConnection::UseBusyTimeout(int milliseconds) {
  if (milliseconds == m_busyTimeoutMs) return;
  m_busyTimeoutMs = milliseconds;
  sqlite3_busy_timeout(m_db, milliseconds);
}

bool ArchiveConnection::FileMoved() const {
  int moved = 0;
  return sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

bool ArchiveConnection::TakeWriting() {
  if (m_writing) return false;
  m_writing = true;
  return true;
}

std::shared_ptr<ArchiveConnection> ConnectArchive(const std::string& path, int busyTimeoutMs,
                                                  Status& status) {
  return Connect(path, busyTimeoutMs, status, false);
}

std::shared_ptr<ArchiveConnection> ConnectArchiveAlone(const std::string& path, int busyTimeoutMs,
                                                       Status& status) {
  return Connect(path, busyTimeoutMs, status, true);
}

std::string DescribeSqliteFailure(sqlite3* db, int code) {
  const int primary = code & 0xFF;
  if (IsBusy(code)) return "locked by another program";
  if (primary == SQLITE_NOTADB) return "not an SQLite database";
  if (primary == SQLITE_CORRUPT) return "damaged (" + std::string(sqlite3_errmsg(db)) + ")";
  if (primary == SQLITE_FULL) return "disk full";
  // The connection's message only when it belongs to this failure.
  if (db && sqlite3_extended_errcode(db) == code) return sqlite3_errmsg(db);
  return sqlite3_errstr(code) + std::string(" (") + std::to_string(code) + ")";
}

}  // namespace kestul::archive_detail
