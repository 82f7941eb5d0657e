// The screenshot button: file names, the picture without the two hidden controls, the
// controls back afterwards, failed writes, and the image converter found, missing, failing,
// started with the BMP path as one argument, never waited for by a closing window, and never
// given a BMP that an earlier converter of the same name could delete.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "exports/capture_surface.h"
#include "exports/image_converter.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

const QString kConverter = KESTUL_NCONVERT_PROGRAM;

// A shell script that stands in for the converter.
void WriteScript(const QString& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther));
}

bool ConverterRunning(const ui::Form1& form) {
  for (const ui::ConverterRun* run : form.findChildren<ui::ConverterRun*>()) {
    if (run->IsRunning()) return true;
  }
  return false;
}

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("program"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
  }
  QString Path(const QString& name) const { return dir.path() + "/" + name; }
  QString Program() const { return Path("program"); }

  // A window whose program folder is ours, with `conf` as its settings file (if given) and
  // `converter` as its image converter; shown and loaded with `inputs` from the folder "in".
  Window Make(const QString& converter, const QStringList& inputs,
              const std::optional<std::string>& conf = std::nullopt) {
    if (conf) WriteFile(Program() + "/conf.ini", *conf);
    Window w = MakeWindow({Program(), converter});
    w.form->show();
    QApplication::processEvents();
    QStringList paths;
    for (const QString& name : inputs) {
      const QString path = Path("in/" + name);
      if (!QFile::exists(path)) {
        std::vector<std::pair<std::string, std::string>> frames;
        for (int i = 0; i < 4; ++i) {
          frames.emplace_back(TimestampOf(i),
                              TelemetryFrame({{5, static_cast<std::uint32_t>(20 + 7 * i)}}));
        }
        WriteFile(path, name.endsWith(".csv") ? SatnogsLine(TimestampOf(0), frames[0].second)
                                              : KissCapture(frames));
      }
      paths << path;
    }
    if (!paths.isEmpty()) w.form->LoadFiles(paths);
    // The status line tells the archive's end when its worker has committed: the pictures are
    // taken after that.
    EXPECT_TRUE(WaitForArchive(*w.form));
    return w;
  }
  QString Missing() const { return Path("nowhere/nconvert"); }

  QTemporaryDir dir;
};

TEST_F(Screenshot, NamedAfterTheFileReadLastInTheImageFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> conf;
    QStringList inputs;
    QString picture;  // relative to the test folder
  };
  const std::string shots = QFile::encodeName(Path("")).toStdString();
  ASSERT_TRUE(QDir(dir.path()).mkpath("Shots dir"));
  const Case cases[] = {
      {"default: the program's folder", std::nullopt, {"pass1.kss"}, "program/pass1.bmp"},
      {"the last dot counts", std::nullopt, {"a.b.csv"}, "program/a.b.bmp"},
      {"several files: the last one read", std::nullopt, {"c.kss", "a.kss"}, "program/c.bmp"},
      {"a name without extension", std::nullopt, {"pass2"}, "program/pass2.bmp"},
      {"a prefix without final separator",
       "IMAGE_PATH=" + shots + "shots\r\n",
       {"pass1.kss"},
       "shotspass1.bmp"},
      {"letter case and spaces kept",
       "image_path = " + shots + "Shots dir/\r\n",
       {"pass1.kss"},
       "Shots dir/pass1.bmp"},
  };
  for (const Case& c : cases) {
    QFile::remove(Program() + "/conf.ini");
    Window w = Make(Missing(), c.inputs, c.conf);
    El(*w.form).Command1->click();
    const QString picture = Path(c.picture);
    EXPECT_EQ(El(*w.form).Text4->text(), picture + " saved") << c.name;
    const QImage image(picture, "bmp");
    EXPECT_EQ(image.size(), QSize(720, 601)) << c.name;
    QFile::remove(picture);
  }
}

TEST_F(Screenshot, PictureIsTheInnerAreaWithoutSwitchAndButton) {
  Window w = Make(Missing(), {"pass1.kss"});
  ui::Form1& form = *w.form;
  QWidget* client = form.centralWidget();
  const QString before = El(form).Text4->text();
  ASSERT_FALSE(before.isEmpty());

  // What the inner area shows with the two controls and without them.
  const QImage shown = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
  El(form).Check1->hide();
  El(form).Command1->hide();
  QApplication::processEvents();
  const QImage without = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
  El(form).Check1->show();
  El(form).Command1->show();
  QApplication::processEvents();
  const QRect check1(El(form).Check1->mapTo(client, QPoint(0, 0)), El(form).Check1->size());
  const QRect command1(El(form).Command1->mapTo(client, QPoint(0, 0)), El(form).Command1->size());
  ASSERT_NE(shown.copy(check1), without.copy(check1));
  ASSERT_NE(shown.copy(command1), without.copy(command1));

  El(form).Command1->click();
  const QString bmp = Path("program/pass1.bmp");
  EXPECT_EQ(El(form).Text4->text(), bmp + " saved");
  const QImage saved = QImage(bmp, "bmp").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(saved.size(), QSize(720, 601));
  // Not the title bar, not the menus; the status line as it was before the command.
  EXPECT_TRUE(saved == without);
  EXPECT_TRUE(El(form).Picture2->Image().convertToFormat(QImage::Format_RGB32) == without);
  EXPECT_EQ(saved.pixelColor(command1.center()), QColor(240, 240, 240));
  // Both controls are back, and the surface stays hidden.
  EXPECT_TRUE(El(form).Check1->isVisible());
  EXPECT_TRUE(El(form).Command1->isVisible());
  EXPECT_TRUE(El(form).Picture2->isHidden());
}

TEST_F(Screenshot, StatusLineDoesNotTakeTheFocusOfTheHiddenButton) {
  Window w = Make(Missing(), {"pass1.kss"});
  ui::Form1& form = *w.form;
  QApplication::setActiveWindow(&form);
  El(form).Command1->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), El(form).Command1);
  QWidget* client = form.centralWidget();
  const QRect status(El(form).Text4->mapTo(client, QPoint(0, 0)), El(form).Text4->size());
  const QImage before = client->grab(status).toImage().convertToFormat(QImage::Format_RGB32);

  El(form).Command1->click();
  const QImage saved =
      QImage(Path("program/pass1.bmp"), "bmp").convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(saved.copy(status) == before);
  EXPECT_FALSE(El(form).Text4->hasSelectedText());
  EXPECT_EQ(QApplication::focusWidget(), El(form).Command1);
}

TEST_F(Screenshot, ButtonHiddenBySettingsStaysHidden) {
  Window w = Make(Missing(), {"pass1.kss"}, "SCREENSHOT=NO\r\n");
  ASSERT_TRUE(El(*w.form).Command1->isHidden());
  w.form->Screenshot().TakeScreenshot();
  EXPECT_EQ(El(*w.form).Text4->text(), Path("program/pass1.bmp") + " saved");
  EXPECT_TRUE(El(*w.form).Command1->isHidden());
  EXPECT_TRUE(El(*w.form).Check1->isVisible());
}

TEST_F(Screenshot, BeforeAnyLoadNothingIsWritten) {
  Window w = Make(Missing(), {});
  El(*w.form).Command1->click();
  EXPECT_EQ(El(*w.form).Text4->text(), "no input file");
  EXPECT_TRUE(QDir(Program()).isEmpty());
  EXPECT_TRUE(El(*w.form).Check1->isVisible());
  EXPECT_TRUE(El(*w.form).Command1->isVisible());
  EXPECT_TRUE(w.dialogs->messages.empty());
}

TEST_F(Screenshot, PictureThatCannotBeWrittenStartsNoConverter) {
  const std::string missing = QFile::encodeName(Path("gone/")).toStdString();
  Window w = Make(Missing(), {"pass1.kss"}, "IMAGE_PATH=" + missing + "\r\n");
  El(*w.form).Command1->click();
  EXPECT_EQ(El(*w.form).Text4->text(), Path("gone/pass1.bmp") + " could not be written: " +
                                           QString::fromLocal8Bit(std::strerror(ENOENT)));
  EXPECT_TRUE(El(*w.form).Check1->isVisible());
  EXPECT_TRUE(El(*w.form).Command1->isVisible());
  // A converter that cannot be found would have shown its message.
  EXPECT_TRUE(w.dialogs->messages.empty());
  EXPECT_FALSE(QFileInfo::exists(Path("gone")));
}

TEST_F(Screenshot, ConverterNotFound) {
  Window w = Make(Missing(), {"pass1.kss"});
  El(*w.form).Command1->click();
  ASSERT_EQ(w.dialogs->messages.size(), 1u);
  EXPECT_EQ(w.dialogs->messages[0].title, "Error");
  EXPECT_EQ(w.dialogs->messages[0].text, "nconvert.exe not found");
  EXPECT_EQ(w.dialogs->messages[0].icon, QMessageBox::Information);
  const QString bmp = Path("program/pass1.bmp");
  EXPECT_EQ(El(*w.form).Text4->text(), bmp + " saved");
  EXPECT_TRUE(QFileInfo::exists(bmp));
  // Every command shows it once.
  El(*w.form).Command1->click();
  EXPECT_EQ(w.dialogs->messages.size(), 2u);
}

TEST_F(Screenshot, ConverterTurnsTheBmpIntoAPng) {
  // The real converter, and a folder whose name holds a space.
  ASSERT_TRUE(QDir(dir.path()).mkpath("my shots"));
  const std::string shots = QFile::encodeName(Path("my shots/")).toStdString();
  Window w = Make(kConverter, {"pass1.kss"}, "IMAGE_PATH=" + shots + "\r\n");
  El(*w.form).Command1->click();
  const QString bmp = Path("my shots/pass1.bmp");
  const QString png = Path("my shots/pass1.png");
  // The command does not wait for the conversion; its end is told when it comes.
  EXPECT_EQ(El(*w.form).Text4->text(), bmp + " saved");
  EXPECT_TRUE(w.dialogs->messages.empty());
  ASSERT_TRUE(WaitUntil([&] { return !ConverterRunning(*w.form); }));
  QApplication::processEvents();
  EXPECT_FALSE(QFileInfo::exists(bmp));
  const QImage image(png, "png");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(720, 601));
  EXPECT_EQ(image.format(), QImage::Format_Indexed8);
  EXPECT_LE(image.colorCount(), 256);
  EXPECT_EQ(El(*w.form).Text4->text(), png + " converted and saved");
}

TEST_F(Screenshot, NeverReplacesAFileOfTheSelection) {
  // Captures named like a picture in the screenshot folder (the program's folder here), read by
  // their content; the converter would write over the PNG and delete the BMP.
  struct Case {
    QStringList inputs;
    QString picture;
  };
  const Case cases[] = {
      {{"pass1.bmp"}, "pass1-tlm"},
      {{"pass1.png"}, "pass1-tlm"},
      {{"pass1-tlm.png", "pass1.bmp"}, "pass1-tlm-tlm"},
  };
  for (const Case& c : cases) {
    QStringList paths;
    std::vector<std::string> before;
    for (const QString& name : c.inputs) {
      paths << Program() + "/" + name;
      WriteFile(paths.back(), KissCapture({{TimestampOf(0), TelemetryFrame({{5, 20}})}}));
      before.push_back(ReadFile(paths.back()));
    }
    Window w = MakeWindow({Program(), kConverter});
    w.form->show();
    w.form->LoadFiles(paths);
    El(*w.form).Command1->click();
    const QString bmp = Program() + "/" + c.picture + ".bmp";
    EXPECT_EQ(El(*w.form).Text4->text(),
              bmp + " saved (not pass1.bmp, which would replace an input file)")
        << c.picture.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !ConverterRunning(*w.form); }));
    QApplication::processEvents();
    EXPECT_EQ(El(*w.form).Text4->text(), Program() + "/" + c.picture + ".png converted and saved");
    for (int i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(ReadFile(paths[i]), before[static_cast<std::size_t>(i)]) << paths[i].toStdString();
      QFile::remove(paths[i]);
    }
    QFile::remove(Program() + "/" + c.picture + ".png");
  }
}

TEST_F(Screenshot, ConverterFailureIsTold) {
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"exit code 1", "exit 1"}, {"killed", "kill -9 $$"}, {"exit 0 but no PNG", "exit 0"}};
  for (const Case& c : cases) {
    WriteScript(Path("convert-fails"), c.script);
    Window w = Make(Path("convert-fails"), {"pass1.kss"});
    El(*w.form).Command1->click();
    const QString bmp = Path("program/pass1.bmp");
    EXPECT_EQ(El(*w.form).Text4->text(), bmp + " saved") << c.name;
    EXPECT_TRUE(WaitUntil([&] { return El(*w.form).Text4->text().endsWith("failed"); })) << c.name;
    EXPECT_EQ(El(*w.form).Text4->text(), bmp + " saved; conversion failed") << c.name;
    EXPECT_TRUE(QFileInfo::exists(bmp)) << c.name;
    EXPECT_TRUE(w.dialogs->messages.empty()) << c.name;
  }
}

TEST_F(Screenshot, ConverterGetsThePathAsOneArgument) {
  // Shell characters in a folder name reach the converter unchanged, as one argument.
  const QString folder = "shots $HOME 'q' ;x";
  ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
  WriteScript(Path("convert-args"),
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"");
  const std::string shots = QFile::encodeName(Path(folder + "/")).toStdString();
  Window w = Make(Path("convert-args"), {"pass1.kss"}, "IMAGE_PATH=" + shots + "\r\n");
  El(*w.form).Command1->click();
  ASSERT_TRUE(WaitUntil([&] { return !ConverterRunning(*w.form); }));
  const QString bmp = Path(folder + "/pass1.bmp");
  EXPECT_EQ(QString::fromLocal8Bit(ReadFile(Path("args.txt")).c_str()),
            "-out\npng\n-colors\n256\n-quiet\n-D\n" + bmp + "\n");
  EXPECT_TRUE(QFileInfo::exists(bmp));
}

// A relative picture path that begins with "-" reaches the converter as a file, not as an
// option.
TEST_F(Screenshot, PicturePathBeginningWithADashIsNoOption) {
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  Window w = Make(kConverter, {"pass1.kss"}, "IMAGE_PATH=-shot-\r\n");
  El(*w.form).Command1->click();
  EXPECT_EQ(El(*w.form).Text4->text(), "-shot-pass1.bmp saved");
  EXPECT_TRUE(WaitUntil([&] { return !ConverterRunning(*w.form); }));
  QApplication::processEvents();
  EXPECT_EQ(El(*w.form).Text4->text(), "-shot-pass1.png converted and saved");
  EXPECT_FALSE(QImage(Path("-shot-pass1.png"), "png").isNull());
  EXPECT_FALSE(QFileInfo::exists(Path("-shot-pass1.bmp")));
  ASSERT_TRUE(QDir::setCurrent(cwd));
  EXPECT_EQ(ui::ConverterArguments("-x.bmp").back(), "./-x.bmp");
  EXPECT_EQ(ui::ConverterArguments("/tmp/-x.bmp").back(), "/tmp/-x.bmp");
}

// A window that closes while its converter works neither waits for it nor stops it: the
// converter finishes on its own.
TEST_F(Screenshot, ClosingTheWindowLeavesTheConverterToFinishOnItsOwn) {
  // Works until it is let go: a converter that hangs, as far as the window can tell.
  WriteScript(Path("convert-hangs"),
              "d=\"$(dirname \"$0\")\"; echo $$ > \"$d/pid\"\n"
              "while [ ! -e \"$d/go\" ]; do sleep 0.05; done; : > \"$d/done\"");
  QElapsedTimer closing;
  {
    Window w = Make(Path("convert-hangs"), {"pass1.kss"});
    El(*w.form).Command1->click();
    ASSERT_TRUE(ConverterRunning(*w.form));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(Path("pid")); }));
    QApplication::processEvents();
    // No PNG yet: nothing is said to be converted.
    EXPECT_EQ(El(*w.form).Text4->text(), Path("program/pass1.bmp") + " saved");
    El(*w.form).MenuFileExit->trigger();
    closing.start();
  }
  EXPECT_LT(closing.elapsed(), 5000);
  const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(Path("pid"))));
  EXPECT_EQ(::kill(pid, 0), 0);  // still at work
  WriteFile(Path("go"), "");
  EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(Path("done")); }));
}

// A second picture of the same name while the first is still being converted: the shot waits
// a moment for the converter, or is refused while it is still at work; either way the
// earlier converter never deletes the new BMP.
TEST_F(Screenshot, SecondShotOfTheSameNameWaitsForTheConverterOrIsRefused) {
  struct Case {
    const char* delay;  // of the converter, in seconds
    bool refused;
  };
  for (const Case& c : {Case{"0.3", false}, Case{"2", true}}) {
    WriteScript(Path("convert-late"), std::string("sleep ") + c.delay + "; exec '" +
                                          QFile::encodeName(kConverter).toStdString() + "' \"$@\"");
    Window w = Make(Path("convert-late"), {"pass1.kss"});
    QStringList told;
    QObject::connect(El(*w.form).Text4, &QLineEdit::textChanged,
                     [&told](const QString& text) { told << text; });
    const QString bmp = Path("program/pass1.bmp");
    const QString png = Path("program/pass1.png");
    El(*w.form).Command1->click();
    El(*w.form).Command1->click();
    if (c.refused) {
      EXPECT_EQ(El(*w.form).Text4->text(),
                bmp + " not taken: the picture before is still being converted");
    }
    ASSERT_TRUE(WaitUntil([&] { return !ConverterRunning(*w.form); })) << c.delay;
    QApplication::processEvents();
    EXPECT_EQ(El(*w.form).Text4->text(), png + " converted and saved") << c.delay;
    EXPECT_FALSE(told.join("\n").contains("failed")) << told.join("\n").toStdString();
    EXPECT_EQ(told.count(bmp + " saved"), c.refused ? 1 : 2) << c.delay;
    EXPECT_FALSE(QImage(png, "png").isNull()) << c.delay;
    EXPECT_FALSE(QFileInfo::exists(bmp)) << c.delay;
    QFile::remove(png);
  }
}

TEST_F(Screenshot, ConverterIsFoundBesideTheProgramFirstThenOnPath) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("onpath"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("empty"));
  const QString beside = Program() + "/nconvert";
  const QString onPath = Path("onpath/nconvert");
  WriteScript(onPath, "exit 0");
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(Path("onpath")));

  EXPECT_EQ(ui::FindImageConverter(Program()), onPath);
  WriteFile(beside, "not executable");
  EXPECT_EQ(ui::FindImageConverter(Program()), onPath);
  WriteScript(beside, "exit 0");
  EXPECT_EQ(ui::FindImageConverter(Program()), beside);
  EXPECT_EQ(MakeWindow({Program(), {}}).form->Screenshot().ConverterProgram(), beside);
  qputenv("PATH", QFile::encodeName(Path("empty")));
  EXPECT_EQ(ui::FindImageConverter(Path("empty")), QString());

  qputenv("PATH", oldPath);
  // The converter built with the program lies beside it.
  const QString bin = QFileInfo(kConverter).absolutePath();
  EXPECT_EQ(ui::FindImageConverter(bin), QFileInfo(kConverter).absoluteFilePath());
}

}  // namespace
}  // namespace kestul::uitest
