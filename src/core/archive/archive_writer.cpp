// The archive's load destination: see archive_writer.h.
#include "archive/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_connection.h"
#include "archive/archive_summaries.h"
#include "archive/sqlite_statement.h"

namespace kestul {

using archive_detail::FirstKeyOf;
using archive_detail::kKeysPerMilli;
using archive_detail::ResetOnExit;
using archive_detail::Statement;
using archive_detail::SummaryBuilder;

namespace {

using Clock = std::chrono::steady_clock;

// Frames between two looks at the clock while a file streams in.
constexpr std::int64_t kClockEveryFrames = 64;
// New frames in one transaction at most, so that the keys kept for the summaries stay small.
constexpr std::size_t kMostNewPerTransaction = std::size_t{1} << 18;
// Origins remembered; past that the memory starts afresh.
constexpr std::size_t kMostCachedOrigins = 1 << 16;
constexpr std::size_t kMostCachedStations = 1 << 12;

struct OriginStep {
  std::int64_t origin, source, station;
  bool operator==(const OriginStep& o) const {
    return origin == o.origin && source == o.source && station == o.station;
  }
};
struct OriginStepHash {
  std::size_t operator()(const OriginStep& s) const {
    std::uint64_t h = static_cast<std::uint64_t>(s.origin) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(s.source) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<std::uint64_t>(s.station) * 0x165667B19E3779F9ull + (h >> 31);
    return static_cast<std::size_t>(h);
  }
};

// "s1 s4|t2": the members of an origin in their one spelling.
std::string Spell(const std::vector<std::int64_t>& sources,
                  const std::vector<std::int64_t>& stations) {
  std::string text;
  for (std::int64_t s : sources) text += (text.empty() ? "s" : " s") + std::to_string(s);
  text += '|';
  for (std::size_t i = 0; i < stations.size(); ++i) {
    text += (i == 0 ? "t" : " t") + std::to_string(stations[i]);
  }
  return text;
}

void ParseMembers(const std::string& text, std::vector<std::int64_t>& sources,
                  std::vector<std::int64_t>& stations) {
  sources.clear();
  stations.clear();
  std::vector<std::int64_t>* into = &sources;
  std::int64_t value = -1;
  for (char c : text + ' ') {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      continue;
    }
    if (value >= 0) into->push_back(value);
    value = -1;
    if (c == '|') into = &stations;
  }
}

void AddMember(std::vector<std::int64_t>& set, std::int64_t id) {
  const auto at = std::lower_bound(set.begin(), set.end(), id);
  if (at == set.end() || *at != id) set.insert(at, id);
}

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ArchiveImportCounts& ArchiveImportCounts::operator+=(const ArchiveImportCounts& other) {
  framesNew += other.framesNew;
  framesAlready += other.framesAlready;
  framesWithoutUtcTime += other.framesWithoutUtcTime;
  framesNotArchived += other.framesNotArchived;
  return *this;
}

std::string FormatArchiveCounts(const ArchiveImportCounts& counts) {
  std::string text = "frames new: " + std::to_string(counts.framesNew) +
                     ", already in the archive: " + std::to_string(counts.framesAlready) +
                     ", without a UTC time: " + std::to_string(counts.framesWithoutUtcTime);
  if (counts.framesNotArchived > 0) {
    text += ", not archived: " + std::to_string(counts.framesNotArchived);
  }
  return text;
}

struct ArchiveWriter::Impl {
  ArchiveStore& store;
  // The store's connection, or one of the writer's own when another writer holds that one.
  std::shared_ptr<archive_detail::ArchiveConnection> connection;
  bool sharesStoreConnection = false;
  Status connectFailure = Status::Ok();
  sqlite3* db = nullptr;
  ArchiveWriterOptions options;
  bool prepared = false;
  Statement siblings, insertFrame, updateOrigin;
  Statement findStation, insertStation;
  Statement originMembers, findOrigin, insertOrigin, insertOriginSource, insertOriginStation;
  Statement findSource, insertSource, insertSourceName, markComplete, setContent;
  SummaryBuilder summaries;

  // The current source.
  SourceInfo source;
  std::int64_t sourceId = 0;                // 0 until resolved in a transaction
  std::int64_t firstKey = 0, lastKey = -1;  // the keys of the source's frames lie in between
  bool failed = false;                      // a failure ended archiving for this source
  bool lost = false;  // a frame could not be archived (no key left in its millisecond)

  // The open transaction.
  bool inTransaction = false;
  Clock::time_point began;
  ArchiveImportCounts batch;
  std::vector<std::int64_t> touched;
  std::int64_t sinceClock = 0;

  std::unordered_map<OriginStep, std::int64_t, OriginStepHash> origins;
  std::unordered_map<std::string, std::int64_t> stations;
  std::vector<std::int64_t> memberSources, memberStations;

  Impl(ArchiveStore& s, const ArchiveWriterOptions& o) : store(s), options(o) {
    sharesStoreConnection = s.Connection()->TakeWriting();
    if (sharesStoreConnection) {
      connection = s.Connection();
    } else {
      // Transactions are a connection's: two writers on one would commit or roll back each
      // other's frames.
      connection =
          archive_detail::ConnectArchiveAlone(s.Path(), s.Options().busyTimeoutMs, connectFailure);
    }
    if (connection) db = connection->Handle();
  }
  ~Impl() {
    if (sharesStoreConnection) store.Connection()->ReleaseWriting();
  }

  // "<archive path>: <reason>" of a failed call.
  Status Failure(int code) const {
    if (!connection) return connectFailure;
    return Status::Failure(store.Path() + ": " + archive_detail::DescribeSqliteFailure(db, code));
  }

  // Begins a transaction that writes, waiting for other writers up to the store's busy
  // timeout (a connection shared with a reader may have been left with the reader's).
  int Begin() {
    if (!connection) return SQLITE_CANTOPEN;
    connection->UseBusyTimeout(store.Options().busyTimeoutMs);
    return sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }

  int Prepare() {
    if (!connection) return SQLITE_CANTOPEN;
    struct {
      Statement* statement;
      const char* sql;
    } const all[] = {
        {&siblings, "SELECT key, raw, origin FROM frame WHERE key BETWEEN ?1 AND ?2"},
        {&insertFrame, "INSERT INTO frame (key, raw, origin) VALUES (?1, ?2, ?3)"},
        {&updateOrigin, "UPDATE frame SET origin = ?2 WHERE key = ?1"},
        {&findStation, "SELECT id FROM station WHERE name = ?1"},
        {&insertStation, "INSERT INTO station (name) VALUES (?1)"},
        {&originMembers, "SELECT members FROM origin WHERE id = ?1"},
        {&findOrigin, "SELECT id FROM origin WHERE members = ?1"},
        {&insertOrigin, "INSERT INTO origin (members) VALUES (?1)"},
        {&insertOriginSource,
         "INSERT OR IGNORE INTO origin_source (origin, source) VALUES (?1, ?2)"},
        {&insertOriginStation,
         "INSERT OR IGNORE INTO origin_station (origin, station) VALUES (?1, ?2)"},
        {&findSource,
         "SELECT id, complete FROM source WHERE kind = ?1 AND size = ?2 AND hash = ?3"},
        {&insertSource,
         "INSERT INTO source (kind, size, hash, complete, added_ms) VALUES (?1, NULL, NULL, 0, "
         "?2)"},
        {&insertSourceName, "INSERT OR IGNORE INTO source_name (source, name) VALUES (?1, ?2)"},
        {&markComplete, "UPDATE source SET complete = 1 WHERE id = ?1"},
        {&setContent, "UPDATE source SET size = ?2, hash = ?3 WHERE id = ?1"},
    };
    for (const auto& s : all) {
      const int rc = s.statement->Prepare(db, s.sql);
      if (rc != SQLITE_OK) return rc;
    }
    const int rc = summaries.Prepare(db);
    if (rc == SQLITE_OK) prepared = true;
    return rc;
  }

  static int Done(Statement& statement) {
    ResetOnExit reset(statement);
    const int rc = statement.Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // The id in `found` after a lookup, or 0 when there is none. An SQLite result code.
  static int Lookup(Statement& statement, std::int64_t& found) {
    ResetOnExit reset(statement);
    const int rc = statement.Step();
    found = rc == SQLITE_ROW ? statement.Int(0) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // The source's row, made with its first frame; its content is known only at its end.
  int ResolveSource() {
    insertSource.Bind(1, static_cast<int>(source.kind));
    insertSource.Bind(2, NowMillis());
    int rc = Done(insertSource);
    if (rc != SQLITE_OK) return rc;
    sourceId = sqlite3_last_insert_rowid(db);
    insertSourceName.Bind(1, sourceId);
    insertSourceName.BindText(2, source.name);
    return Done(insertSourceName);
  }

  // Folds the current source into `known`, a source of the same content archived before: its
  // names go to `known`, and every origin that holds it holds `known` instead. Only frames of
  // this source's key range can have such an origin.
  int FoldInto(std::int64_t known) {
    const std::int64_t current = sourceId;
    std::vector<std::pair<std::int64_t, std::string>> holding;
    {
      Statement find;
      int rc = find.Prepare(db,
                            "SELECT o.id, o.members FROM origin_source s JOIN origin o ON o.id = "
                            "s.origin WHERE s.source = ?1");
      if (rc != SQLITE_OK) return rc;
      find.Bind(1, current);
      while ((rc = find.Step()) == SQLITE_ROW) holding.emplace_back(find.Int(0), find.Text(1));
      if (rc != SQLITE_DONE) return rc;
    }
    Statement move, dropOrigin;
    int rc = move.Prepare(
        db, "UPDATE frame SET origin = ?4 WHERE key BETWEEN ?1 AND ?2 AND origin = ?3");
    if (rc != SQLITE_OK) return rc;
    for (const auto& [old, members] : holding) {
      ParseMembers(members, memberSources, memberStations);
      memberSources.erase(std::remove(memberSources.begin(), memberSources.end(), current),
                          memberSources.end());
      AddMember(memberSources, known);
      const std::string folded = Spell(memberSources, memberStations);
      std::int64_t target = 0;
      rc = MakeOrigin(folded, target);
      if (rc != SQLITE_OK) return rc;
      move.Bind(1, firstKey);
      move.Bind(2, lastKey);
      move.Bind(3, old);
      move.Bind(4, target);
      rc = Done(move);
      if (rc != SQLITE_OK) return rc;
    }
    const std::string drop =
        "DELETE FROM origin_station WHERE origin IN (SELECT origin FROM origin_source WHERE "
        "source = ?1); DELETE FROM origin WHERE id IN (SELECT origin FROM origin_source WHERE "
        "source = ?1); DELETE FROM origin_source WHERE origin NOT IN (SELECT id FROM origin); "
        "INSERT OR IGNORE INTO source_name (source, name) SELECT ?2, name FROM source_name "
        "WHERE source = ?1; DELETE FROM source_name WHERE source = ?1; "
        "DELETE FROM source WHERE id = ?1;";
    // One statement at a time, each with the two ids bound.
    const char* tail = drop.c_str();
    while (tail != nullptr && *tail != '\0') {
      sqlite3_stmt* step = nullptr;
      rc = sqlite3_prepare_v2(db, tail, -1, &step, &tail);
      if (rc != SQLITE_OK) return rc;
      if (step == nullptr) break;
      sqlite3_bind_int64(step, 1, current);
      if (sqlite3_bind_parameter_count(step) >= 2) sqlite3_bind_int64(step, 2, known);
      rc = sqlite3_step(step);
      sqlite3_finalize(step);
      if (rc != SQLITE_DONE) return rc;
    }
    origins.clear();
    sourceId = known;
    return SQLITE_OK;
  }

  // The origin spelled `members`, made when there is none: memberSources and memberStations
  // hold its members.
  int MakeOrigin(const std::string& members, std::int64_t& result) {
    findOrigin.BindText(1, members);
    int rc = Lookup(findOrigin, result);
    if (rc != SQLITE_OK || result != 0) return rc;
    insertOrigin.BindText(1, members);
    rc = Done(insertOrigin);
    result = sqlite3_last_insert_rowid(db);
    for (std::int64_t s : memberSources) {
      if (rc != SQLITE_OK) break;
      insertOriginSource.Bind(1, result);
      insertOriginSource.Bind(2, s);
      rc = Done(insertOriginSource);
    }
    for (std::int64_t t : memberStations) {
      if (rc != SQLITE_OK) break;
      insertOriginStation.Bind(1, result);
      insertOriginStation.Bind(2, t);
      rc = Done(insertOriginStation);
    }
    return rc;
  }

  int StationId(std::string_view name, std::int64_t& id) {
    const auto cached = stations.find(std::string(name));
    if (cached != stations.end()) {
      id = cached->second;
      return SQLITE_OK;
    }
    findStation.BindText(1, name);
    int rc = Lookup(findStation, id);
    if (rc == SQLITE_OK && id == 0) {
      insertStation.BindText(1, name);
      rc = Done(insertStation);
      id = sqlite3_last_insert_rowid(db);
    }
    if (rc != SQLITE_OK) return rc;
    if (stations.size() >= kMostCachedStations) stations.clear();
    stations.emplace(std::string(name), id);
    return SQLITE_OK;
  }

  // The origin of `origin` with the current source and `station` (0: none) added.
  int Origin(std::int64_t origin, std::int64_t station, std::int64_t& result) {
    const OriginStep step{origin, sourceId, station};
    const auto cached = origins.find(step);
    if (cached != origins.end()) {
      result = cached->second;
      return SQLITE_OK;
    }
    memberSources.clear();
    memberStations.clear();
    std::string before;
    if (origin != 0) {
      ResetOnExit reset(originMembers);
      originMembers.Bind(1, origin);
      const int rc = originMembers.Step();
      if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
      before = originMembers.Text(0);
      ParseMembers(before, memberSources, memberStations);
    }
    AddMember(memberSources, sourceId);
    if (station != 0) AddMember(memberStations, station);
    const std::string members = Spell(memberSources, memberStations);
    if (members == before) {
      result = origin;
    } else {
      const int rc = MakeOrigin(members, result);
      if (rc != SQLITE_OK) return rc;
    }
    if (origins.size() >= kMostCachedOrigins) origins.clear();
    origins.emplace(step, result);
    return SQLITE_OK;
  }

  // Whether the stored frame `stored` (`storedSize` bytes) is the frame `raw` (`rawSize`
  // bytes): the same bytes, or a frame archived by version 1 (missing its last byte) whose
  // bytes begin it. Such a frame is kept as it was, never rewritten.
  static bool SameFrame(const std::uint8_t* stored, int storedSize, const std::uint8_t* raw,
                        int rawSize) {
    if (storedSize == rawSize) {
      return std::memcmp(stored, raw, static_cast<std::size_t>(rawSize)) == 0;
    }
    return storedSize == kVersion1FrameBytes && rawSize == kArchivedFrameBytes &&
           std::memcmp(stored, raw, kVersion1FrameBytes) == 0;
  }

  // One frame, as received (`rawSize` bytes, command byte first), inside the open transaction.
  // A frame is the same frame when its time and every byte are.
  int Store(const std::uint8_t* raw, int rawSize, std::int64_t utcMillis,
            std::string_view stationName) {
    std::int64_t station = 0;
    if (!stationName.empty()) {
      const int rc = StationId(stationName, station);
      if (rc != SQLITE_OK) return rc;
    }
    const std::int64_t millisKey = FirstKeyOf(utcMillis);
    if (firstKey > lastKey) {
      firstKey = millisKey;
      lastKey = millisKey + kKeysPerMilli - 1;
    } else {
      firstKey = std::min(firstKey, millisKey);
      lastKey = std::max(lastKey, millisKey + kKeysPerMilli - 1);
    }
    std::int64_t nextKey = millisKey, foundKey = 0, foundOrigin = 0;
    bool found = false;
    {
      ResetOnExit reset(siblings);
      siblings.Bind(1, millisKey);
      siblings.Bind(2, millisKey + kKeysPerMilli - 1);
      int rc;
      while ((rc = siblings.Step()) == SQLITE_ROW) {
        const std::int64_t key = siblings.Int(0);
        nextKey = std::max(nextKey, key + 1);
        if (SameFrame(siblings.Blob(1), siblings.Bytes(1), raw, rawSize)) {
          found = true;
          foundKey = key;
          foundOrigin = siblings.Int(2);
          break;
        }
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    }
    std::int64_t origin = 0;
    const int rc = Origin(found ? foundOrigin : 0, station, origin);
    if (rc != SQLITE_OK) return rc;
    if (found) {
      ++batch.framesAlready;
      if (origin == foundOrigin) return SQLITE_OK;
      updateOrigin.Bind(1, foundKey);
      updateOrigin.Bind(2, origin);
      return Done(updateOrigin);
    }
    if (nextKey >= millisKey + kKeysPerMilli) {
      lost = true;
      ++batch.framesNotArchived;
      return SQLITE_OK;
    }
    insertFrame.Bind(1, nextKey);
    insertFrame.BindBlob(2, raw, rawSize);
    insertFrame.Bind(3, origin);
    const int inserted = Done(insertFrame);
    if (inserted != SQLITE_OK) return inserted;
    ++batch.framesNew;
    touched.push_back(nextKey);
    return SQLITE_OK;
  }

  // Summaries of what this transaction added: each run of new frames no more than a segment
  // gap apart is rebuilt with its neighbours.
  int RebuildTouched() {
    std::sort(touched.begin(), touched.end());
    const std::int64_t gapKeys = kPassGapMillis * kKeysPerMilli;
    for (std::size_t i = 0; i < touched.size();) {
      std::size_t j = i;
      while (j + 1 < touched.size() && touched[j + 1] - touched[j] <= gapKeys) ++j;
      const int rc = summaries.Rebuild(touched[i], touched[j]);
      if (rc != SQLITE_OK) return rc;
      i = j + 1;
    }
    return SQLITE_OK;
  }
};

ArchiveWriter::ArchiveWriter(ArchiveStore& store, const ArchiveWriterOptions& options)
    : m_impl(std::make_unique<Impl>(store, options)) {}

ArchiveWriter::~ArchiveWriter() { CommitOpen(); }

void ArchiveWriter::OnSourceStart(const SourceInfo& source) {
  CommitOpen();
  Impl& w = *m_impl;
  w.source = source;
  w.sourceId = 0;
  w.firstKey = 0;
  w.lastKey = -1;
  w.failed = w.lost = false;
  m_source = ArchiveImportCounts{};
}

bool ArchiveWriter::OnRecord(const Record& record) {
  Impl& w = *m_impl;
  if (record.utcMillis == kNoUtcTime || record.utcMillis < kArchiveFirstMillis ||
      record.utcMillis > kArchiveLastMillis) {
    ++m_source.framesWithoutUtcTime;
    ++m_total.framesWithoutUtcTime;
    return true;
  }
  if (w.failed) {
    ++m_source.framesNotArchived;
    ++m_total.framesNotArchived;
    return true;
  }
  int rc = SQLITE_OK;
  if (!w.prepared) rc = w.Prepare();
  if (rc == SQLITE_OK && !w.inTransaction) {
    rc = w.Begin();
    if (rc == SQLITE_OK) {
      w.inTransaction = true;
      w.began = Clock::now();
      w.sinceClock = 0;
      if (w.sourceId == 0) rc = w.ResolveSource();
    }
  }
  if (rc == SQLITE_OK) {
    rc =
        w.Store(record.frame, static_cast<int>(record.frameSize), record.utcMillis, record.station);
  }
  if (rc != SQLITE_OK) {
    ++w.batch.framesNotArchived;  // this frame
    Abandon(rc);
    return true;
  }
  const bool due = (w.source.kind == SourceKind::kLive && w.options.commitEachLiveFrame) ||
                   w.touched.size() >= kMostNewPerTransaction ||
                   (++w.sinceClock >= kClockEveryFrames &&
                    (w.sinceClock = 0, Clock::now() - w.began >= w.options.commitInterval));
  if (due) CommitOpen();
  return true;
}

void ArchiveWriter::OnSourceDone(const SourceEnd& end) {
  Impl& w = *m_impl;
  // A source archived whole is known as such by its content.
  const bool whole = end.complete && !w.failed && !w.lost;
  if (end.contentKnown && w.source.kind != SourceKind::kLive && !w.failed && w.sourceId != 0) {
    if (!w.inTransaction && w.Begin() == SQLITE_OK) w.inTransaction = true;
    if (w.inTransaction) {
      const int rc = KnowSourceByContent(end, whole);
      if (rc != SQLITE_OK) {
        Abandon(rc);
        return;
      }
    }
  }
  CommitOpen();
}

// Gives the current source its content, or folds it into the source archived before with the
// same content; marks the one that remains complete when this reading archived everything.
int ArchiveWriter::KnowSourceByContent(const SourceEnd& end, bool whole) {
  Impl& w = *m_impl;
  std::int64_t known = 0;
  {
    ResetOnExit reset(w.findSource);
    w.findSource.Bind(1, static_cast<int>(w.source.kind));
    w.findSource.Bind(2, static_cast<std::int64_t>(end.contentSize));
    w.findSource.Bind(3, static_cast<std::int64_t>(end.contentHash));
    const int rc = w.findSource.Step();
    if (rc == SQLITE_ROW) known = w.findSource.Int(0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  }
  int rc = SQLITE_OK;
  if (known != 0 && known != w.sourceId) {
    rc = w.FoldInto(known);
  } else if (known == 0) {
    w.setContent.Bind(1, w.sourceId);
    w.setContent.Bind(2, static_cast<std::int64_t>(end.contentSize));
    w.setContent.Bind(3, static_cast<std::int64_t>(end.contentHash));
    rc = Impl::Done(w.setContent);
  }
  if (rc == SQLITE_OK && whole) {
    w.markComplete.Bind(1, w.sourceId);
    rc = Impl::Done(w.markComplete);
  }
  return rc;
}

Status ArchiveWriter::Flush() {
  Impl& w = *m_impl;
  if (!w.inTransaction) return Status::Ok();
  int rc = w.RebuildTouched();
  if (rc == SQLITE_OK) rc = sqlite3_exec(w.db, "COMMIT", nullptr, nullptr, nullptr);
  w.touched.clear();
  if (rc == SQLITE_OK) {
    w.inTransaction = false;
    m_source += w.batch;
    m_total += w.batch;
    w.batch = ArchiveImportCounts{};
    return Status::Ok();
  }
  Abandon(rc);
  return m_lastFailure;
}

// A failed commit is kept in LastFailure() and in the counts, which the caller reads at the end.
void ArchiveWriter::CommitOpen() { static_cast<void>(Flush()); }

// Rolls the open transaction back after a failure: its new frames are not archived, and neither
// is the rest of the source.
void ArchiveWriter::Abandon(int code) {
  Impl& w = *m_impl;
  m_lastFailure = w.Failure(code);
  if (w.inTransaction) sqlite3_exec(w.db, "ROLLBACK", nullptr, nullptr, nullptr);
  w.inTransaction = false;
  // Ids made in the rolled-back transaction are gone.
  w.origins.clear();
  w.stations.clear();
  w.sourceId = 0;
  w.touched.clear();
  ArchiveImportCounts lost = w.batch;
  lost.framesNotArchived += lost.framesNew;
  lost.framesNew = 0;
  m_source += lost;
  m_total += lost;
  w.batch = ArchiveImportCounts{};
  w.failed = true;
}

}  // namespace kestul
