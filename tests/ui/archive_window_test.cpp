// The window and the mission archive: a load adds "archived: N new" to its status line, conf.ini
// names the archive or turns archiving off, and an archive that cannot be opened is told once
// while the load completes.
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <string>

#include "archive/archive_store.h"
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
  EXPECT_EQ(El(*w.form).Text4->text(), kSample + " - archived: 240 new");
  EXPECT_EQ(w.form->State().table.RecordCount(), 240);
  w.form->LoadFiles({kSample});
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
  Status status = Status::Ok();
  const auto store = ArchiveStore::Open(Bytes("m.sqlite"), status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveInfo info;
  ASSERT_TRUE(store->Info(info).IsOk());
  EXPECT_EQ(info.frames, 240);
}

}  // namespace
}  // namespace kestul::uitest
