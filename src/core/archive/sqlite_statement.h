// A prepared SQLite statement that finalizes itself, with the few bind and column calls the
// archive uses. Every value from outside (paths, station names, times) is bound, never pasted
// into the text of a statement.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestul::archive_detail {

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(m_statement); }

  // SQLITE_OK or the error of preparing `sql`.
  int Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
  }
  bool IsPrepared() const { return m_statement != nullptr; }

  int Step() { return sqlite3_step(m_statement); }
  void Reset() { sqlite3_reset(m_statement); }

  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
  void BindNull(int index) { sqlite3_bind_null(m_statement, index); }
  void BindBlob(int index, const void* data, int size) {
    sqlite3_bind_blob(m_statement, index, data, size, SQLITE_STATIC);
  }
  void BindText(int index, std::string_view text) {
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }
  bool IsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
  const std::uint8_t* Blob(int column) const {
    return static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
  }
  int Bytes(int column) const { return sqlite3_column_bytes(m_statement, column); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                : std::string();
  }

 private:
  sqlite3_stmt* m_statement = nullptr;
};

// Runs statements that return no rows; an SQLite result code.
inline int ExecSql(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The first column of the first row of `sql` into `value` (left as it is when there is no
// row); an SQLite result code.
inline int ReadInt(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement statement;
  int rc = statement.Prepare(db, sql);
  if (rc != SQLITE_OK) return rc;
  rc = statement.Step();
  if (rc == SQLITE_ROW) {
    value = statement.Int(0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Resets a statement when it goes out of scope, so that a read never holds its snapshot open.
class ResetOnExit {
 public:
  explicit ResetOnExit(Statement& statement) : m_statement(statement) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() { m_statement.Reset(); }

 private:
  Statement& m_statement;
};

}  // namespace kestul::archive_detail
