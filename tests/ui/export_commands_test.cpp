// The settings file at start-up and the two text exports of the window: file names beside the
// input, content from the table and from what the window shows, the status line, and writes
// that fail without leaving anything half-written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "export/number_format.h"
#include "export/tlm_report.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// Splits at every occurrence of `separator` and always keeps the remainder. So a text that ends in
// the separator gives a final empty piece, and an empty text gives one empty piece. For example,
// "a;b;" split at ";" gives {"a", "b", ""}. The tests use that final empty piece to check that the
// last line or field is terminated.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos;) {
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Turns an errno value into the C library's message in the local 8-bit encoding. The expected
// "could not be written: ..." status lines are built from it.
QString Reason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

// Each case starts from a clean conf.ini in the temporary folder and builds a fresh window. The
// window is made with that folder, so what it reads at start-up depends only on the case.
TEST(Settings, ConfIniBesideTheProgram) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path();
  // Encoded with QFile::encodeName and ending in "/", so it compares directly with the std::string
  // that ImagePath returns.
  const std::string defaultPrefix = QFile::encodeName(folder + "/").toStdString();
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no conf.ini
    std::string imagePath;            // empty: the default prefix
    bool buttonHidden;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "", false},
      {"empty file", "", "", false},
      {"comments, empty lines, lines without =",
       "# IMAGE_PATH=/x/\r\n\r\n#SCREENSHOT=NO\r\nSCREENSHOT NO\r\n", "", false},
      {"space before # is no comment, but no key either", " #SCREENSHOT=NO\r\n", "", false},
      {"yes in any case", "screenshot = Yes", "", false},
      {"NO", "SCREENSHOT=NO\r\n", "", true},
      {"1", "SCREENSHOT=1\r\n", "", true},
      {"empty value", "SCREENSHOT=\r\n", "", true},
      {"last line wins: shown", "SCREENSHOT=NO\r\nSCREENSHOT=YES\r\n", "", false},
      {"last line wins: hidden", "SCREENSHOT=YES\r\nSCREENSHOT=NO", "", true},
      {"folder with final separator", "IMAGE_PATH=/data/shots/\r\n", "/data/shots/", false},
      // A plain prefix: screenshots of pass1.kss become /data/shotspass1.bmp.
      {"prefix without final separator", "IMAGE_PATH=/data/shots", "/data/shots", false},
      {"letter case kept, spaces stripped", "  image_path =  /Data/My Shots/  \r\n",
       "/Data/My Shots/", false},
      {"last IMAGE_PATH wins", "IMAGE_PATH=/a/\r\nSCREENSHOT=no\r\nIMAGE_PATH=/b/", "/b/", true},
      {"line feeds alone end lines too", "SCREENSHOT=NO\nIMAGE_PATH=/x/\n", "/x/", true},
  };
  for (const Case& c : cases) {
    // Removed first, so a case without a file never sees the conf.ini of the case before it.
    QFile::remove(folder + "/conf.ini");
    if (c.file) WriteFile(folder + "/conf.ini", *c.file);
    Window w = MakeWindow({folder, {}});
    // isVisible only turns true once the window has been shown and its events processed. Checking
    // both isHidden and isVisible tells the hidden flag apart from what is really on screen.
    w.form->show();
    QApplication::processEvents();
    EXPECT_EQ(w.form->Screenshot().ImagePath(), c.imagePath.empty() ? defaultPrefix : c.imagePath)
        << c.name;
    EXPECT_EQ(El(*w.form).Command1->isHidden(), c.buttonHidden) << c.name;
    EXPECT_EQ(El(*w.form).Command1->isVisible(), !c.buttonHidden) << c.name;
    // No case, not even one with odd lines, may pop up a message.
    EXPECT_TRUE(w.dialogs->messages.empty()) << c.name;
  }
}

// A conf.ini that is not a regular file is not waited on and not read; the terminal hears
// of it.
TEST(Settings, ConfIniThatIsNoFileIsIgnoredWithANote) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string conf = QFile::encodeName(dir.path() + "/conf.ini").toStdString();
  // A named pipe stands in the place of conf.ini. A plain blocking open for reading would wait
  // until some writer opened the other end.
  ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0);
  // Should the window wait for a writer of the FIFO, one comes after a while, so that the
  // test fails instead of hanging.
  std::atomic<bool> made{false};
  std::atomic<bool> neededWriter{false};
  // Polls up to 300 times at 10 ms, roughly 3 s, and gives up as soon as the window has been made.
  std::thread writer([&] {
    for (int i = 0; i < 300 && !made; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (made) return;
    // On a FIFO, a non-blocking open for writing succeeds only while a reader holds it open.
    // Success therefore means the window is blocked opening the pipe, and closing the descriptor
    // lets it go on.
    const int fd = ::open(conf.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      neededWriter = true;
      ::close(fd);
    }
  });
  // Only what the window prints to stderr while it is built lands in `note`.
  testing::internal::CaptureStderr();
  Window w = MakeWindow({dir.path(), {}});
  // Set right after construction, so the writer thread stops waiting without ever opening the
  // pipe.
  made = true;
  const std::string note = testing::internal::GetCapturedStderr();
  // Joined before the check, so `neededWriter` holds its final value.
  writer.join();
  EXPECT_FALSE(neededWriter);
  EXPECT_EQ(note,
            "kestul-decoder: " + conf + " is not a regular file; the settings in it are ignored\n");
  // With the settings ignored, the image path keeps the default prefix and the button stays shown.
  EXPECT_EQ(w.form->Screenshot().ImagePath(), QFile::encodeName(dir.path() + "/").toStdString());
  EXPECT_FALSE(El(*w.form).Command1->isHidden());
}

TEST(Settings, ProgramFolderIsTheExecutablesByDefault) {
  Window w = MakeWindow();
  // Made without a folder, the window takes the executable's folder as its program folder.
  EXPECT_EQ(w.form->ProgramFolder(), QCoreApplication::applicationDirPath());
  EXPECT_EQ(w.form->Screenshot().ImagePath(),
            QFile::encodeName(QCoreApplication::applicationDirPath() + "/").toStdString());
}

// Each test gets its own temporary folder and a fresh window. `w` is declared after `dir`, so the
// window is destroyed before the folder is removed.
class Exports : public ::testing::Test {
 protected:
  // An invalid temporary folder stops the test before any file is written.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.path() + "/" + name; }

  // A capture of `count` frames; channel 9 counts 1, 2, ... and channel 0 varies.
  static std::string Capture(int count, int first = 0) {
    // Frame i gets TimestampOf(i), channel 9 gets i + 1 and channel 0 gets 1000 + 37 * i. With
    // `first`, two captures form one run: Capture(2) gives channel 9 the values 1, 2 and
    // Capture(3, 2) gives 3, 4, 5.
    std::vector<std::pair<std::string, std::string>> frames;
    for (int i = first; i < first + count; ++i) {
      frames.emplace_back(TimestampOf(i),
                          TelemetryFrame({{9, static_cast<std::uint32_t>(i + 1)},
                                          {0, static_cast<std::uint32_t>(1000 + 37 * i)},
                                          {6, 3}}));
    }
    return KissCapture(frames);
  }

  // Names are taken relative to the temporary folder and passed in one LoadFiles call. The order
  // given here need not be the order in which the files are read.
  void Load(const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) paths << Path(name);
    w.form->LoadFiles(paths);
  }

  // Hidden files are listed too, so anything left beside the output by a write, such as a leftover
  // temporary file, would break the comparisons.
  QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir;
  Window w = MakeWindow();
};

TEST_F(Exports, BeforeAnyLoadNothingIsWritten) {
  El(*w.form).WriteCSVFile->trigger();
  EXPECT_EQ(El(*w.form).Text4->text(), "no input file");
  // Cleared in between, so the second check cannot pass on the first command's message.
  El(*w.form).Text4->clear();
  El(*w.form).WriteTLMFile->trigger();
  EXPECT_EQ(El(*w.form).Text4->text(), "no input file");
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(Exports, CsvHoldsEveryRecordOfTheLoad) {
  ui::Form1& form = *w.form;
  WriteFile(Path("a.kss"), Capture(2));
  WriteFile(Path("pass1.kss"), Capture(3, 2));
  // The heading takes the captions from the channel catalogue, not from the option buttons.
  form.SetDecimalSeparator(',');
  Load({"pass1.kss", "a.kss"});
  // 2 records from a.kss plus 3 from pass1.kss.
  ASSERT_EQ(form.State().table.RecordCount(), 5);
  // Changed after the load; the heading's field 4, which is channel 3, must still show the
  // catalogue caption.
  El(form).Option1[3]->setText(QString::fromUtf8("Probe \u00B0C"));

  El(form).WriteCSVFile->trigger();
  // Named after the file read last (pass1.kss sorts after a.kss).
  EXPECT_EQ(El(form).Text4->text(), Path("pass1.csv") + " has been written");
  EXPECT_EQ(Files(), (QStringList{"a.kss", "pass1.csv", "pass1.kss"}));

  const std::string text = ReadFile(Path("pass1.csv"));
  const std::vector<std::string> lines = Split(text, "\r\n");
  // 7 pieces: the heading, 5 records, and the empty piece after the final CR LF.
  ASSERT_EQ(lines.size(), 7u);  // heading, 5 records, nothing after the last CR LF
  EXPECT_EQ(lines.back(), "");
  for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
    EXPECT_EQ(lines[n].find_first_of("\r\n"), std::string::npos) << "line " << n;
    const std::vector<std::string> fields = Split(lines[n], ";");
    // Field k + 1 holds channel k, so 48 fields are the time plus 47 channels. Each field ends in
    // ";", which makes 49 pieces with an empty last one.
    ASSERT_EQ(fields.size(), 49u) << "line " << n;  // 48 fields, each followed by ";"
    EXPECT_EQ(fields.back(), "") << "line " << n;
    if (n == 0) {
      EXPECT_EQ(fields[0], "time");
      EXPECT_EQ(fields[1], "Battery Volt");
      EXPECT_EQ(fields[4], "Reg 3V3 Curr");
      // Channels 21 and 22 share one caption in the catalogue, so fields 22 and 23 are equal.
      EXPECT_EQ(fields[22], "Solar Curr +Yi");
      EXPECT_EQ(fields[23], "Solar Curr +Yi");
      continue;
    }
    const TlmRecord& record = form.State().table.Record(static_cast<int>(n));
    EXPECT_EQ(fields[0], record.Timestamp);
    for (std::size_t k = 0; k < kChannelCount; ++k) {
      // Each value is formatted as FormatGeneral15 would format it with the ',' separator the
      // window was set to.
      EXPECT_EQ(fields[k + 1], exporting::FormatGeneral15(record.Values[k], ','))
          << "line " << n << " channel " << k;
    }
  }
  // Records of both files, in the order read: a.kss first.
  EXPECT_EQ(Split(lines[1], ";")[0], TimestampOf(0));
  EXPECT_EQ(Split(lines[5], ";")[0], TimestampOf(4));
  // Field 10 is channel 9. The third record is frame i = 2, so channel 9 is 2 + 1 = 3.
  EXPECT_EQ(Split(lines[3], ";")[10], "3");  // channel 9 of the third record
  // With ',' chosen, the channel 0 value of the second record is written with a decimal comma.
  EXPECT_NE(Split(lines[2], ";")[1].find(','), std::string::npos);

  // Run again: the file is replaced as a whole.
  WriteFile(Path("pass1.csv"), std::string(100000, 'x'));
  El(form).WriteCSVFile->trigger();
  EXPECT_EQ(ReadFile(Path("pass1.csv")), text);
}

TEST_F(Exports, ReportShowsTheRecordOnDisplay) {
  ui::Form1& form = *w.form;
  WriteFile(Path("pass1.kss"), Capture(3));
  Load({"pass1.kss"});
  // The scroll value picks the record shown; record 2 is frame 1, whose channel 9 is 2.
  El(form).HScroll1->setValue(2);
  ASSERT_EQ(El(form).Text1[9]->text(), "2");

  El(form).WriteTLMFile->trigger();
  EXPECT_EQ(El(form).Text4->text(), Path("pass1.tlm") + " has been written");
  const std::string text = ReadFile(Path("pass1.tlm"));
  const std::vector<std::string> lines = Split(text, "\r\n");
  // 50 lines are title, rule, blank line and 47 channel lines; the split adds the empty piece
  // after the last CR LF.
  ASSERT_EQ(lines.size(), 51u);  // 50 lines, each ending in CR LF
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(lines[0], exporting::kReportTitle);
  EXPECT_EQ(lines[1], std::string(52, '='));
  EXPECT_EQ(lines[2], "");
  for (std::size_t k = 0; k < kChannelCount; ++k) {
    // Each channel line is the caption padded to 18, then ": ", the value and a space, then the
    // unit. The value and unit go through toLatin1, so a degree sign is the single byte 0xB0. A
    // channel without a unit ends in the space, as the boot count line does.
    const std::string expected =
        exporting::PadRight(El(form).Option1[k]->text().toStdString(), 18) + ": " +
        El(form).Text1[k]->text().toLatin1().toStdString() + " " +
        El(form).Label2[k]->text().toLatin1().toStdString();
    EXPECT_EQ(lines[k + 3], expected) << k;
  }
  EXPECT_EQ(lines[3].substr(0, 20), "Battery Volt      : ");
  EXPECT_EQ(lines[3 + 9], "Boot Count        : 2 ");
  EXPECT_EQ(lines[3 + 6], "OBC Mode          : PHASE1 ");
  EXPECT_EQ(lines[3 + 40].back(), '\xB0');

  // Scrolled on, the report is written anew with the record then on display.
  El(form).HScroll1->setValue(3);
  El(form).WriteTLMFile->trigger();
  EXPECT_EQ(Split(ReadFile(Path("pass1.tlm")), "\r\n")[3 + 9], "Boot Count        : 3 ");
  // Writing again leaves one .tlm and nothing else beside it.
  EXPECT_EQ(Files(), (QStringList{"pass1.kss", "pass1.tlm"}));
}

// JSON Lines beside the file read last, as the CSV: one object a record with its UTC time
// and the values of the table, every number with "." whatever the window shows.
TEST_F(Exports, JsonLinesHoldEveryRecordOfTheLoad) {
  ui::Form1& form = *w.form;
  WriteFile(Path("a.kss"), Capture(2));
  WriteFile(Path("pass1.kss"), Capture(3, 2));
  // The window's separator is ',', yet the JSON numbers below must still parse with strtod.
  form.SetDecimalSeparator(',');
  Load({"pass1.kss", "a.kss"});
  ASSERT_EQ(form.State().table.RecordCount(), 5);

  El(form).WriteJsonLinesFile->trigger();
  EXPECT_EQ(El(form).Text4->text(), Path("pass1.jsonl") + " has been written");
  EXPECT_EQ(Files(), (QStringList{"a.kss", "pass1.jsonl", "pass1.kss"}));
  // Split at LF alone; 6 pieces are 5 records and the empty piece after the last LF.
  const std::vector<std::string> lines = Split(ReadFile(Path("pass1.jsonl")), "\n");
  ASSERT_EQ(lines.size(), 6u);  // 5 records, nothing after the last LF
  EXPECT_EQ(lines.back(), "");
  for (int n = 1; n <= 5; ++n) {
    const std::string& line = lines[static_cast<std::size_t>(n - 1)];
    const TlmRecord& record = form.State().table.Record(n);
    std::string time = record.Timestamp;
    // The character at index 10 of the label is replaced with 'T' and a 'Z' is appended, giving
    // the "time" the line must start with. The untouched label follows it.
    time[10] = 'T';
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(line.rfind("{\"time\":\"" + time + "Z\",\"label\":\"" + record.Timestamp +
                             "\",\"source\":\"kiss\"",
                         0),
              0u)
        << line;
    // Channel 9 counts 1 to 5 across both files, so record n has boot_count n.
    EXPECT_NE(line.find(",\"boot_count\":" + std::to_string(n) + ","), std::string::npos) << line;
    // 15 is the length of "\"battery_volt\":". strtod stops at the first character that is not
    // part of a number, so a decimal comma would cut the value and the comparison would fail.
    EXPECT_DOUBLE_EQ(std::strtod(line.c_str() + line.find("\"battery_volt\":") + 15, nullptr),
                     record.Values[0])
        << line;  // a decimal comma would end the number early
  }
}

TEST_F(Exports, SatnogsInputIsNeverWrittenOver) {
  ui::Form1& form = *w.form;
  std::string input;
  // The input is a SatNOGS file of three lines whose name already ends in .csv.
  for (int i = 0; i < 3; ++i) input += SatnogsLine(TimestampOf(i), TelemetryFrame({{9, 5}}));
  WriteFile(Path("pass1.csv"), input);
  Load({"pass1.csv"});
  ASSERT_EQ(form.State().table.RecordCount(), 3);

  El(form).WriteCSVFile->trigger();
  // The CSV export would have the input's own name, so it goes to pass1-tlm.csv and the input
  // stays byte for byte.
  EXPECT_EQ(El(form).Text4->text(), Path("pass1-tlm.csv") + " has been written");
  EXPECT_EQ(ReadFile(Path("pass1.csv")), input);
  // Heading, 3 records and the empty piece after the last CR LF.
  EXPECT_EQ(Split(ReadFile(Path("pass1-tlm.csv")), "\r\n").size(), 5u);
  El(form).WriteTLMFile->trigger();
  EXPECT_EQ(El(form).Text4->text(), Path("pass1.tlm") + " has been written");
  // The .tlm name clashes with nothing, so it keeps the plain name.
  EXPECT_EQ(Files(), (QStringList{"pass1-tlm.csv", "pass1.csv", "pass1.tlm"}));
}

TEST_F(Exports, FailedWritesNameThePathAndTheReason) {
  ui::Form1& form = *w.form;
  // The input's folder is gone after the load.
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  WriteFile(Path("sub/pass1.kss"), Capture(2));
  Load({"sub/pass1.kss"});
  ASSERT_EQ(form.State().table.RecordCount(), 2);
  // The folder is removed after the load, while the records stay in the table, so both outputs
  // point into a folder that no longer exists.
  ASSERT_TRUE(QDir(Path("sub")).removeRecursively());
  El(form).WriteCSVFile->trigger();
  EXPECT_EQ(El(form).Text4->text(),
            Path("sub/pass1.csv") + " could not be written: " + Reason(ENOENT));
  El(form).WriteTLMFile->trigger();
  EXPECT_EQ(El(form).Text4->text(),
            Path("sub/pass1.tlm") + " could not be written: " + Reason(ENOENT));

  // A "folder" that is a regular file.
  WriteFile(Path("plain"), "x");
  // The input path is set directly to a name below a regular file; the loaded records are still in
  // the table.
  form.State().InputPath = QFile::encodeName(Path("plain/pass1.kss")).toStdString();
  El(form).WriteCSVFile->trigger();
  EXPECT_EQ(El(form).Text4->text(),
            Path("plain/pass1.csv") + " could not be written: " + Reason(ENOTDIR));
  // The failed writes left nothing behind, and the removed "sub" is gone too.
  EXPECT_EQ(Files(), QStringList{"plain"});
}

TEST_F(Exports, ReadOnlyFolderKeepsTheOldFile) {
  // Permission bits do not stop root, so EACCES could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ui::Form1& form = *w.form;
  ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
  WriteFile(Path("ro/pass1.kss"), Capture(2));
  WriteFile(Path("ro/pass1.csv"), "old");
  Load({"ro/pass1.kss"});
  // Without write permission on the folder, no file, temporary or final, can be created in it.
  ASSERT_TRUE(QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::ExeOwner));
  El(form).WriteCSVFile->trigger();
  const QString shown = El(form).Text4->text();
  // Write permission comes back before the checks, so QTemporaryDir can still remove the folder
  // whatever they find.
  ASSERT_TRUE(
      QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_EQ(shown, Path("ro/pass1.csv") + " could not be written: " + Reason(EACCES));
  // The old CSV keeps its content, and the folder holds no leftover of the failed write.
  EXPECT_EQ(ReadFile(Path("ro/pass1.csv")), "old");
  EXPECT_EQ(QDir(Path("ro")).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"pass1.csv", "pass1.kss"}));
}

}  // namespace
}  // namespace kestul::uitest
