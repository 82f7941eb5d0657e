// File > Mission History...: the history window over the mission archive (a real SQLite file),
// the archive that is not there yet, HISTORY_GAP_S from conf.ini, and a pass opened from the
// history window into the record table.
#include "history/history_command.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <filesystem>

#include "archive/archive_writer.h"
#include "history_window.h"
#include "limits/limits_commands.h"
#include "support/archive_import.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

QAction* HistoryAction(const ui::Form1& form) { return form.findChild<QAction*>("MnuHistory"); }

QString StatisticsText(const ui::HistoryWindow& window) {
  for (QPlainTextEdit* edit : window.findChildren<QPlainTextEdit*>())
    if (edit->accessibleName() == "Statistics") return edit->toPlainText();
  return {};
}

TEST(MissionHistory, MissingArchiveIsToldAndNotCreated) {
  QTemporaryDir dir;
  const std::string path = QFile::encodeName(dir.path() + "/none/archive.sqlite").toStdString();
  Window w = MakeWindow({dir.path(), {}});
  w.form->History().SetArchivePath(path);
  QAction* action = HistoryAction(*w.form);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Mission History...");
  action->trigger();
  ui::HistoryWindow* history = w.form->History().Window();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  history->UpdateStatistics();
  EXPECT_TRUE(StatisticsText(*history).contains("no archive yet"))
      << StatisticsText(*history).toStdString();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(w.form->History().LoadPass(0, 1), 0);
  EXPECT_TRUE(El(*w.form).Text4->text().contains("no archive yet"));
}

TEST(MissionHistory, GapFromConfIniAndAPassIntoTheTable) {
  QTemporaryDir dir;
  WriteFile(dir.path() + "/conf.ini", "HISTORY_GAP_S=300\r\n");
  const std::string path = QFile::encodeName(dir.path() + "/archive.sqlite").toStdString();
  {
    Status status = Status::Ok();
    auto store = ArchiveStore::Open(path, status);
    ASSERT_TRUE(store) << status.Reason();
    ArchiveWriter writer(*store);
    testsupport::ImportKissFile(KESTUL_SAMPLES_DIR "/kestul-pass.kss", writer);
    ASSERT_GT(writer.Counts().framesNew, 2);
  }
  Window w = MakeWindow({dir.path(), {}});
  w.form->show();
  w.form->History().SetArchivePath(path);
  HistoryAction(*w.form)->trigger();
  ui::HistoryWindow* history = w.form->History().Window();
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->GapSeconds(), 300);
  const ui::MissionExtent extent = history->Plot()->Extent();
  ASSERT_GT(extent.frames, 2);
  history->UpdateStatistics();
  EXPECT_FALSE(StatisticsText(*history).contains("no archive yet"));

  // The whole pass from the history window, as a click on one of its frames asks for it; then
  // all but the first frame.
  const Elements e = El(*w.form);
  emit history->OpenPassRequested(extent.firstMs, extent.lastMs);
  EXPECT_EQ(w.form->State().table.RecordCount(), extent.frames);
  EXPECT_TRUE(
      e.Text4->text().startsWith(QString("Mission History: %1 records of ").arg(extent.frames)))
      << e.Text4->text().toStdString();
  EXPECT_FALSE(e.Text1[0]->text().isEmpty());
  EXPECT_EQ(w.form->History().LoadPass(extent.firstMs + 1, extent.lastMs), extent.frames - 1);
  EXPECT_EQ(w.form->State().table.RecordCount(), extent.frames - 1);
}

// A limits file loaded in the main window gives the history its limit lines: each range's
// finite sides, none for a channel without a range.
TEST(MissionHistory, LimitsOfTheWindowAreTheHistorysLimitLines) {
  QTemporaryDir dir;
  Window w = MakeWindow({dir.path(), {}});
  ASSERT_TRUE(w.form->LimitsOfWindow().LoadFile(KESTUL_SAMPLES_DIR "/limits.ini", false));
  const auto& lines = w.form->History().LimitLinesShown();
  EXPECT_EQ(lines[0].yellowLow, std::optional<double>(6.8));
  EXPECT_EQ(lines[0].yellowHigh, std::optional<double>(8.4));
  EXPECT_EQ(lines[0].redLow, std::optional<double>(6.0));
  EXPECT_EQ(lines[0].redHigh, std::optional<double>(8.6));
  EXPECT_FALSE(lines[46].yellowLow || lines[46].yellowHigh || lines[46].redLow ||
               lines[46].redHigh);
  WriteFile(dir.path() + "/one.ini", "[battery_volt]\nred = .. 9\n");
  ASSERT_TRUE(w.form->LimitsOfWindow().LoadFile(dir.path() + "/one.ini", false));
  EXPECT_FALSE(lines[0].yellowLow || lines[0].yellowHigh || lines[0].redLow);
  EXPECT_EQ(lines[0].redHigh, std::optional<double>(9.0));
}

}  // namespace
}  // namespace kestul::uitest
