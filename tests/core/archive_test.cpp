// The mission archive on real SQLite files in a temporary folder: frames kept once whatever
// brings them, the files it refuses, a locked archive, a killed import, two writers at once, a
// failed write, and the column summaries against the raw frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "archive/archive_submissions.h"
#include "archive/archive_summaries.h"
#include "archive/archive_writer.h"
#include "capture_writer.h"
#include "decode/frame_decoder.h"
#include "load/load_target.h"
#include "mission_writer.h"
#include "support/archive_import.h"
#include "support/field_packing.h"
#include "telemetry_model.h"

namespace kestul {
namespace {

namespace fs = std::filesystem;
using testsupport::ImportKissFile;
using testsupport::LoadTelemetryBytes;
using testsupport::SimulatedFrames;
using testsupport::SimulateFrames;

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestul-archive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (fs::path(m_dir) / name).string(); }

  std::unique_ptr<ArchiveStore> OpenOk(const std::string& path, ArchiveOptions options = {}) {
    Status status = Status::Ok();
    auto store = ArchiveStore::Open(path, status, options);
    EXPECT_TRUE(store) << status.Reason();
    return store;
  }

  std::string m_dir;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every frame of the archive as "time:hex" lines, oldest first.
std::string Dump(ArchiveStore& store) {
  std::string text;
  const Status status =
      store.ForEachFrame(kArchiveFirstMillis, kArchiveLastMillis, [&](const ArchivedFrame& f) {
        static const char* const kHex = "0123456789abcdef";
        text += std::to_string(f.utcMillis) + ':';
        for (int i = 0; i < f.size; ++i) {
          text += kHex[f.bytes[i] >> 4];
          text += kHex[f.bytes[i] & 15];
        }
        text += '\n';
        return true;
      });
  EXPECT_TRUE(status) << status.Reason();
  return text;
}

std::int64_t QueryInt(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

std::string QueryText(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  std::string value = "(no answer)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Hands frames `first`..`last` of `frames` to the writer as one source.
void ImportFrames(ArchiveWriter& writer, const SimulatedFrames& frames, std::size_t first,
                  std::size_t last, SourceInfo source = {SourceKind::kLive, "127.0.0.1:8001"},
                  std::string_view station = {}) {
  FrameBuffer buffer;
  writer.OnSourceStart(source);
  for (std::size_t i = first; i < last; ++i) {
    LoadTelemetryBytes(frames.Frame(i), buffer);
    EXPECT_TRUE(testsupport::FeedFrame(writer, buffer, Reception{frames.times[i], station}));
  }
  writer.OnSourceDone(SourceEnd{true});
}

TEST_F(ArchiveTest, DefaultPathFollowsXdgDataHome) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const std::string saved = savedXdg ? savedXdg : "";
  setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
  EXPECT_EQ(DefaultArchivePath(), m_dir + "/kestul/archive.sqlite");
  setenv("XDG_DATA_HOME", "relative/not/used", 1);
  EXPECT_EQ(DefaultArchivePath(),
            std::string(std::getenv("HOME")) + "/.local/share/kestul/archive.sqlite");
  if (savedXdg)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");

  // Open makes the folders.
  const std::string nested = PathOf("a/b/archive.sqlite");
  EXPECT_TRUE(OpenOk(nested));
  EXPECT_TRUE(fs::exists(nested));
}

TEST_F(ArchiveTest, SamplesImportedTwiceGiveTheArchiveOfOnce) {
  const std::string path = PathOf("archive.sqlite");
  const std::string sample = std::string(KESTUL_SAMPLES_DIR) + "/kestul-pass.kss";
  auto store = OpenOk(path);
  ArchiveWriter writer(*store);
  ASSERT_TRUE(ImportKissFile(sample, writer).problems.empty());
  const ArchiveImportCounts once = writer.SourceCounts();
  EXPECT_GT(once.framesNew, 0);
  EXPECT_EQ(once.framesAlready, 0);
  const std::string dumpOnce = Dump(*store);

  ASSERT_TRUE(ImportKissFile(sample, writer).problems.empty());
  EXPECT_EQ(writer.SourceCounts().framesNew, 0);
  EXPECT_EQ(writer.SourceCounts().framesAlready, once.framesNew);
  // A copy under another name is the same source; the same frames from a live connection are
  // looked up one by one and are already there too.
  const std::string copy = PathOf("copy.kss");
  fs::copy_file(sample, copy);
  ASSERT_TRUE(ImportKissFile(copy, writer).problems.empty());
  EXPECT_EQ(writer.SourceCounts().framesAlready, once.framesNew);
  EXPECT_EQ(Dump(*store), dumpOnce);
  EXPECT_EQ(FormatArchiveCounts(writer.Counts()),
            "frames new: " + std::to_string(once.framesNew) + ", already in the archive: " +
                std::to_string(2 * once.framesNew) + ", without a UTC time: 0");
  EXPECT_TRUE(writer.LastFailure()) << writer.LastFailure().Reason();

  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info));
  EXPECT_EQ(info.frames, once.framesNew);
  EXPECT_EQ(info.sources, 1);
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM source_name"), 2);
  EXPECT_GT(info.fileBytes, 0u);
}

TEST_F(ArchiveTest, AFrameFromThreeStationsIsOneRowWithThreeStations) {
  const std::string path = PathOf("archive.sqlite");
  auto store = OpenOk(path);
  ArchiveWriter writer(*store);
  const SimulatedFrames frames = SimulateFrames(3, 7);
  FrameBuffer buffer;
  writer.OnSourceStart({SourceKind::kSatnogsFile, PathOf("export.csv")});
  for (const char* station : {"station-1", "station-7", "station-1", "station-9"}) {
    LoadTelemetryBytes(frames.Frame(0), buffer);
    testsupport::FeedFrame(writer, buffer, Reception{frames.times[0], station});
  }
  // Another frame at the very same millisecond is a row of its own; a frame without a UTC
  // time is counted, not kept.
  LoadTelemetryBytes(frames.Frame(1), buffer);
  testsupport::FeedFrame(writer, buffer, Reception{frames.times[0], "station-1"});
  testsupport::FeedFrame(writer, buffer, Reception{kNoUtcTime, {}});
  writer.OnSourceDone(SourceEnd{true});

  EXPECT_EQ(FormatArchiveCounts(writer.Counts()),
            "frames new: 2, already in the archive: 3, without a UTC time: 1");
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM frame"), 2);
  EXPECT_EQ(QueryInt(path,
                     "SELECT count(*) FROM origin_station WHERE origin = "
                     "(SELECT origin FROM frame ORDER BY key LIMIT 1)"),
            3);
  std::vector<std::int64_t> times;
  EXPECT_TRUE(
      store->ForEachFrame(frames.times[0], frames.times[0] + 1, [&](const ArchivedFrame& f) {
        times.push_back(f.utcMillis);
        return true;
      }));
  EXPECT_EQ(times, (std::vector<std::int64_t>{frames.times[0], frames.times[0]}));
}

TEST_F(ArchiveTest, FilesThatAreNoArchiveOfOursAreRefusedAndLeftAlone) {
  // A newer archive, text, a damaged database and another program's database.
  const std::string newer = PathOf("newer.sqlite");
  OpenOk(newer).reset();
  {
    sqlite3* db = nullptr;
    sqlite3_open(newer.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::string text = PathOf("notes.sqlite");
  std::ofstream(text) << "2024-05-14 06:31:12|C0FFEE\n";
  const std::string damaged = PathOf("damaged.sqlite");
  {
    std::string bytes = ReadAll(newer);
    for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
    std::ofstream(damaged, std::ios::binary) << bytes;
  }
  const std::string other = PathOf("other.sqlite");
  {
    sqlite3* db = nullptr;
    sqlite3_open(other.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE contacts (name TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // Another program's database that has a version number of its own.
  const std::string numbered = PathOf("numbered.sqlite");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(numbered.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(Exec(db, "PRAGMA user_version=1; CREATE TABLE t (x)"), SQLITE_OK);
    sqlite3_close(db);
  }
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {newer, "archive version 7 is newer than this program's (4)"},
      {text, "not an SQLite database"},
      {damaged, ""},
      {other, "not a mission archive"},
      {numbered, "not a mission archive (no table meta)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string before = ReadAll(c.path);
    Status status = Status::Ok();
    EXPECT_FALSE(ArchiveStore::Open(c.path, status));
    EXPECT_EQ(status.Reason().rfind(c.path + ": ", 0), 0u) << status.Reason();
    EXPECT_NE(status.Reason().find(c.reason), std::string::npos) << status.Reason();
    EXPECT_EQ(ReadAll(c.path), before);
    EXPECT_FALSE(fs::exists(c.path + "-wal"));
    EXPECT_FALSE(fs::exists(c.path + "-shm"));
  }
}

TEST_F(ArchiveTest, ALockedArchiveFailsClearlyAfterTheWaitAndTheLoadGoesOn) {
  const std::string path = PathOf("archive.sqlite");
  const SimulatedFrames frames = SimulateFrames(300, 3);
  auto store = OpenOk(path, ArchiveOptions{400});
  ArchiveWriter writer(*store);
  sqlite3* other = nullptr;
  sqlite3_open(path.c_str(), &other);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto start = std::chrono::steady_clock::now();
  ImportFrames(writer, frames, 0, 300);  // every frame handed on is accepted
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));  // one wait, not one per frame
  EXPECT_EQ(writer.LastFailure().Reason(), path + ": locked by another program");
  EXPECT_EQ(writer.Counts().framesNotArchived, 300);
  EXPECT_EQ(writer.Counts().framesNew, 0);

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ImportFrames(writer, frames, 0, 300);
  EXPECT_EQ(writer.SourceCounts().framesNew, 300);
}

TEST_F(ArchiveTest, AKilledImportLeavesEveryFrameCommittedBefore) {
  const std::string path = PathOf("archive.sqlite");
  OpenOk(path).reset();
  const SimulatedFrames frames = SimulateFrames(400000, 11);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Status status = Status::Ok();
    auto store = ArchiveStore::Open(path, status);
    if (!store) _exit(2);
    ArchiveWriter writer(*store, ArchiveWriterOptions{std::chrono::milliseconds(20)});
    ImportFrames(writer, frames, 0, frames.times.size(), {SourceKind::kKissFile, "pass.kss"});
    _exit(3);  // should have been killed long before
  }
  std::int64_t committed = 0;
  for (int i = 0; i < 2000 && committed < 20000; ++i) {
    usleep(5000);
    committed = QueryInt(path, "SELECT count(*) FROM frame");
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
  ASSERT_GE(committed, 20000);

  auto store = OpenOk(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(
      QueryInt(path, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"),
      0);
  // The frames went in oldest first: the archive holds a prefix of them, at least as long as
  // what was seen committed, and its summaries count exactly those frames.
  std::size_t i = 0;
  bool same = true;
  FrameBuffer buffer;
  EXPECT_TRUE(
      store->ForEachFrame(kArchiveFirstMillis, kArchiveLastMillis, [&](const ArchivedFrame& f) {
        // The archive keeps the frame as received: the command byte and every byte after it.
        LoadTelemetryBytes(frames.Frame(i), buffer);
        same = same && f.utcMillis == frames.times[i] && f.size == kArchivedFrameBytes &&
               std::memcmp(f.bytes, buffer.Received(), kArchivedFrameBytes) == 0;
        ++i;
        return same;
      }));
  EXPECT_TRUE(same) << "frame " << i;
  EXPECT_GE(static_cast<std::int64_t>(i), committed);
  EXPECT_LT(i, frames.times.size());
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info));
  EXPECT_EQ(info.frames, static_cast<std::int64_t>(i));
}

TEST_F(ArchiveTest, TwoProgramsImportingAtOnceBothFinishAndNothingIsTwice) {
  const std::string path = PathOf("archive.sqlite");
  OpenOk(path).reset();
  const SimulatedFrames frames = SimulateFrames(30000, 5);
  // The two overlap in the middle third, and one brings it through a station.
  const std::size_t third = frames.times.size() / 3;
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    children[k] = fork();
    ASSERT_GE(children[k], 0);
    if (children[k] == 0) {
      Status status = Status::Ok();
      auto store = ArchiveStore::Open(path, status);
      if (!store) _exit(2);
      ArchiveWriter writer(*store, ArchiveWriterOptions{std::chrono::milliseconds(50)});
      if (k == 0)
        ImportFrames(writer, frames, 0, 2 * third);
      else
        ImportFrames(writer, frames, third, frames.times.size(),
                     {SourceKind::kSatnogsFile, "x.csv"}, "station-4");
      const bool ok =
          writer.LastFailure().IsOk() && writer.Counts().framesNotArchived == 0 &&
          writer.Counts().framesNew + writer.Counts().framesAlready ==
              static_cast<std::int64_t>(k == 0 ? 2 * third : frames.times.size() - third);
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM frame"),
            static_cast<std::int64_t>(frames.times.size()));
  EXPECT_EQ(QueryInt(path, "SELECT count(DISTINCT raw) FROM frame"),
            static_cast<std::int64_t>(frames.times.size()));
  // Frames of the middle third came through both.
  EXPECT_EQ(QueryInt(path,
                     "SELECT count(*) FROM frame f JOIN origin_source o ON o.origin = f.origin "
                     "GROUP BY f.key HAVING count(*) = 2 LIMIT 1"),
            2);
  auto store = OpenOk(path);
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info));
  EXPECT_EQ(info.frames, static_cast<std::int64_t>(frames.times.size()));
}

TEST_F(ArchiveTest, AFailedWriteRollsTheImportBackAndCountsWhatWasNotArchived) {
  const std::string path = PathOf("archive.sqlite");
  const SimulatedFrames frames = SimulateFrames(30000, 9);
  {
    auto store = OpenOk(path);
    ArchiveWriter writer(*store);
    ImportFrames(writer, frames, 0, 1000);
  }
  const std::string before = ReadAll(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes past this size fail, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = static_cast<rlim_t>(before.size()) + 65536;
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    Status status = Status::Ok();
    auto store = ArchiveStore::Open(path, status);
    if (!store) _exit(2);
    ArchiveWriter writer(*store, ArchiveWriterOptions{std::chrono::hours(1)});
    ImportFrames(writer, frames, 1000, frames.times.size(), {SourceKind::kSatnogsFile, "x.csv"});
    const bool told = !writer.LastFailure().IsOk() &&
                      writer.LastFailure().Reason().rfind(path + ": ", 0) == 0 &&
                      writer.Counts().framesNotArchived == 29000 && writer.Counts().framesNew == 0;
    _exit(told ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto store = OpenOk(path);
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info));
  EXPECT_EQ(info.frames, 1000);
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM frame"), 1000);
  EXPECT_EQ(
      QueryInt(path, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"),
      0);
}

// The brute-force column summary of channel `channel` from the raw frames.
std::vector<ColumnStats> BruteForce(ArchiveStore& store, int channel, std::int64_t from,
                                    std::int64_t to, int columns) {
  std::vector<ColumnStats> out(static_cast<std::size_t>(columns));
  FrameBuffer buffer;
  ChannelValues values;
  EXPECT_TRUE(store.ForEachFrame(from, to, [&](const ArchivedFrame& f) {
    LoadArchivedFrame(f, buffer);
    DecodeValues(buffer, values);
    const double x = values[static_cast<std::size_t>(channel)];
    ColumnStats& c = out[static_cast<std::size_t>(ColumnOf(f.utcMillis, from, to, columns))];
    c.min = c.count == 0 ? x : std::min(c.min, x);
    c.max = c.count == 0 ? x : std::max(c.max, x);
    c.sum += x;
    ++c.count;
    return true;
  }));
  return out;
}

TEST_F(ArchiveTest, ColumnSummariesEqualTheRawFramesWithEverySpike) {
  const std::string path = PathOf("archive.sqlite");
  auto store = OpenOk(path);
  SimulatedFrames frames = SimulateFrames(20000, 21);
  // Spikes: single frames with an extreme battery voltage (channel 0) and UHF temperature (5).
  std::mt19937_64 random(4);
  for (int k = 0; k < 60; ++k) {
    const std::size_t i = random() % frames.times.size();
    const std::string spike =
        testsupport::TelemetryFrame({{0, k % 2 ? 4095u : 1u}, {5, k % 2 ? 65535u : 0u}});
    std::memcpy(frames.bytes.data() + 90 * i, spike.data() + 1, 90);
  }
  // Imported out of order: the later half first, then the earlier, then every third frame
  // again through a station, so that summaries are rebuilt around what lands between.
  {
    ArchiveWriter writer(*store, ArchiveWriterOptions{std::chrono::milliseconds(0)});
    ImportFrames(writer, frames, 10000, 20000);
    ImportFrames(writer, frames, 0, 10000);
    SimulatedFrames every;
    FrameBuffer buffer;
    writer.OnSourceStart({SourceKind::kSatnogsFile, "s.csv"});
    for (std::size_t i = 0; i < frames.times.size(); i += 3) {
      LoadTelemetryBytes(frames.Frame(i), buffer);
      testsupport::FeedFrame(writer, buffer, Reception{frames.times[i], "station-2"});
    }
    writer.OnSourceDone(SourceEnd{true});
    EXPECT_EQ(writer.Counts().framesNew, 20000);
  }
  // Segments: within their limits, never across a long gap, each frame in exactly one.
  EXPECT_EQ(QueryInt(path, "SELECT sum(frames) FROM summary0"), 20000);
  EXPECT_EQ(QueryInt(path, "SELECT sum(frames) FROM summary1"), 20000);
  EXPECT_EQ(QueryInt(path, "SELECT max(frames) FROM summary0"), kSegmentFrames);
  // Each channel's blocks hold the values of every coarse segment once.
  EXPECT_EQ(QueryInt(path, "SELECT sum(length(data)) / 24 FROM summary1_block WHERE channel = 46"),
            QueryInt(path, "SELECT count(*) FROM summary1"));
  // Blocks are filled up as imports go on: only the last and the one before the later half,
  // imported first, may be short.
  EXPECT_LE(QueryInt(path,
                     "SELECT count(*) FROM summary1_block WHERE channel = 0 AND "
                     "length(data) < 16 * 24"),
            2);
  EXPECT_LE(QueryInt(path, "SELECT max(frames) FROM summary1"), kCoarseSegmentFrames);
  EXPECT_EQ(QueryInt(path,
                     "SELECT count(*) FROM summary0 s WHERE frames != (SELECT count(*) FROM frame "
                     "WHERE key BETWEEN s.first_key AND s.last_key)"),
            0);
  EXPECT_EQ(QueryInt(path,
                     "SELECT count(*) FROM frame a JOIN frame b ON b.key = (SELECT min(key) FROM "
                     "frame WHERE key > a.key) WHERE (b.key - a.key) / 1024 > " +
                         std::to_string(kPassGapMillis) +
                         " AND EXISTS (SELECT 1 FROM summary1 s WHERE a.key >= s.first_key AND "
                         "b.key <= s.last_key)"),
            0);

  const std::int64_t first = frames.times.front(), last = frames.times.back() + 1;
  const struct {
    std::int64_t from, to;
    int columns;
  } ranges[] = {
      {first, last, 2000},
      {first, last, 1},
      {first, last, 37},
      {first - 86400000, last + 86400000, 500},
      {frames.times[5000] + 1, frames.times[5003], 3},  // a few frames: raw
      {frames.times[7000], frames.times[15000], 250},
  };
  // Read from the database, then with straddled segments kept in a cache too small for all of
  // them (cold, then warm).
  for (const std::size_t kept : {0, 300, 300}) {
    if (kept > 0 && store) store->KeepSegmentFrames(kept);
    for (const auto& r : ranges) {
      SCOPED_TRACE(std::to_string(r.from) + ".." + std::to_string(r.to) + " in " +
                   std::to_string(r.columns) + ", " + std::to_string(kept) + " frames kept");
      std::vector<ColumnStats> got;
      ASSERT_TRUE(store->ColumnSummary({5, 0}, r.from, r.to, r.columns, got));
      ASSERT_EQ(got.size(), 2u * static_cast<std::size_t>(r.columns));
      for (int k = 0; k < 2; ++k) {
        const std::vector<ColumnStats> want =
            BruteForce(*store, k == 0 ? 5 : 0, r.from, r.to, r.columns);
        for (int c = 0; c < r.columns; ++c) {
          const ColumnStats& g = got[static_cast<std::size_t>(k * r.columns + c)];
          const ColumnStats& w = want[static_cast<std::size_t>(c)];
          ASSERT_EQ(g.count, w.count) << "column " << c;
          ASSERT_EQ(g.min, w.min) << "column " << c;
          ASSERT_EQ(g.max, w.max) << "column " << c;
          ASSERT_NEAR(g.sum, w.sum, 1e-9 * (1 + std::abs(w.sum))) << "column " << c;
        }
      }
    }
  }
  // From summaries alone: every column still holds its own extremes (a spike is never lost)
  // and the range's frame count is exact.
  for (const auto& r : ranges) {
    SCOPED_TRACE("summaries only: " + std::to_string(r.from) + ".." + std::to_string(r.to) +
                 " in " + std::to_string(r.columns));
    std::vector<ColumnStats> quick;
    ASSERT_TRUE(
        store->ColumnSummary({5}, r.from, r.to, r.columns, quick, ColumnDetail::kSummariesOnly));
    const std::vector<ColumnStats> want = BruteForce(*store, 5, r.from, r.to, r.columns);
    std::int64_t quickFrames = 0, exactFrames = 0;
    for (int c = 0; c < r.columns; ++c) {
      const ColumnStats& q = quick[static_cast<std::size_t>(c)];
      const ColumnStats& w = want[static_cast<std::size_t>(c)];
      quickFrames += q.count;
      exactFrames += w.count;
      if (w.count == 0) continue;
      ASSERT_GT(q.count, 0) << "column " << c;
      ASSERT_LE(q.min, w.min) << "column " << c;
      ASSERT_GE(q.max, w.max) << "column " << c;
    }
    EXPECT_EQ(quickFrames, exactFrames);
  }
  // The spikes are in the whole-mission row of channel 5 at 2000 columns.
  std::vector<ColumnStats> mission;
  ASSERT_TRUE(store->ColumnSummary({5}, first, last, 2000, mission));
  double high = 0, low = 1e9;
  for (const ColumnStats& c : mission) {
    if (c.count == 0) continue;
    high = std::max(high, c.max);
    low = std::min(low, c.min);
  }
  EXPECT_EQ(high, 65535.0);
  EXPECT_EQ(low, 0.0);

  // Summaries of an older version are rebuilt when the archive is opened, to the same result.
  store.reset();
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "UPDATE meta SET value = 0 WHERE key = 'summary_version'; DELETE FROM summary1",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  store = OpenOk(path);
  std::vector<ColumnStats> again;
  ASSERT_TRUE(store->ColumnSummary({5}, first, last, 2000, again));
  for (std::size_t c = 0; c < again.size(); ++c) {
    EXPECT_EQ(again[c].count, mission[c].count);
    EXPECT_EQ(again[c].max, mission[c].max);
  }
}

// A reader that keeps segments in memory sees frames imported inside them afterwards.
TEST_F(ArchiveTest, KeptSegmentsFollowFramesImportedInsideThem) {
  auto store = OpenOk(PathOf("archive.sqlite"));
  store->KeepSegmentFrames(100000);
  SimulatedFrames frames = SimulateFrames(3000, 5);
  const std::int64_t first = frames.times.front(), last = frames.times.back() + 1;
  auto check = [&] {
    std::vector<ColumnStats> got;
    ASSERT_TRUE(store->ColumnSummary({0}, first, last, 700, got));
    const std::vector<ColumnStats> want = BruteForce(*store, 0, first, last, 700);
    for (std::size_t c = 0; c < want.size(); ++c) {
      ASSERT_EQ(got[c].count, want[c].count) << "column " << c;
      ASSERT_EQ(got[c].max, want[c].max) << "column " << c;
    }
  };
  ArchiveWriter writer(*store, ArchiveWriterOptions{std::chrono::milliseconds(0)});
  ImportFrames(writer, frames, 0, 1000);
  ImportFrames(writer, frames, 2000, 3000);
  check();
  // A spike in the middle of what was read and kept.
  const std::string spike = testsupport::TelemetryFrame({{0, 4095u}});
  std::memcpy(frames.bytes.data() + 90 * 1500, spike.data() + 1, 90);
  ImportFrames(writer, frames, 1000, 2000);
  check();
}

TEST_F(ArchiveTest, ArchivedFramesDecodeAsTheyWereRead) {
  const std::string path = PathOf("archive.sqlite");
  auto store = OpenOk(path);
  const SimulatedFrames frames = SimulateFrames(5, 2);
  ArchiveWriter writer(*store);
  ImportFrames(writer, frames, 0, 5);
  FrameBuffer original, archived;
  LoadTelemetryBytes(frames.Frame(2), original);
  std::vector<double> got;
  EXPECT_TRUE(store->ForEachChannelValue(1, frames.times[2], frames.times[3],
                                         [&](std::int64_t t, double v) {
                                           EXPECT_EQ(t, frames.times[2]);
                                           got.push_back(v);
                                           return true;
                                         }));
  ChannelValues want;
  DecodeValues(original, want);
  EXPECT_EQ(got, std::vector<double>{want[1]});
  EXPECT_TRUE(store->ForEachFrame(frames.times[2], frames.times[3], [&](const ArchivedFrame& f) {
    LoadArchivedFrame(f, archived);
    return false;
  }));
  EXPECT_EQ(archived.HexDump(), original.HexDump());
  EXPECT_EQ(archived.TimestampLabel(), framegen::FormatTimestamp(frames.times[2]));
}

// A SatNOGS export of framegen's mission ("time|HEX||station" lines) handed to the writer.
void ImportSatnogsExport(const std::string& path, ArchiveWriter& writer) {
  writer.OnSourceStart({SourceKind::kSatnogsFile, path});
  std::ifstream in(path, std::ios::binary);
  FrameBuffer buffer;
  std::uint8_t bytes[90];
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar = line.find('|'), bars = line.find("||");
    ASSERT_EQ(bars - bar - 1, 180u) << line;
    for (std::size_t i = 0; i < 90; ++i) {
      bytes[i] = static_cast<std::uint8_t>(std::stoi(line.substr(bar + 1 + 2 * i, 2), nullptr, 16));
    }
    LoadTelemetryBytes(bytes, buffer);
    const std::string station = line.substr(bars + 2, line.size() - bars - 3);  // CR LF
    testsupport::FeedFrame(writer, buffer,
                           Reception{UtcMillisFromLabel(line.substr(0, bar)), station});
  }
  writer.OnSourceDone(SourceEnd{true});
}

TEST_F(ArchiveTest, AMissionThroughAllItsFilesIsEachFrameOnce) {
  framegen::MissionOptions options;
  options.outDir = PathOf("mission");
  options.days = 2;
  options.passesPerDay = 12;
  options.framesPerPass = 50;
  framegen::MissionCounts counts;
  ASSERT_TRUE(framegen::WriteMission(options, counts));
  EXPECT_EQ(counts.frames, 2 * 12 * 50);
  // Stations overlap with each other and with the KISS captures.
  EXPECT_GT(counts.kissFrames + counts.satnogsLines, counts.frames);

  const std::string path = PathOf("archive.sqlite");
  auto store = OpenOk(path);
  ArchiveWriter writer(*store);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(options.outDir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (file.extension() == ".kss") {
      ASSERT_TRUE(ImportKissFile(file.string(), writer).problems.empty());
    } else {
      ImportSatnogsExport(file.string(), writer);
    }
  }
  EXPECT_EQ(writer.Counts().framesNew, counts.frames);
  EXPECT_EQ(writer.Counts().framesAlready, counts.kissFrames + counts.satnogsLines - counts.frames);
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM station"), 3);
  EXPECT_GT(
      QueryInt(path,
               "SELECT count(*) FROM frame WHERE origin IN (SELECT origin FROM origin_station "
               "GROUP BY origin HAVING count(*) >= 2)"),
      0);
  // Passes are more than a segment gap apart: no coarse segment holds two.
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM summary1"), 2 * 12);
}

// A frame is kept as it was received, every byte of it: two frames that differ only in their
// last byte at the same millisecond are two frames, and each is read back whole.
TEST_F(ArchiveTest, FramesAreKeptWholeToTheirLastByte) {
  auto store = OpenOk(PathOf("archive.sqlite"));
  const SimulatedFrames frames = SimulateFrames(1, 3);
  const std::int64_t t = frames.times[0];
  std::uint8_t first[90], second[90];
  std::memcpy(first, frames.Frame(0), 90);
  std::memcpy(second, frames.Frame(0), 90);
  second[89] ^= 0x5A;
  ArchiveWriter writer(*store);
  writer.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  FrameBuffer buffer;
  std::vector<std::string> received;
  for (const std::uint8_t* bytes : {first, second, first}) {
    LoadTelemetryBytes(bytes, buffer);
    received.emplace_back(reinterpret_cast<const char*>(buffer.Received()), buffer.ReceivedSize());
    testsupport::FeedFrame(writer, buffer, Reception{t, {}});
  }
  writer.OnSourceDone(SourceEnd{true});
  EXPECT_EQ(FormatArchiveCounts(writer.Counts()),
            "frames new: 2, already in the archive: 1, without a UTC time: 0");

  std::vector<std::string> archived;
  FrameBuffer back;
  ASSERT_TRUE(store->ForEachFrame(t, t + 1, [&](const ArchivedFrame& f) {
    EXPECT_FALSE(f.lastByteMissing);
    archived.emplace_back(reinterpret_cast<const char*>(f.bytes), static_cast<std::size_t>(f.size));
    LoadArchivedFrame(f, back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Received()), back.ReceivedSize()),
              archived.back());
    return true;
  }));
  EXPECT_EQ(archived, (std::vector<std::string>{received[0], received[1]}));
  EXPECT_EQ(archived[0].size(), static_cast<std::size_t>(kArchivedFrameBytes));
}

// Each frame read back tells the kind of the first source that brought it and the first
// station that heard it (of several, the one the archive knew first).
TEST_F(ArchiveTest, FramesTellTheKindOfTheirFirstSourceAndTheirStation) {
  auto store = OpenOk(PathOf("archive.sqlite"));
  const SimulatedFrames frames = SimulateFrames(6, 4);
  ArchiveWriter writer(*store);
  ImportFrames(writer, frames, 0, 2, {SourceKind::kSatnogsFile, PathOf("a.csv")}, "station-2");
  ImportFrames(writer, frames, 1, 4, {SourceKind::kKissFile, PathOf("b.kss")});
  ImportFrames(writer, frames, 3, 5, {SourceKind::kLive, "127.0.0.1:8001"});
  ImportFrames(writer, frames, 0, 1, {SourceKind::kSatnogsFile, PathOf("c.csv")}, "station-1");
  ImportFrames(writer, frames, 5, 6, {SourceKind::kSatnogsFile, PathOf("c.csv")}, "station-1");
  ASSERT_EQ(writer.Counts().framesNew, 6);
  const struct {
    SourceKind kind;
    std::string station;
  } want[] = {
      {SourceKind::kSatnogsFile, "station-2"},
      {SourceKind::kSatnogsFile, "station-2"},
      {SourceKind::kKissFile, ""},
      {SourceKind::kKissFile, ""},
      {SourceKind::kLive, ""},
      {SourceKind::kSatnogsFile, "station-1"},
  };
  // Twice: what the store learnt of origins the first time gives the same answers.
  for (int reading = 0; reading < 2; ++reading) {
    std::size_t i = 0;
    ASSERT_TRUE(
        store->ForEachFrame(kArchiveFirstMillis, kArchiveLastMillis, [&](const ArchivedFrame& f) {
          EXPECT_EQ(f.utcMillis, frames.times[i]);
          EXPECT_EQ(f.sourceKind, want[i].kind) << "frame " << i;
          EXPECT_EQ(f.station, want[i].station) << "frame " << i;
          ++i;
          return true;
        }));
    EXPECT_EQ(i, 6u);
  }
}

// The schema of version 1 as that version made it: frames of 90 bytes (the command byte and
// frame bytes 0..88), and the same tables otherwise.
constexpr const char* kVersion1Schema = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE frame (key INTEGER PRIMARY KEY, raw BLOB NOT NULL, origin INTEGER NOT NULL);
CREATE TABLE source (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, size INTEGER,
                     hash INTEGER, complete INTEGER NOT NULL DEFAULT 0,
                     added_ms INTEGER NOT NULL);
CREATE UNIQUE INDEX source_content ON source (kind, size, hash) WHERE hash IS NOT NULL;
CREATE TABLE source_name (source INTEGER NOT NULL, name TEXT NOT NULL,
                          PRIMARY KEY (source, name)) WITHOUT ROWID;
CREATE TABLE station (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE origin (id INTEGER PRIMARY KEY, members TEXT NOT NULL UNIQUE);
CREATE TABLE origin_source (origin INTEGER NOT NULL, source INTEGER NOT NULL,
                            PRIMARY KEY (origin, source)) WITHOUT ROWID;
CREATE TABLE origin_station (origin INTEGER NOT NULL, station INTEGER NOT NULL,
                             PRIMARY KEY (origin, station)) WITHOUT ROWID;
INSERT INTO source (id, kind, size, hash, complete, added_ms) VALUES (1, 0, 21840, 77, 1, 0);
INSERT INTO source_name (source, name) VALUES (1, 'pass.kss');
INSERT INTO origin (id, members) VALUES (1, 's1|');
INSERT INTO origin_source (origin, source) VALUES (1, 1);
)sql";

// An archive of version 1 holding `frames`, with its summaries, as that version left it.
void MakeVersion1Archive(const std::string& path, const SimulatedFrames& frames) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(Exec(db, "PRAGMA page_size=8192"), SQLITE_OK);
  ASSERT_EQ(Exec(db, kVersion1Schema), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO frame (key, raw, origin) VALUES (?1, ?2, 1)", -1,
                               &insert, nullptr),
            SQLITE_OK);
  ASSERT_EQ(Exec(db, "BEGIN"), SQLITE_OK);
  std::uint8_t raw[90];
  for (std::size_t i = 0; i < frames.times.size(); ++i) {
    raw[0] = 0;  // the command byte, then all but the frame's last byte
    std::memcpy(raw + 1, frames.Frame(i), 89);
    sqlite3_bind_int64(insert, 1, frames.times[i] * 1024);
    sqlite3_bind_blob(insert, 2, raw, sizeof raw, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(Exec(db, "COMMIT"), SQLITE_OK);
  // Its summaries were those of today's layout (summary version 2).
  ASSERT_EQ(archive_detail::RebuildAllSummaries(db), SQLITE_OK);
  ASSERT_EQ(Exec(db, "PRAGMA user_version=1"), SQLITE_OK);
  sqlite3_close(db);
}

// An archive of version 1 is migrated in place when opened, under the write lock (a lock held
// by another program leaves it as it was until the next open), and never rewritten: its frames
// keep their 90 bytes, are known as missing their last byte and decode as they always did;
// the same frames arriving whole are the frames already there.
TEST_F(ArchiveTest, AnArchiveOfVersion1IsMigratedAndItsFramesReadAsBefore) {
  const std::string path = PathOf("archive.sqlite");
  const SimulatedFrames frames = SimulateFrames(500, 8);
  MakeVersion1Archive(path, frames);
  const std::string framesBefore =
      QueryText(path, "SELECT group_concat(key || ':' || hex(raw), ',') FROM frame");

  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(Exec(other, "BEGIN IMMEDIATE"), SQLITE_OK);
    Status status = Status::Ok();
    EXPECT_FALSE(ArchiveStore::Open(path, status, ArchiveOptions{100}));
    EXPECT_EQ(status.Reason(), path + ": locked by another program");
    Exec(other, "ROLLBACK");
    sqlite3_close(other);
    EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), 1);
  }

  auto store = OpenOk(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
  EXPECT_EQ(QueryText(path, "SELECT group_concat(key || ':' || hex(raw), ',') FROM frame"),
            framesBefore);
  std::size_t i = 0;
  FrameBuffer original, back;
  ChannelValues want, got;
  ASSERT_TRUE(
      store->ForEachFrame(kArchiveFirstMillis, kArchiveLastMillis, [&](const ArchivedFrame& f) {
        EXPECT_EQ(f.size, kVersion1FrameBytes);
        EXPECT_TRUE(f.lastByteMissing);
        EXPECT_EQ(f.sourceKind, SourceKind::kKissFile);
        LoadTelemetryBytes(frames.Frame(i), original);
        LoadArchivedFrame(f, back);
        EXPECT_EQ(back.ReceivedSize(), static_cast<std::size_t>(kArchivedFrameBytes));
        EXPECT_EQ(back.Received()[kArchivedFrameBytes - 1], 0);
        EXPECT_EQ(back.HexDump(), original.HexDump());
        DecodeValues(original, want);
        DecodeValues(back, got);
        EXPECT_EQ(got, want) << "frame " << i;
        ++i;
        return true;
      }));
  EXPECT_EQ(i, frames.times.size());
  // Its summaries still hold for its frames.
  std::vector<ColumnStats> columns;
  ASSERT_TRUE(
      store->ColumnSummary({0}, frames.times.front(), frames.times.back() + 1, 97, columns));
  const std::vector<ColumnStats> brute =
      BruteForce(*store, 0, frames.times.front(), frames.times.back() + 1, 97);
  for (std::size_t c = 0; c < brute.size(); ++c) {
    EXPECT_EQ(columns[c].count, brute[c].count) << "column " << c;
    EXPECT_EQ(columns[c].max, brute[c].max) << "column " << c;
  }

  ArchiveWriter writer(*store);
  ImportFrames(writer, frames, 0, frames.times.size());
  EXPECT_EQ(writer.Counts().framesNew, 0);
  EXPECT_EQ(writer.Counts().framesAlready, static_cast<std::int64_t>(frames.times.size()));
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM frame WHERE length(raw) = 90"), 500);
  // Its frames lack their last byte: never offered to the SatNOGS DB, where a frame goes whole.
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM submission"), 0);
  ArchiveSubmissions submissions(*store);
  std::vector<ShareCandidate> offered;
  ASSERT_TRUE(submissions.NextToShare(FirstFrameKeyOf(kArchiveFirstMillis) - 1, 10, offered));
  EXPECT_TRUE(offered.empty());
}

// An archive of version 2 gets the submission table of version 3 when opened, empty: no frame
// has been offered; a frame's tries are kept there from then on.
TEST_F(ArchiveTest, AnArchiveOfVersion2GetsTheSubmissionTable) {
  const std::string path = PathOf("archive.sqlite");
  const SimulatedFrames frames = SimulateFrames(5, 3);
  {
    auto store = OpenOk(path);
    ArchiveWriter writer(*store);
    ImportFrames(writer, frames, 0, 5);
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(Exec(db, "DROP TABLE submission; PRAGMA user_version=2"), SQLITE_OK);
    sqlite3_close(db);
  }
  // Opened again in a process that knows the file as current already.
  std::thread([&] {
    auto store = OpenOk(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM submission"), 0);
    ArchiveSubmissions submissions(*store);
    std::vector<ShareCandidate> offered;
    ASSERT_TRUE(submissions.NextToShare(FirstFrameKeyOf(kArchiveFirstMillis) - 1, 10, offered));
    EXPECT_EQ(offered.size(), 5u);
  }).join();
}

// The frames offered to the SatNOGS DB: received by this station (a capture or a live
// connection brought them, whatever else did too), not by SatNOGS alone; oldest first; not
// once sent or refused; again while they wait. Each try is kept with its times and answer.
TEST_F(ArchiveTest, SubmissionsOfferOwnFramesUntilSentOrRefused) {
  const std::string path = PathOf("archive.sqlite");
  const SimulatedFrames frames = SimulateFrames(8, 5);
  auto store = OpenOk(path);
  {
    ArchiveWriter writer(*store);
    // 0..3 from an export only; 2..5 from a capture; 6..7 live.
    ImportFrames(writer, frames, 0, 4, {SourceKind::kSatnogsFile, PathOf("x.csv")}, "station-1");
    ImportFrames(writer, frames, 2, 6, {SourceKind::kKissFile, PathOf("pass.kss")});
    ImportFrames(writer, frames, 6, 8);
  }
  ArchiveSubmissions submissions(*store);
  const std::int64_t before = FirstFrameKeyOf(kArchiveFirstMillis) - 1;
  std::vector<ShareCandidate> offered;
  auto times = [&] {
    std::vector<std::int64_t> t;
    for (const ShareCandidate& c : offered) t.push_back(c.utcMillis);
    return t;
  };
  ASSERT_TRUE(submissions.NextToShare(before, 100, offered));
  ASSERT_EQ(times(),
            (std::vector<std::int64_t>{frames.times[2], frames.times[3], frames.times[4],
                                       frames.times[5], frames.times[6], frames.times[7]}));
  EXPECT_EQ(offered[0].size, kArchivedFrameBytes);
  EXPECT_EQ(offered[0].bytes[0], 0);
  EXPECT_EQ(std::memcmp(offered[0].bytes.data() + 1, frames.Frame(2), 90), 0);

  std::optional<std::int64_t> key;
  ASSERT_TRUE(submissions.FindFrame(frames.times[3], offered[1].bytes.data(), 91, key));
  EXPECT_EQ(key, offered[1].key);
  ASSERT_TRUE(submissions.Record(offered[0].key, SubmissionState::kSent, 1000, "HTTP 201"));
  ASSERT_TRUE(submissions.Record(offered[1].key, SubmissionState::kWaiting, 1000, "HTTP 503"));
  ASSERT_TRUE(submissions.Record(offered[2].key, SubmissionState::kRefused, 1000, "HTTP 400 x"));
  ASSERT_TRUE(submissions.Record(offered[1].key, SubmissionState::kWaiting, 2500, "timeout"));
  std::optional<SubmissionState> state;
  ASSERT_TRUE(submissions.StateOf(offered[2].key, state));
  EXPECT_EQ(state, SubmissionState::kRefused);
  ASSERT_TRUE(submissions.StateOf(offered[3].key, state));
  EXPECT_FALSE(state);
  EXPECT_EQ(QueryText(path,
                      "SELECT state || ' ' || tries || ' ' || first_ms || ' ' || last_ms || "
                      "' ' || answer FROM submission WHERE frame = " +
                          std::to_string(offered[1].key)),
            "0 2 1000 2500 timeout");

  ASSERT_TRUE(submissions.NextToShare(offered[1].key - 1, 2, offered));
  EXPECT_EQ(times(), (std::vector<std::int64_t>{frames.times[3], frames.times[5]}));
  std::int64_t count = 0;
  ASSERT_TRUE(submissions.CountToShare(before + 1, count));
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(submissions.CountToShare(FirstFrameKeyOf(frames.times[6]), count));
  EXPECT_EQ(count, 2);
}

// The stores of a thread share its connection and those of another thread have their own; a
// second writer on a thread whose connection has a writer takes one of its own, so that it
// neither commits nor rolls back the other's frames: it waits for them as another program
// would, here past its busy timeout.
TEST_F(ArchiveTest, StoresShareTheirThreadsConnectionAndWritersKeepTheirTransactions) {
  const std::string path = PathOf("archive.sqlite");
  auto first = OpenOk(path);
  auto second = OpenOk(m_dir + "/./archive.sqlite", ArchiveOptions{100});
  EXPECT_EQ(first->Handle(), second->Handle());
  sqlite3* elsewhere = nullptr;
  std::thread([&] { elsewhere = OpenOk(path)->Handle(); }).join();
  EXPECT_NE(elsewhere, first->Handle());

  const SimulatedFrames frames = SimulateFrames(20, 6);
  ArchiveWriter open(*first, ArchiveWriterOptions{std::chrono::hours(1)});
  FrameBuffer buffer;
  open.OnSourceStart({SourceKind::kSatnogsFile, PathOf("not-there.csv")});
  for (std::size_t i = 0; i < 10; ++i) {
    LoadTelemetryBytes(frames.Frame(i), buffer);
    testsupport::FeedFrame(open, buffer, Reception{frames.times[i], "station-3"});
  }
  {
    ArchiveWriter other(*second);
    ImportFrames(other, frames, 10, 20);
    EXPECT_EQ(other.LastFailure().Reason(), second->Path() + ": locked by another program");
    EXPECT_EQ(other.Counts().framesNotArchived, 10);
  }
  open.OnSourceDone(SourceEnd{true});
  EXPECT_TRUE(open.LastFailure()) << open.LastFailure().Reason();
  EXPECT_EQ(open.Counts().framesNew, 10);
  ArchiveWriter again(*second);
  ImportFrames(again, frames, 10, 20);
  EXPECT_EQ(again.Counts().framesNew, 10);
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM frame"), 20);
}

// As the window does: a store keeps writing while other stores of the same file are opened
// and closed in the same process, and another program imports at the same time (opening and
// closing its own connections, and with the last one checkpointing and removing the
// write-ahead log when it believes nobody else has the file open). Nothing may break the
// process's locks: every frame is there at the end and the file is sound.
TEST_F(ArchiveTest, StoresOpenedAndClosedBesideAWriterLoseNoFrame) {
  const std::string path = PathOf("archive.sqlite");
  OpenOk(path).reset();
  constexpr std::size_t kBatches = 40, kBatch = 50;
  const SimulatedFrames frames = SimulateFrames(2 * kBatches * kBatch, 12);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    for (std::size_t k = 0; k < kBatches; ++k) {
      Status status = Status::Ok();
      auto store = ArchiveStore::Open(path, status, ArchiveOptions{10000});
      if (!store) _exit(2);
      ArchiveWriter writer(*store);
      const std::size_t from = (kBatches + k) * kBatch;
      ImportFrames(writer, frames, from, from + kBatch, {SourceKind::kLive, "127.0.0.1:8002"});
      ok = ok && writer.LastFailure().IsOk() && writer.Counts().framesNew == kBatch;
      usleep(2000);
    }
    _exit(ok ? 0 : 1);
  }
  {
    auto store = OpenOk(path, ArchiveOptions{10000});
    ArchiveWriter writer(*store, ArchiveWriterOptions{std::chrono::milliseconds(0)});
    for (std::size_t k = 0; k < kBatches; ++k) {
      ImportFrames(writer, frames, k * kBatch, (k + 1) * kBatch);
      auto other = OpenOk(path);
      if (!other) break;
      ArchiveInfo info;
      EXPECT_TRUE(other->Info(info));
      usleep(2000);
    }
    EXPECT_TRUE(writer.LastFailure()) << writer.LastFailure().Reason();
    EXPECT_EQ(writer.Counts().framesNew, static_cast<std::int64_t>(kBatches * kBatch));
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(QueryText(path, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM frame"),
            static_cast<std::int64_t>(frames.times.size()));
  auto store = OpenOk(path);
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info));
  EXPECT_EQ(info.frames, static_cast<std::int64_t>(frames.times.size()));
}

// `count` frames in passes of 240 one second apart, whose lamps take turns frame by frame (lit
// 1, 2, 4, all dark, now and then bit 20 too), so that most segments hold lit and dark.
SimulatedFrames LampTurns(std::size_t count) {
  SimulatedFrames frames;
  std::int64_t t = 1767225600000;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = (i % 4 == 3 ? 0u : 1u << (i % 4)) | (i % 1000 == 7 ? 1u << 20 : 0);
    const std::string frame = testsupport::TelemetryFrame({{kSystemsOnChannel, bits}, {0, 100}});
    frames.bytes.insert(frames.bytes.end(), frame.begin() + 1, frame.end());
    frames.times.push_back(t);
    t += i % 240 == 239 ? 97 * 60000 : 1000;
  }
  return frames;
}

// The lamps of each column, read frame by frame.
std::vector<ColumnLamps> BruteLamps(ArchiveStore& store, std::int64_t from, std::int64_t to,
                                    int columns) {
  std::vector<ColumnLamps> out(static_cast<std::size_t>(columns));
  FrameBuffer buffer;
  ChannelValues values;
  EXPECT_TRUE(store.ForEachFrame(from, to, [&](const ArchivedFrame& f) {
    LoadArchivedFrame(f, buffer);
    DecodeValues(buffer, values);
    const std::uint32_t on = LampBitsOf(values);
    ColumnLamps& c = out[static_cast<std::size_t>(ColumnOf(f.utcMillis, from, to, columns))];
    c.on |= on;
    c.off |= ~on & ((1u << kLampCount) - 1);
    return true;
  }));
  return out;
}

void ExpectLampsExact(ArchiveStore& store, const SimulatedFrames& frames) {
  const std::int64_t first = frames.times.front(), end = frames.times.back() + 1;
  const std::int64_t span = end - first;
  const struct {
    std::int64_t from, to;
    int columns;
  } ranges[] = {{first, end, 1},
                {first, end, 7},
                {first, end, 1920},
                {first + span / 3, first + span / 3 + 600000, 97},
                {first + 1234, end - 4321, 2000},
                {first + span / 2, first + span / 2 + 5000, 300}};
  for (const auto& r : ranges) {
    std::vector<ColumnLamps> got;
    ASSERT_TRUE(store.LampColumns(r.from, r.to, r.columns, got));
    const std::vector<ColumnLamps> want = BruteLamps(store, r.from, r.to, r.columns);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) {
      EXPECT_EQ(got[c].on, want[c].on) << r.columns << " columns, column " << c;
      EXPECT_EQ(got[c].off, want[c].off) << r.columns << " columns, column " << c;
    }
  }
}

TEST_F(ArchiveTest, LampColumnsAreExactAtEveryZoom) {
  auto store = OpenOk(PathOf("archive.sqlite"));
  ASSERT_TRUE(store);
  const SimulatedFrames frames = LampTurns(30000);
  ArchiveWriter writer(*store);
  // In two sources, the second inside the time of the first: segments are cut again.
  ImportFrames(writer, frames, 0, 20000, {SourceKind::kKissFile, "first.kss"});
  ImportFrames(writer, frames, 15000, 30000, {SourceKind::kKissFile, "second.kss"});
  ASSERT_TRUE(writer.LastFailure());
  // The segments do mix lit and dark lamps.
  EXPECT_GT(QueryInt(PathOf("archive.sqlite"),
                     "SELECT count(*) FROM summary1 WHERE lamps_on & lamps_off != 0"),
            0);
  ExpectLampsExact(*store, frames);
}

// An archive of version 3 (no lamps in its segments) gets them computed in place when it is
// opened: the same as an archive made with them, its frames and segments untouched.
TEST_F(ArchiveTest, AnArchiveOfVersion3GetsTheLampsOfItsSegments) {
  const std::string path = PathOf("archive.sqlite");
  const SimulatedFrames frames = LampTurns(12000);
  const char* const kSegments =
      "SELECT group_concat(first_key || ':' || last_key || ':' || frames || ':' || lamps_on || "
      "':' || lamps_off, ',') FROM (SELECT * FROM summary0 UNION ALL SELECT first_key, last_key, "
      "frames, NULL, lamps_on, lamps_off FROM summary1)";
  const char* const kFrames = "SELECT group_concat(key || ':' || hex(raw), ',') FROM frame";
  std::string segments, stored;
  {
    auto store = OpenOk(path);
    ASSERT_TRUE(store);
    ArchiveWriter writer(*store);
    ImportFrames(writer, frames, 0, frames.times.size(), {SourceKind::kKissFile, "mission.kss"});
  }
  segments = QueryText(path, kSegments);
  stored = QueryText(path, kFrames);
  // Made into what version 3 left: the lamps' columns gone.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(Exec(db,
                   "ALTER TABLE summary0 DROP COLUMN lamps_on; "
                   "ALTER TABLE summary0 DROP COLUMN lamps_off; "
                   "ALTER TABLE summary1 DROP COLUMN lamps_on; "
                   "ALTER TABLE summary1 DROP COLUMN lamps_off; PRAGMA user_version=3"),
              SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(QueryInt(path,
                     "SELECT count(*) FROM pragma_table_info('summary1') "
                     "WHERE name = 'lamps_on'"),
            0);
  auto store = OpenOk(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
  EXPECT_EQ(QueryText(path, kSegments), segments);
  EXPECT_EQ(QueryText(path, kFrames), stored);
  ExpectLampsExact(*store, frames);
}

}  // namespace
}  // namespace kestul
