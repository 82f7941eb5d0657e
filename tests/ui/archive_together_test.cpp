// The window's archive shared with everyone else at once: the Mission History window open, a
// live pass arriving in the window, and kestul-cli importing a capture into the same archive in
// another process. Nothing may hurt the file: every frame of both arrives, and the archive is
// whole afterwards.
#include <sqlite3.h>

#include <QAction>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <string>

#include "archive/archive_store.h"
#include "history/history_command.h"
#include "history_window.h"
#include "support/kiss_bytes.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

constexpr int kLiveFrames = 499;
constexpr int kImportFrames = 30000;

// "2023-03-01 HH:MM:SS" for second i of the day: the import's times, apart from the live ones.
std::string ImportTimestamp(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2023-03-01 %02d:%02d:%02d", i / 3600, (i / 60) % 60, i % 60);
  return text;
}

// One SQL answer of the archive as text, read with SQLite alone.
std::string Ask(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (text != nullptr) answer = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  } else {
    answer = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return answer;
}

TEST(ArchiveTogether, HistoryLivePassAndAnImportElsewhereLeaveAWholeArchive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString archive = dir.filePath("mission.sqlite");
  const std::string archivePath = QFile::encodeName(archive).toStdString();
  WriteFile(dir.filePath("conf.ini"), "ARCHIVE_PATH=" + archivePath + "\r\n");
  std::string capture;
  for (int i = 0; i < kImportFrames; ++i) {
    capture += testsupport::KissLabelFrame(ImportTimestamp(i));
    capture += testsupport::KissFrame(TelemetryFrame({{0, 2000u + static_cast<unsigned>(i % 97)}}));
  }
  WriteFile(dir.filePath("import.kss"), capture);

  Window w = MakeWindow({dir.path(), {}});
  // The archive exists before the history window opens on it.
  w.form->LoadFiles({QStringLiteral(KESTUL_SAMPLES_DIR "/kestul-pass.kss")});
  ASSERT_TRUE(WaitForArchive(*w.form));
  ASSERT_TRUE(El(*w.form).Text4->text().endsWith("archived: 240 new"))
      << El(*w.form).Text4->text().toStdString();
  w.form->History().SetArchivePath(archivePath);
  w.form->findChild<QAction*>("MnuHistory")->trigger();
  ui::HistoryWindow* history = w.form->History().Window();
  ASSERT_NE(history, nullptr);

  QTcpServer tnc;
  ASSERT_TRUE(tnc.listen(QHostAddress::LocalHost));
  w.dialogs->liveAnswers.push_back({"127.0.0.1", tnc.serverPort(), dir.filePath("live.kss")});
  El(*w.form).MnuConnectTnc->trigger();
  ASSERT_TRUE(WaitUntil([&] { return tnc.hasPendingConnections(); }));
  QTcpSocket* client = tnc.nextPendingConnection();

  QProcess import;
  import.setProcessChannelMode(QProcess::MergedChannels);
  import.start(KESTUL_CLI_PATH, {"--archive=" + archive, dir.filePath("import.kss")});
  ASSERT_TRUE(import.waitForStarted());

  // Live frames one a few milliseconds apart, the window reading, its history window looking
  // at the archive, all while the import writes.
  for (int i = 0; i < kLiveFrames; ++i) {
    const std::string bytes = testsupport::KissLabelFrame(TimestampOf(i)) +
                              testsupport::KissFrame(TelemetryFrame({{0, 2500u + (i % 50u)}}));
    client->write(bytes.data(), static_cast<qint64>(bytes.size()));
    client->flush();
    WaitUntil([] { return false; }, 4);
  }
  ASSERT_TRUE(WaitUntil([&] { return w.form->State().table.RecordCount() == kLiveFrames; }));
  ASSERT_TRUE(WaitUntil([&] { return import.state() == QProcess::NotRunning; }, 120000));
  EXPECT_EQ(import.exitCode(), 0) << import.readAll().toStdString();
  // The history window follows the import and the pass by itself.
  const std::int64_t all = 240 + kLiveFrames + kImportFrames;
  EXPECT_TRUE(WaitUntil([&] { return history->Plot()->Extent().frames == all; }, 15000))
      << history->Plot()->Extent().frames;
  El(*w.form).MnuConnectTnc->trigger();  // disconnect: the session's last frames committed
  w.form.reset();

  EXPECT_EQ(Ask(archivePath, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Ask(archivePath, "SELECT count(*) FROM frame"), std::to_string(all));
}

}  // namespace
}  // namespace kestul::uitest
