// The window and the mission archive: a load adds "archived: N new" to its status line, conf.ini
// names the archive or turns archiving off, an archive that cannot be opened is told once while
// the load completes, the archive is written by a worker while the window answers, and a close
// waits for its commit.
#include <sqlite3.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "archive/archive_store.h"
#include "support/kiss_bytes.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

const QString kSample = QStringLiteral(KESTUL_SAMPLES_DIR "/kestul-pass.kss");

class WindowArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.path() + "/" + name; }
  // A window whose program folder holds a conf.ini of `settings`.
  Window WindowWith(const std::string& settings) {
    WriteFile(Path("conf.ini"), settings);
    return MakeWindow({dir.path(), {}});
  }
  std::string Bytes(const QString& name) const {
    return QFile::encodeName(Path(name)).toStdString();
  }

  QTemporaryDir dir;
};

TEST_F(WindowArchiveTest, StatusLineTellsTheNewFrames) {
  Window w = WindowWith("ARCHIVE_PATH=" + Bytes("m.sqlite") + "\r\n");
  w.form->LoadFiles({kSample});
  ASSERT_TRUE(WaitForArchive(*w.form));
  EXPECT_EQ(El(*w.form).Text4->text(), kSample + " - archived: 240 new");
  EXPECT_EQ(w.form->State().table.RecordCount(), 240);
  w.form->LoadFiles({kSample});
  ASSERT_TRUE(WaitForArchive(*w.form));
  EXPECT_EQ(El(*w.form).Text4->text(), kSample + " - archived: 0 new");

  Status status = Status::Ok();
  const auto store = ArchiveStore::Open(Bytes("m.sqlite"), status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info).IsOk());
  EXPECT_EQ(info.frames, 240);
}

TEST_F(WindowArchiveTest, ArchiveOffLeavesNoArchive) {
  Window w = WindowWith("ARCHIVE=0\r\nARCHIVE_PATH=" + Bytes("off.sqlite") + "\r\n");
  w.form->LoadFiles({kSample});
  EXPECT_EQ(El(*w.form).Text4->text(), kSample);
  EXPECT_EQ(w.form->State().table.RecordCount(), 240);
  EXPECT_FALSE(QFile::exists(Path("off.sqlite")));
  EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/kestul/archive.sqlite"));
}

// Without ARCHIVE_PATH the default archive is used: in the tests, their own data folder.
TEST_F(WindowArchiveTest, DefaultArchiveIsUnderTheDataFolder) {
  Window w = WindowWith("");
  w.form->LoadFiles({kSample});
  ASSERT_TRUE(WaitForArchive(*w.form));
  EXPECT_EQ(El(*w.form).Text4->text(), kSample + " - archived: 240 new");
  EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/kestul/archive.sqlite"));
}

TEST_F(WindowArchiveTest, UnusableArchiveIsToldOnceAndTheLoadCompletes) {
  const std::string notes = "these are notes, not an archive\n";
  WriteFile(Path("notes.sqlite"), notes);
  Window w = WindowWith("ARCHIVE_PATH=" + Bytes("notes.sqlite") + "\r\n");
  w.form->LoadFiles({kSample});
  const QString first = El(*w.form).Text4->text();
  EXPECT_TRUE(first.startsWith(kSample + " - not archived: " + Path("notes.sqlite")))
      << first.toStdString();
  EXPECT_EQ(w.form->State().table.RecordCount(), 240);
  w.form->LoadFiles({kSample});
  EXPECT_EQ(El(*w.form).Text4->text(), kSample);
  QFile file(Path("notes.sqlite"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), notes);
}

// The archive itself chosen as an input is not read: reading it would open and close the file
// beside the window's own connections to it, which drops their locks.
TEST_F(WindowArchiveTest, TheArchiveItselfIsNotReadAsAnInput) {
  Window w = WindowWith("ARCHIVE_PATH=" + Bytes("m.sqlite") + "\r\n");
  w.form->LoadFiles({kSample});
  w.form->LoadFiles({Path("m.sqlite")});
  const QString told = El(*w.form).Text4->text();
  EXPECT_TRUE(told.contains("it is the mission archive itself")) << told.toStdString();
  ASSERT_TRUE(WaitForArchive(*w.form));
  Status status = Status::Ok();
  const auto store = ArchiveStore::Open(Bytes("m.sqlite"), status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info).IsOk());
  EXPECT_EQ(info.frames, 240);
}

// "2024-06-DD HH:MM:SS" for frame i, a second apart from 2024-06-01 00:00:00.
std::string LabelOf(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-06-%02d %02d:%02d:%02d", 1 + i / 86400, (i / 3600) % 24,
                (i / 60) % 60, i % 60);
  return text;
}

// A load larger than the archive's queue: the reading waits for the worker while the window's
// events run, the load ends while the worker still writes (and the window answers meanwhile),
// and in the end every frame is archived.
TEST_F(WindowArchiveTest, ALoadWithArchivingLeavesTheWindowAnswering) {
  constexpr int kFrames = 200000;
  std::string capture;
  for (int i = 0; i < kFrames; ++i) {
    capture += testsupport::KissLabelFrame(LabelOf(i));
    capture += testsupport::KissFrame(TelemetryFrame({{0, static_cast<unsigned>(i % 4000)}}));
  }
  WriteFile(Path("big.kss"), capture);
  Window w = WindowWith("ARCHIVE_PATH=" + Bytes("m.sqlite") + "\r\n");
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  w.form->LoadFiles({Path("big.kss")});
  EXPECT_GT(ticks, 0);
  // The window is free while the archive still works: an event runs before it has committed.
  bool busyWhenAnswered = false;
  bool answered = false;
  QTimer::singleShot(0, [&] {
    answered = true;
    busyWhenAnswered = w.form->Archive().Busy();
  });
  ASSERT_TRUE(WaitUntil([&] { return answered; }));
  EXPECT_TRUE(busyWhenAnswered);
  ASSERT_TRUE(WaitForArchive(*w.form, 120000));
  EXPECT_EQ(El(*w.form).Text4->text(),
            Path("big.kss") + " - 199000 frames dropped (table full), archived: 200000 new");
  Status status = Status::Ok();
  const auto store = ArchiveStore::Open(Bytes("m.sqlite"), status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info).IsOk());
  EXPECT_EQ(info.frames, kFrames);
}

// Closing the window while the archive cannot commit yet (another program holds its write
// lock): the window says so and stays until the commit, then closes; nothing is lost.
TEST_F(WindowArchiveTest, ClosingWaitsForTheArchiveToCommit) {
  {
    Status status = Status::Ok();
    ASSERT_TRUE(ArchiveStore::Open(Bytes("m.sqlite"), status)) << status.Reason();
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Bytes("m.sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  Window w = WindowWith("ARCHIVE_PATH=" + Bytes("m.sqlite") + "\r\n");
  w.form->show();
  w.form->LoadFiles({kSample});
  w.form->close();
  EXPECT_TRUE(w.form->isVisible());
  EXPECT_TRUE(El(*w.form).Text4->text().startsWith("Closing: the archive commits"))
      << El(*w.form).Text4->text().toStdString();
  WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(w.form->isVisible());
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(WaitUntil([&] { return !w.form->isVisible(); }));
  Status status = Status::Ok();
  const auto store = ArchiveStore::Open(Bytes("m.sqlite"), status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info).IsOk());
  EXPECT_EQ(info.frames, 240);
}

}  // namespace
}  // namespace kestul::uitest
