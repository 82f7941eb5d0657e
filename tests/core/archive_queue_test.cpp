// Archiving on a thread of its own (real SQLite files in a temporary folder): every record
// handed over arrives even through a queue far smaller than the load, the archive it leaves is
// the one a writer on the loading thread leaves, live frames are committed when the queue runs
// dry, and the end of a session is told.
#include "archive/archive_queue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "archive/archive_writer.h"
#include "support/archive_import.h"

namespace kestul {
namespace {

namespace fs = std::filesystem;
using testsupport::LoadTelemetryBytes;
using testsupport::SimulatedFrames;
using testsupport::SimulateFrames;

class ArchiveQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestul-queue-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string PathOf(const std::string& name) const { return (fs::path(m_dir) / name).string(); }

  std::string m_dir;
};

// Frames [first, last) as one source, with a station on every third.
void Feed(RecordSink& sink, const SimulatedFrames& frames, std::size_t first, std::size_t last,
          const SourceInfo& source, const SourceEnd& end) {
  FrameBuffer buffer;
  sink.OnSourceStart(source);
  for (std::size_t i = first; i < last; ++i) {
    LoadTelemetryBytes(frames.Frame(i), buffer);
    testsupport::FeedFrame(sink, buffer, Reception{frames.times[i], i % 3 == 0 ? "DL0ABC" : ""});
  }
  sink.OnSourceDone(end);
}

// The frames, sources, stations and origins of an archive as text (not the times the sources
// were added, and not the summaries, whose segments are cut where the transactions happened to
// end).
std::string Contents(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string text;
  for (const char* sql :
       {"SELECT key, hex(raw), origin FROM frame ORDER BY key",
        "SELECT id, kind, size, hash, complete FROM source ORDER BY id",
        "SELECT source, name FROM source_name ORDER BY 1, 2",
        "SELECT id, name FROM station ORDER BY id", "SELECT id, members FROM origin ORDER BY id"}) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* value = sqlite3_column_text(statement, c);
        text += value ? reinterpret_cast<const char*>(value) : "NULL";
        text += '|';
      }
      text += '\n';
    }
    sqlite3_finalize(statement);
    text += "--\n";
  }
  sqlite3_close(db);
  return text;
}

TEST_F(ArchiveQueueTest, AFullQueueMakesTheLoadWaitAndLosesNothing) {
  const SimulatedFrames frames = SimulateFrames(6000, 3);
  const SourceInfo file{SourceKind::kKissFile, "/data/pass.kss"};
  const SourceEnd end{true, true, 0x1234, 540000};
  // The same two sources (the second a live one) through a writer on this thread ...
  {
    Status status = Status::Ok();
    auto store = ArchiveStore::Open(PathOf("direct.sqlite"), status);
    ASSERT_TRUE(store) << status.Reason();
    ArchiveWriter writer(*store);
    Feed(writer, frames, 0, 4000, file, end);
    Feed(writer, frames, 3000, 6000, {SourceKind::kLive, "127.0.0.1:8001"}, SourceEnd{false});
  }
  // ... and through a queue of 16 slots, whose producer has to wait again and again.
  Status status = Status::Ok();
  ArchiveQueueOptions options;
  options.capacity = 16;
  // The wait hook runs at every look at a full queue.
  options.waitSlice = std::chrono::milliseconds(0);
  auto queue = ArchiveQueue::Start(PathOf("queued.sqlite"), status, options);
  ASSERT_TRUE(queue) << status.Reason();
  int waits = 0;
  queue->SetWaitHook([&] { ++waits; });
  int finishedTold = 0;
  queue->SetProgressHook([&](const ArchiveProgress& p) { finishedTold += p.finished ? 1 : 0; });
  Feed(*queue, frames, 0, 4000, file, end);
  Feed(*queue, frames, 3000, 6000, {SourceKind::kLive, "127.0.0.1:8001"}, SourceEnd{false});
  queue->Finish();
  ASSERT_TRUE(queue->Wait(std::chrono::seconds(60)));

  const ArchiveProgress progress = queue->Progress();
  EXPECT_TRUE(progress.finished);
  EXPECT_EQ(finishedTold, 1);
  EXPECT_EQ(progress.framesQueued, 7000);
  EXPECT_EQ(progress.framesArchived, 7000);
  EXPECT_EQ(progress.counts.framesNew, 6000);
  EXPECT_EQ(progress.counts.framesAlready, 1000);
  EXPECT_EQ(progress.counts.framesNotArchived, 0);
  EXPECT_TRUE(progress.lastFailure.IsOk());
  EXPECT_GT(waits, 0);
  EXPECT_EQ(Contents(PathOf("queued.sqlite")), Contents(PathOf("direct.sqlite")));
}

TEST_F(ArchiveQueueTest, LiveFramesAreCommittedWhenTheQueueRunsDry) {
  const SimulatedFrames frames = SimulateFrames(50, 5);
  Status status = Status::Ok();
  auto queue = ArchiveQueue::Start(PathOf("live.sqlite"), status);
  ASSERT_TRUE(queue) << status.Reason();
  FrameBuffer buffer;
  queue->OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  for (std::size_t i = 0; i < 50; ++i) {
    LoadTelemetryBytes(frames.Frame(i), buffer);
    testsupport::FeedFrame(*queue, buffer, Reception{frames.times[i], {}});
  }
  // The session goes on; another connection (this thread's) sees the frames committed.
  auto store = ArchiveStore::Open(PathOf("live.sqlite"), status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveInfo info;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (store->Info(info).IsOk() && info.frames < 50 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(info.frames, 50);
  EXPECT_FALSE(queue->Progress().finished);
  queue->OnSourceDone(SourceEnd{false});
  queue->Finish();
  ASSERT_TRUE(queue->Wait(std::chrono::seconds(10)));
  // What comes after the end is not archived, and is counted so.
  EXPECT_EQ(queue->Progress().counts.framesNotArchived, 0);
  queue->OnRecord(Record{});
  EXPECT_EQ(queue->Progress().counts.framesNew, 50);
  EXPECT_EQ(queue->Progress().counts.framesNotArchived, 1);
}

TEST_F(ArchiveQueueTest, AnArchiveThatCannotBeOpenedIsToldAtTheStart) {
  const std::string path = PathOf("notes.sqlite");
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("these are notes, not an archive\n", file);
    std::fclose(file);
  }
  Status status = Status::Ok();
  EXPECT_FALSE(ArchiveQueue::Start(path, status));
  EXPECT_EQ(status.Reason(), path + ": not an SQLite database");
}

}  // namespace
}  // namespace kestul
