// The archive's submission table: see archive_submissions.h.
#include "archive/archive_submissions.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_connection.h"
#include "archive/archive_summaries.h"
#include "archive/sqlite_statement.h"

namespace kestul {

using archive_detail::ResetOnExit;
using archive_detail::Statement;

namespace {

// The frames to offer: received by this station (an origin with a source that is no SatNOGS
// export: source kind 1), kept whole, neither sent nor refused. ?1: the lowest key.
constexpr const char* kToShare =
    "FROM frame f WHERE f.key >= ?1 AND length(f.raw) = 91 "
    "AND NOT EXISTS (SELECT 1 FROM submission s WHERE s.frame = f.key AND s.state != 0) "
    "AND EXISTS (SELECT 1 FROM origin_source o JOIN source src ON src.id = o.source "
    "WHERE o.origin = f.origin AND src.kind != 1)";

}  // namespace

// Turns a reception time into the archive's key order, so that a caller can find the first frame
// of a time with NextToShare (less one) or with CountToShare.
std::int64_t FirstFrameKeyOf(std::int64_t utcMillis) {
  return archive_detail::FirstKeyOf(utcMillis);
}

// Prepared together and only on first use by Prepare; none of them is prepared before the first
// call of a method.
struct ArchiveSubmissions::Statements {
  Statement next, count, find, state, record;
};

ArchiveSubmissions::ArchiveSubmissions(ArchiveStore& store)
    : m_store(store), m_statements(std::make_unique<Statements>()) {}

ArchiveSubmissions::~ArchiveSubmissions() = default;

Status ArchiveSubmissions::Prepare() {
  // `record` comes last in the list below, so its being prepared means every statement is.
  if (m_statements->record.IsPrepared()) return Status::Ok();
  // Ties the literal 91 in kToShare to the frame size: if frames grow or shrink, the query must
  // change with them.
  static_assert(kArchivedFrameBytes == 91, "the frames to offer are whole frames");
  const struct {
    Statement* statement;
    std::string sql;
  } all[] = {
      {&m_statements->next,
       std::string("SELECT f.key, f.raw ") + kToShare + " ORDER BY f.key LIMIT ?2"},
      {&m_statements->count, std::string("SELECT count(*) ") + kToShare},
      {&m_statements->find, "SELECT key, raw FROM frame WHERE key BETWEEN ?1 AND ?2"},
      {&m_statements->state, "SELECT state FROM submission WHERE frame = ?1"},
      {&m_statements->record,
       "INSERT INTO submission (frame, state, tries, first_ms, last_ms, answer) "
       "VALUES (?1, ?2, 1, ?3, ?3, ?4) ON CONFLICT (frame) DO UPDATE SET state = ?2, "
       "tries = tries + 1, last_ms = ?3, answer = ?4"},
  };
  for (const auto& s : all) {
    const int rc = s.statement->Prepare(m_store.Handle(), s.sql);
    if (rc != SQLITE_OK) {
      // Drops any statements prepared before the failure, so that `record` stays unprepared and
      // the next call tries the whole set again.
      m_statements = std::make_unique<Statements>();
      return m_store.Failure(rc);
    }
  }
  return Status::Ok();
}

Status ArchiveSubmissions::NextToShare(std::int64_t afterKey, std::size_t most,
                                       std::vector<ShareCandidate>& out) {
  out.clear();
  if (Status prepared = Prepare(); !prepared) return prepared;
  Statement& next = m_statements->next;
  ResetOnExit reset(next);
  // kToShare asks for f.key >= ?1, so adding 1 leaves out `afterKey` itself; passing the last key
  // of one batch gives the next batch without repeating a frame.
  next.Bind(1, afterKey + 1);
  next.Bind(2, static_cast<std::int64_t>(most));
  int rc;
  while ((rc = next.Step()) == SQLITE_ROW) {
    ShareCandidate candidate;
    candidate.key = next.Int(0);
    candidate.utcMillis = archive_detail::MillisOfKey(candidate.key);
    // The query yields only raws of 91 bytes, but clamping keeps memcpy inside the fixed array
    // whatever the blob's length is.
    candidate.size = std::min<int>(next.Bytes(1), kArchivedFrameBytes);
    std::memcpy(candidate.bytes.data(), next.Blob(1), static_cast<std::size_t>(candidate.size));
    out.push_back(candidate);
  }
  // Stepping ends with SQLITE_DONE when every row has been read; any other code is a failure, and
  // `out` keeps the rows read before it.
  return rc == SQLITE_DONE ? Status::Ok() : m_store.Failure(rc);
}

Status ArchiveSubmissions::CountToShare(std::int64_t fromKey, std::int64_t& count) {
  count = 0;
  if (Status prepared = Prepare(); !prepared) return prepared;
  Statement& statement = m_statements->count;
  ResetOnExit reset(statement);
  statement.Bind(1, fromKey);
  const int rc = statement.Step();
  // Unlike NextToShare, `fromKey` is bound as it is, so that key counts. count(*) always gives one
  // row, so anything other than SQLITE_ROW is a failure.
  if (rc == SQLITE_ROW) count = statement.Int(0);
  return rc == SQLITE_ROW ? Status::Ok() : m_store.Failure(rc);
}

Status ArchiveSubmissions::FindFrame(std::int64_t utcMillis, const std::uint8_t* bytes,
                                     std::size_t size, std::optional<std::int64_t>& key) {
  key.reset();
  if (Status prepared = Prepare(); !prepared) return prepared;
  Statement& find = m_statements->find;
  ResetOnExit reset(find);
  // The range covers the kKeysPerMilli keys from the millisecond's first key. Frames of one
  // millisecond are told apart only by their bytes, compared in full together with their length.
  const std::int64_t first = archive_detail::FirstKeyOf(utcMillis);
  find.Bind(1, first);
  find.Bind(2, first + archive_detail::kKeysPerMilli - 1);
  int rc;
  while ((rc = find.Step()) == SQLITE_ROW) {
    if (static_cast<std::size_t>(find.Bytes(1)) == size &&
        std::memcmp(find.Blob(1), bytes, size) == 0) {
      key = find.Int(0);
      return Status::Ok();
    }
  }
  return rc == SQLITE_DONE ? Status::Ok() : m_store.Failure(rc);
}

Status ArchiveSubmissions::StateOf(std::int64_t key, std::optional<SubmissionState>& state) {
  state.reset();
  if (Status prepared = Prepare(); !prepared) return prepared;
  Statement& statement = m_statements->state;
  ResetOnExit reset(statement);
  statement.Bind(1, key);
  const int rc = statement.Step();
  if (rc == SQLITE_ROW) state = static_cast<SubmissionState>(statement.Int(0));
  // No row (SQLITE_DONE) is not an error: the frame has not been tried, and `state` stays empty.
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status::Ok() : m_store.Failure(rc);
}

Status ArchiveSubmissions::Record(std::int64_t key, SubmissionState state, std::int64_t nowMillis,
                                  std::string_view answer) {
  if (Status prepared = Prepare(); !prepared) return prepared;
  // The connection is shared with other stores of the thread, so this store's busy timeout is set
  // again before each write.
  m_store.Connection()->UseBusyTimeout(m_store.Options().busyTimeoutMs);
  Statement& record = m_statements->record;
  ResetOnExit reset(record);
  // An upsert: the first try inserts tries 1 with first_ms and last_ms both `nowMillis`; each
  // later try keeps first_ms, adds 1 to tries and overwrites state, last_ms and answer.
  record.Bind(1, key);
  record.Bind(2, static_cast<std::int64_t>(state));
  record.Bind(3, nowMillis);
  record.BindText(4, answer);
  const int rc = record.Step();
  return rc == SQLITE_DONE ? Status::Ok() : m_store.Failure(rc);
}

}  // namespace kestul
