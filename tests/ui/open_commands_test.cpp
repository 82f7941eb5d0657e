// The open commands through the dialog double: KISS and SatNOGS loads, cancel, the overfull
// selection, the status line after a load, files given as arguments or dropped, and the
// guards against a second load inside the first and against closing during a load.
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <utility>

#include "chart_probe.h"
#include "charts/channel_chart.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

QStringList Listed(const ui::Form1& form) {
  QStringList paths;
  for (int row = 0; row < El(form).List3->count(); ++row)
    paths << El(form).List3->item(row)->text();
  return paths;
}

std::vector<std::string> Timestamps(const ui::Form1& form) {
  std::vector<std::string> stamps;
  for (int i = 1; i <= form.State().table.RecordCount(); ++i) {
    stamps.push_back(form.State().table.Record(i).Timestamp);
  }
  return stamps;
}

// A capture of `count` frames whose timestamps begin with `prefix`; channel 13 counts up.
std::string Kiss(const std::string& prefix, int count) {
  std::vector<std::pair<std::string, std::string>> frames;
  for (int i = 0; i < count; ++i) {
    frames.emplace_back(prefix + std::to_string(i),
                        TelemetryFrame({{13, static_cast<std::uint32_t>(i + 1)}, {6, 3}}));
  }
  return KissCapture(frames);
}

class OpenCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Timestamps of 19 characters: "2024-05-01 1x:00:0" + index.
    WriteFile(Path("c.kss"), Kiss("2024-05-01 13:00:0", 2));
    WriteFile(Path("a.kss"), Kiss("2024-05-01 11:00:0", 3));
    WriteFile(Path("B.kss"), Kiss("2024-05-01 12:00:0", 1));
  }
  QString Path(const QString& name) const { return dir.path() + "/" + name; }
  QStringList Selection(const QStringList& names) const {
    QStringList paths;
    for (const QString& name : names) paths << Path(name);
    return paths;
  }

  QTemporaryDir dir;
  Window w = MakeWindow();
};

TEST_F(OpenCommands, KissSelectionIsReadInSortedOrder) {
  ui::Form1& form = *w.form;
  w.dialogs->Choose(Selection({"c.kss", "a.kss", "B.kss"}));
  El(form).MenuFileOpen->trigger();

  EXPECT_EQ(w.dialogs->titles, std::vector<QString>{"Open KISS File"});
  EXPECT_EQ(w.dialogs->lastFilters, (QStringList{"KISS Files (*.kss)", "All Files (*)"}));
  EXPECT_EQ(Listed(form), (QStringList{Path("a.kss"), Path("B.kss"), Path("c.kss")}));
  EXPECT_EQ(Timestamps(form),
            (std::vector<std::string>{"2024-05-01 11:00:00", "2024-05-01 11:00:01",
                                      "2024-05-01 11:00:02", "2024-05-01 12:00:00",
                                      "2024-05-01 13:00:00", "2024-05-01 13:00:01"}));
  EXPECT_EQ(QString::fromStdString(form.State().InputPath), Path("c.kss"));
  ASSERT_TRUE(WaitForArchive(form));
  EXPECT_EQ(El(form).Text4->text(), Path("c.kss") + " - archived: 6 new");
  // Each file ended with channel 5 chosen and the view refreshed.
  EXPECT_TRUE(El(form).Option1[5]->isChecked());
  EXPECT_EQ(form.Charts().SelectedChannel(), 5);
  EXPECT_EQ(El(form).Frame1->title(), "UHF Temp (C)");
  EXPECT_EQ(El(form).Text2->text(), "#1 / 6");
  EXPECT_EQ(El(form).Text1[6]->text(), "PHASE1");
  EXPECT_EQ(Probe(El(form).MSChart1).RowCount(), 6);
  // The frame log holds every frame; the off-screen Text5 does not mirror it.
  EXPECT_EQ(QString::fromStdString(form.State().log.Text()).count("2024-05-01 1"), 6);
  EXPECT_TRUE(El(form).Text5->toPlainText().isEmpty());
  EXPECT_TRUE(El(form).MenuFileOpen->isEnabled());
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(OpenCommands, SatnogsExportIsReadFromItsEnd) {
  ui::Form1& form = *w.form;
  std::string text;
  for (int i = 0; i < 3; ++i) {
    text += SatnogsLine("2024-05-02 08:00:0" + std::to_string(i), TelemetryFrame({{9, 7}}));
  }
  WriteFile(Path("pass.csv"), text);
  w.dialogs->Choose(Path("pass.csv"));
  El(form).MnuOpenCSV->trigger();
  EXPECT_EQ(w.dialogs->lastFilters, (QStringList{"CSV Files (*.csv)", "All Files (*)"}));
  EXPECT_EQ(Timestamps(form),
            (std::vector<std::string>{"2024-05-02 08:00:02", "2024-05-02 08:00:01",
                                      "2024-05-02 08:00:00"}));
  EXPECT_EQ(El(form).Text1[9]->text(), "7");
  EXPECT_EQ(El(form).Text2->text(), "#1 / 3");
  ASSERT_TRUE(WaitForArchive(form));
  EXPECT_EQ(El(form).Text4->text(), Path("pass.csv") + " - archived: 3 new");
}

TEST_F(OpenCommands, CancelReadsTheListedFilesAgainWithTheCancelledCommandsReader) {
  ui::Form1& form = *w.form;
  // Cancelling the first open of a run reads nothing.
  w.dialogs->Cancel();
  El(form).MenuFileOpen->trigger();
  EXPECT_TRUE(form.State().table.HasRecordCount());
  EXPECT_EQ(form.State().table.RecordCount(), 0);
  EXPECT_TRUE(El(form).Text4->text().isEmpty());

  w.dialogs->Choose(Selection({"a.kss", "c.kss"}));
  El(form).MenuFileOpen->trigger();
  ASSERT_EQ(form.State().table.RecordCount(), 5);
  const std::size_t logLength = form.State().log.Text().size();

  w.dialogs->Cancel();
  El(form).MenuFileOpen->trigger();
  EXPECT_EQ(form.State().table.RecordCount(), 5);
  EXPECT_EQ(form.State().log.Text().size(), logLength);  // a load starts a new frame log
  EXPECT_EQ(Listed(form), (QStringList{Path("a.kss"), Path("c.kss")}));

  // The SatNOGS reader finds no telemetry lines in the KISS files.
  w.dialogs->Cancel();
  El(form).MnuOpenCSV->trigger();
  EXPECT_EQ(form.State().table.RecordCount(), 0);
  EXPECT_EQ(El(form).Text2->text(), "#0 / 0");  // no record to be on
  // The boxes stay as the reset left them: no values of the KISS load come back.
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_TRUE(El(form).Text1[static_cast<std::size_t>(k)]->text().isEmpty()) << k;
  }
}

TEST_F(OpenCommands, TooManyNamesShowsTheMessageAndReadsNothing) {
  ui::Form1& form = *w.form;
  w.dialogs->Choose(Path("a.kss"));
  El(form).MenuFileOpen->trigger();
  ASSERT_EQ(form.State().table.RecordCount(), 3);

  w.dialogs->TooMany();
  El(form).MenuFileOpen->trigger();
  ASSERT_EQ(w.dialogs->messages.size(), 1u);
  EXPECT_EQ(w.dialogs->messages[0].text,
            QString::fromUtf8("Es wurden zu viele Dateien ausgew\u00e4hlt!"));
  EXPECT_EQ(w.dialogs->messages[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(form.State().table.RecordCount(), 0);
  EXPECT_EQ(Listed(form), QStringList{Path("a.kss")});
  EXPECT_TRUE(El(form).Text1[0]->text().isEmpty());
}

TEST(OpenDialogNames, CountedAsFolderAndNamesAndRefusedBeyondTheBuffer) {
  const ui::OpenDialogResult one = ui::ChosenPathsResult({"/caps/b.kss"});
  EXPECT_EQ(one.outcome, ui::OpenDialogResult::Outcome::kChosen);
  EXPECT_EQ(one.paths, QStringList{"/caps/b.kss"});

  const QStringList chosen = {"/caps/c.kss", "/caps/a.kss", "/caps/b.kss"};
  const ui::OpenDialogResult three = ui::ChosenPathsResult(chosen);
  EXPECT_EQ(three.outcome, ui::OpenDialogResult::Outcome::kChosen);
  EXPECT_EQ(three.paths, chosen);

  // One path as it is; several as their shared folder, then each name after a separator.
  const std::pair<QStringList, qsizetype> counts[] = {
      {{"/caps/b.kss"}, 11},
      {chosen, 5 + 3 * 6},
      {{"/caps/x/a.kss", "/caps/y/b.kss"}, 5 + 2 * 8},  // names typed with a folder of their own
      {{"/a.kss", "/b.kss"}, 1 + 2 * 6},
  };
  for (const auto& [paths, chars] : counts) {
    EXPECT_EQ(ui::OpenDialogNameChars(paths), chars) << paths.join(' ').toStdString();
  }

  EXPECT_EQ(ui::ChosenPathsResult({}).outcome, ui::OpenDialogResult::Outcome::kCancelled);

  // Folder of 5 characters plus n names of 21, each after a NUL: 5 + 22 n characters.
  auto names = [](int n) {
    QStringList paths;
    for (int i = 0; i < n; ++i)
      paths << QString("/caps/pass-%1-0000000.kss").arg(i, 4, 10, QChar('0'));
    return paths;
  };
  EXPECT_EQ(names(92).front().size(), 27);
  EXPECT_EQ(ui::ChosenPathsResult(names(92)).outcome, ui::OpenDialogResult::Outcome::kChosen);
  EXPECT_EQ(ui::ChosenPathsResult(names(93)).outcome, ui::OpenDialogResult::Outcome::kTooManyNames);
}

TEST_F(OpenCommands, StatusLineTellsWhatWasNotStored) {
  ui::Form1& form = *w.form;
  // A part of 600 bytes does not fit the frame buffer.
  std::string bytes = Kiss("2024-05-01 14:00:0", 1) + std::string(600, 'x') + "\xC0";
  WriteFile(Path("long.kss"), bytes);
  w.dialogs->Choose(Selection({"long.kss", "missing.kss"}));
  El(form).MenuFileOpen->trigger();
  EXPECT_EQ(form.State().table.RecordCount(), 1);
  const QString status = El(form).Text4->text();
  EXPECT_TRUE(status.startsWith(Path("missing.kss") + " - ")) << status.toStdString();
  EXPECT_TRUE(status.contains("1 frame skipped")) << status.toStdString();
  EXPECT_TRUE(status.contains("1 file unreadable")) << status.toStdString();

  // A full table: frames beyond 1000 are dropped and counted.
  WriteFile(Path("big.kss"), Kiss("2024-05-01 15:00:0", 1005));
  w.dialogs->Choose(Path("big.kss"));
  El(form).MenuFileOpen->trigger();
  EXPECT_EQ(form.State().table.RecordCount(), 1000);
  ASSERT_TRUE(WaitForArchive(form));
  EXPECT_EQ(El(form).Text4->text(),
            Path("big.kss") + " - 5 frames dropped (table full), archived: 1005 new");
}

TEST_F(OpenCommands, ArgumentsAndDroppedFilesLoadAsOneSelection) {
  ui::Form1& form = *w.form;
  WriteFile(Path("pass.csv"), SatnogsLine("2024-05-02 08:00:00", TelemetryFrame({})) +
                                  SatnogsLine("2024-05-02 08:00:01", TelemetryFrame({})));
  form.LoadFiles({Path("pass.csv"), Path("B.kss")});
  EXPECT_EQ(Listed(form), (QStringList{Path("B.kss"), Path("pass.csv")}));
  EXPECT_EQ(Timestamps(form),
            (std::vector<std::string>{"2024-05-01 12:00:00", "2024-05-02 08:00:01",
                                      "2024-05-02 08:00:00"}));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Path("a.kss"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  QApplication::processEvents();
  EXPECT_EQ(form.State().table.RecordCount(), 3);
  EXPECT_EQ(Listed(form), QStringList{Path("a.kss")});
}

// Files given to the window go to the reader their first byte or name asks for; the open
// commands keep their own reader.
TEST_F(OpenCommands, FilesGivenToTheWindowAreReadAsWhatTheyAre) {
  ui::Form1& form = *w.form;
  WriteFile(Path("pass.kiss"), Kiss("2024-05-01 16:00:0", 2));
  WriteFile(Path("capture"), Kiss("2024-05-01 17:00:0", 1));
  form.LoadFiles({Path("pass.kiss"), Path("capture")});
  EXPECT_EQ(Timestamps(form),
            (std::vector<std::string>{"2024-05-01 17:00:00", "2024-05-01 16:00:00",
                                      "2024-05-01 16:00:01"}));

  w.dialogs->Choose(Path("capture"));
  El(form).MnuOpenCSV->trigger();
  EXPECT_EQ(form.State().table.RecordCount(), 0);
}

// A heading set aside is told; a time text with ';' or a CR shows as the CSV has it.
TEST_F(OpenCommands, SatnogsHeadingIsToldAndLabelsAreClean) {
  ui::Form1& form = *w.form;
  WriteFile(Path("pass.csv"), "timestamp|frame\r\n" +
                                  SatnogsLine("2024-05-02;08:00\r01", TelemetryFrame({})) +
                                  SatnogsLine("2024-05-02 08:00:00", TelemetryFrame({})));
  form.LoadFiles({Path("pass.csv")});
  EXPECT_EQ(Timestamps(form),
            (std::vector<std::string>{"2024-05-02 08:00:00", "2024-05-02 08:00 01"}));
  ASSERT_TRUE(WaitForArchive(form));
  EXPECT_EQ(El(form).Text4->text(), Path("pass.csv") + " - 1 heading set aside, archived: 1 new");
  El(form).HScroll1->setValue(2);
  EXPECT_EQ(El(form).Label10->text().toStdString(), "RX Timestamp: 2024-05-02 08:00 01");
}

TEST_F(OpenCommands, NoSecondLoadStartsWhileOneRuns) {
  ui::Form1& form = *w.form;
  // The commands that would load, connect, write or take a picture of a half-done load.
  const std::vector<std::pair<const char*, std::function<bool()>>> commands = {
      {"Open KISS File", [&] { return El(form).MenuFileOpen->isEnabled(); }},
      {"Open SatNOGS CSV", [&] { return El(form).MnuOpenCSV->isEnabled(); }},
      {"Connect to KISS TNC", [&] { return El(form).MnuConnectTnc->isEnabled(); }},
      {"Write CSV File", [&] { return El(form).WriteCSVFile->isEnabled(); }},
      {"Write JSON Lines File", [&] { return El(form).WriteJsonLinesFile->isEnabled(); }},
      {"Write TLM File", [&] { return El(form).WriteTLMFile->isEnabled(); }},
      {"S", [&] { return El(form).Command1->isEnabled(); }},
  };
  std::vector<bool> enabledDuringLoad;
  w.dialogs->Choose(Selection({"a.kss", "c.kss"}));
  // Runs while the load lets events through before its first file.
  QTimer::singleShot(0, &form, [&] {
    for (const auto& command : commands) enabledDuringLoad.push_back(command.second());
    form.Loads().OpenKissFile();  // refused: no second dialog, no reset
    form.LoadFiles({Path("B.kss")});
    El(form).WriteCSVFile->trigger();
    El(form).Command1->click();
  });
  El(form).MenuFileOpen->trigger();
  ASSERT_EQ(enabledDuringLoad.size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_FALSE(enabledDuringLoad[i]) << commands[i].first;
    EXPECT_TRUE(commands[i].second()) << commands[i].first;
  }
  EXPECT_EQ(w.dialogs->titles.size(), 1u);
  EXPECT_EQ(form.State().table.RecordCount(), 5);
  EXPECT_FALSE(QFile::exists(Path("a.csv")));
  EXPECT_FALSE(QFile::exists(Path("c.csv")));
  EXPECT_TRUE(w.dialogs->messages.empty());  // no converter was looked for
}

TEST_F(OpenCommands, ClosingDuringALoadEndsItAndClosesTheWindow) {
  ui::Form1& form = *w.form;
  form.show();
  w.dialogs->Choose(Selection({"a.kss", "c.kss"}));
  bool visibleAfterExit = false;
  QTimer::singleShot(0, &form, [&form, &visibleAfterExit] {
    El(form).MenuFileExit->trigger();
    visibleAfterExit = form.isVisible();
  });
  El(form).MenuFileOpen->trigger();
  // The close came before the first file: nothing was read, and the window closed (it was
  // still open while the load ran) once the load had stopped and the archive had committed.
  EXPECT_EQ(form.State().table.RecordCount(), 0);
  EXPECT_TRUE(visibleAfterExit);
  EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.Loads().IsLoading());
}

// Closing during a long SatNOGS file ends the load at its next hundredth line, not at the
// end of the file, and then closes the window.
TEST_F(OpenCommands, ClosingDuringASatnogsFileEndsItAtTheNextHundredthLine) {
  ui::Form1& form = *w.form;
  form.show();
  std::string text;
  for (int i = 0; i < 1050; ++i) text += SatnogsLine(TimestampOf(i), TelemetryFrame({}));
  WriteFile(Path("long.csv"), text);
  QTimer exitAtProgress;
  QObject::connect(&exitAtProgress, &QTimer::timeout, [&] {
    if (El(form).Text2->text() != "1000") return;
    exitAtProgress.stop();
    El(form).MenuFileExit->trigger();
  });
  exitAtProgress.start(0);
  w.dialogs->Choose(Path("long.csv"));
  El(form).MnuOpenCSV->trigger();
  // Lines 1050 down to 1001 were read before the first progress step; none after it. The
  // window closes once the archive has committed them.
  EXPECT_EQ(form.State().table.RecordCount(), 50);
  EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.Loads().IsLoading());
}

// After a load that stored nothing, the time labels show no times of the load before.
TEST_F(OpenCommands, LoadWithoutRecordsClearsTheTimeLabels) {
  ui::Form1& form = *w.form;
  w.dialogs->Choose(Path("a.kss"));
  El(form).MenuFileOpen->trigger();
  ASSERT_EQ(El(form).Label3->text(), "time span: 2024-05-01 11:00:00 -> 2024-05-01 11:00:02");
  ASSERT_EQ(El(form).Label10->text(), "RX Timestamp: 2024-05-01 11:00:00");

  WriteFile(Path("empty.kss"), "");
  w.dialogs->Choose(Path("empty.kss"));
  El(form).MenuFileOpen->trigger();
  EXPECT_EQ(form.State().table.RecordCount(), 0);
  EXPECT_EQ(El(form).Label3->text(), "");
  EXPECT_EQ(El(form).Label10->text(), "");
}

// Paths from the command line are bytes: a name that is not valid UTF-8 is read, named in
// InputPath as it is, and its exports go beside it.
TEST_F(OpenCommands, CommandLinePathsAreKeptAsTheirBytes) {
  ui::Form1& form = *w.form;
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  const std::string name = "pass-\xE9\xFF.kss";  // Latin-1, not UTF-8
  {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << Kiss("2024-05-01 16:00:0", 2);
  }
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  form.Loads().LoadFiles(std::vector<std::string>{
      "./" + name, folder + "/../" + QFileInfo(dir.path()).fileName().toStdString() + "/B.kss"});
  ASSERT_TRUE(QDir::setCurrent(cwd));
  EXPECT_EQ(Timestamps(form),
            (std::vector<std::string>{"2024-05-01 12:00:00", "2024-05-01 16:00:00",
                                      "2024-05-01 16:00:01"}));
  EXPECT_EQ(form.State().InputPath, folder + "/" + name);
  EXPECT_FALSE(El(form).Text4->text().contains("unreadable"))
      << El(form).Text4->text().toStdString();
  El(form).WriteCSVFile->trigger();
  std::ifstream csv(folder + "/pass-\xE9\xFF.csv", std::ios::binary);
  EXPECT_TRUE(csv.good());
  EXPECT_TRUE(El(form).Text4->text().endsWith(" has been written"))
      << El(form).Text4->text().toStdString();
  // Names that Qt cannot spell are removed here, so that the folder can go.
  std::remove((folder + "/" + name).c_str());
  std::remove((folder + "/pass-\xE9\xFF.csv").c_str());
}

}  // namespace
}  // namespace kestul::uitest

namespace kestul::uitest {
namespace {

// The bundled samples open as a user would open them: every telemetry frame becomes a
// record, the view ends on channel 5 and nothing is reported as lost.
TEST(BundledSamples, OpenThroughTheDialog) {
  const QString samples = KESTUL_SAMPLES_DIR;
  struct Case {
    const char* file;
    bool kiss;
  };
  for (const Case& c : {Case{"kestul-pass.kss", true}, Case{"kestul-satnogs.csv", false}}) {
    Window w = MakeWindow();
    ui::Form1& form = *w.form;
    const QString path = samples + "/" + c.file;
    ASSERT_TRUE(QFile::exists(path)) << c.file;
    w.dialogs->Choose(path);
    if (c.kiss) {
      El(form).MenuFileOpen->trigger();
    } else {
      El(form).MnuOpenCSV->trigger();
    }
    const int count = form.State().table.RecordCount();
    EXPECT_GE(count, 200) << c.file;
    // Each sample is new to the archive: the test's own, empty at its start.
    ASSERT_TRUE(WaitForArchive(form));
    EXPECT_EQ(El(form).Text4->text(), path + " - archived: " + QString::number(count) + " new");
    EXPECT_EQ(El(form).Text2->text(), "#1 / " + QString::number(count));
    EXPECT_EQ(Probe(El(form).MSChart1).RowCount(), count);
    EXPECT_EQ(El(form).Label3->text().left(11), "time span: ");
    EXPECT_GE(std::count(form.State().log.Text().begin(), form.State().log.Text().end(), '\n'),
              count);
  }
}

}  // namespace
}  // namespace kestul::uitest

namespace kestul::uitest {
namespace {

// A long SatNOGS export shows its progress in the record counter and lets events run on the
// way; the counter gets its normal text back at the end.
TEST(SatnogsProgress, CounterShowsProgressWhileEventsRun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string text;
  for (int i = 0; i < 260; ++i) text += SatnogsLine(TimestampOf(i), TelemetryFrame({}));
  const QString path = dir.path() + "/long.csv";
  WriteFile(path, text);

  Window w = MakeWindow();
  ui::Form1& form = *w.form;
  QStringList seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.back() != El(form).Text2->text()) seen << El(form).Text2->text();
  });
  watcher.start(0);
  w.dialogs->Choose(path);
  El(form).MnuOpenCSV->trigger();
  watcher.stop();
  EXPECT_TRUE(seen.contains("200")) << seen.join(",").toStdString();
  EXPECT_TRUE(seen.contains("100")) << seen.join(",").toStdString();
  EXPECT_LT(seen.indexOf("200"), seen.indexOf("100"));
  EXPECT_EQ(El(form).Text2->text(), "#1 / " + QString::number(form.State().table.RecordCount()));
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace kestul::uitest
