// Where the window looks for its files: the settings file beside the program, else the user's
// own; the image converter beside the program, else in its private helper folder, else on
// PATH; and the default screenshot folder when the program's folder cannot be written.
#include "install_layout.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <optional>

#include "exports/image_converter.h"
#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// Sets an environment variable (or unsets it) for the life of the object.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::optional<QString>& value)
      : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    if (value) {
      qputenv(name, QFile::encodeName(*value));
    } else {
      qunsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (m_wasSet) {
      qputenv(m_name, m_old);
    } else {
      qunsetenv(m_name);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* m_name;
  bool m_wasSet;
  QByteArray m_old;
};

class InstallLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const char* folder : {"program", "home/.config/kestul", "xdg/kestul", "onpath"})
      ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
  }
  QString Path(const QString& name) const { return dir.path() + "/" + name; }

  QTemporaryDir dir;
};

TEST_F(InstallLayout, SettingsFileBesideTheProgramFirstThenTheUsers) {
  struct Case {
    const char* name;
    bool beside;                        // conf.ini beside the program
    bool besideIsFolder;                // a folder named conf.ini beside the program
    std::optional<QString> configHome;  // XDG_CONFIG_HOME; nothing: unset
    bool inXdg;                         // xdg/kestul/conf.ini
    bool inHome;                        // home/.config/kestul/conf.ini
    QString expected;                   // relative to the test folder
  };
  const QString xdg = Path("xdg");
  const Case cases[] = {
      {"beside the program wins", true, false, xdg, true, true, "program/conf.ini"},
      {"the user's when none beside", false, false, xdg, true, true, "xdg/kestul/conf.ini"},
      {"a folder beside is no file", false, true, xdg, true, false, "xdg/kestul/conf.ini"},
      {"XDG_CONFIG_HOME unset", false, false, std::nullopt, true, true,
       "home/.config/kestul/conf.ini"},
      {"XDG_CONFIG_HOME empty", false, false, QString(""), true, true,
       "home/.config/kestul/conf.ini"},
      {"XDG_CONFIG_HOME relative", false, false, QString("xdg"), true, true,
       "home/.config/kestul/conf.ini"},
      // Without any, the user's is named all the same: it is simply not there to read.
      {"only the other folder has one", false, false, xdg, false, true, "xdg/kestul/conf.ini"},
      {"none at all", false, false, std::nullopt, false, false, "home/.config/kestul/conf.ini"},
  };
  const EnvironmentVariable home("HOME", Path("home"));
  const QString oldCurrent = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));  // a relative XDG_CONFIG_HOME would find xdg/
  for (const Case& c : cases) {
    QFile::remove(Path("program/conf.ini"));
    QDir(Path("program")).rmdir("conf.ini");
    QFile::remove(Path("xdg/kestul/conf.ini"));
    QFile::remove(Path("home/.config/kestul/conf.ini"));
    if (c.beside) WriteFile(Path("program/conf.ini"), "SCREENSHOT=YES\r\n");
    if (c.besideIsFolder) {
      ASSERT_TRUE(QDir(Path("program")).mkdir("conf.ini"));
    }
    if (c.inXdg) WriteFile(Path("xdg/kestul/conf.ini"), "SCREENSHOT=NO\r\n");
    if (c.inHome) WriteFile(Path("home/.config/kestul/conf.ini"), "SCREENSHOT=NO\r\n");
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", c.configHome);
    EXPECT_EQ(ui::SettingsFilePath(Path("program")), Path(c.expected)) << c.name;
  }
  QDir::setCurrent(oldCurrent);
}

TEST_F(InstallLayout, TheWindowReadsTheUsersSettingsWhenNoneIsBesideIt) {
  const EnvironmentVariable configHome("XDG_CONFIG_HOME", Path("xdg"));
  const std::string shots = QFile::encodeName(Path("shots/")).toStdString();
  WriteFile(Path("xdg/kestul/conf.ini"), "SCREENSHOT=NO\r\nIMAGE_PATH=" + shots + "\r\n");
  {
    Window w = MakeWindow({Path("program"), {}});
    EXPECT_TRUE(El(*w.form).Command1->isHidden());
    EXPECT_EQ(w.form->Screenshot().ImagePath(), shots);
  }
  // One beside the program is read instead, not on top of the user's.
  WriteFile(Path("program/conf.ini"), "# nothing set\r\n");
  Window w = MakeWindow({Path("program"), {}});
  EXPECT_FALSE(El(*w.form).Command1->isHidden());
  EXPECT_EQ(w.form->Screenshot().ImagePath(), QFile::encodeName(Path("program/")).toStdString());
}

TEST_F(InstallLayout, ScreenshotsGoToThePicturesFolderWhenTheProgramsCannotBeWritten) {
  const EnvironmentVariable home("HOME", Path("home"));
  const EnvironmentVariable configHome("XDG_CONFIG_HOME", Path("xdg"));
  EXPECT_EQ(ui::DefaultImageFolder(Path("program")), Path("program"));
  // A folder that is not there cannot be written: the home folder while there is no Pictures
  // folder, the Pictures folder once there is one.
  EXPECT_EQ(ui::DefaultImageFolder(Path("gone")), Path("home"));
  ASSERT_TRUE(QDir(Path("home")).mkdir("Pictures"));
  EXPECT_EQ(ui::DefaultImageFolder(Path("gone")), Path("home/Pictures"));
  {
    Window w = MakeWindow({Path("gone"), {}});
    EXPECT_EQ(w.form->Screenshot().ImagePath(),
              QFile::encodeName(Path("home/Pictures/")).toStdString());
  }
  // A folder without write permission; root may write anywhere, so only other users see it.
  if (geteuid() != 0) {
    ASSERT_TRUE(QFile::setPermissions(Path("program"), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(ui::DefaultImageFolder(Path("program")), Path("home/Pictures"));
    QFile::setPermissions(Path("program"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

TEST_F(InstallLayout, ConverterBesideTheProgramThenInItsHelperFolderThenOnPath) {
  // The layout of an install: programs in bin, the converter in the helper folder.
  const QString bin = Path("usr/bin");
  const QString helper = Path(QStringLiteral("usr/") + KESTUL_INSTALL_TOOLSDIR);
  ASSERT_TRUE(QDir().mkpath(bin));
  ASSERT_TRUE(QDir().mkpath(helper));
  const auto executable = [](const QString& path) {
    WriteFile(path, "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  };
  executable(Path("onpath/nconvert"));
  const EnvironmentVariable path("PATH", Path("onpath"));

  EXPECT_EQ(ui::FindImageConverter(bin), Path("onpath/nconvert"));
  executable(helper + "/nconvert");
  EXPECT_EQ(ui::FindImageConverter(bin), helper + "/nconvert");
  EXPECT_EQ(MakeWindow({bin, {}}).form->Screenshot().ConverterProgram(), helper + "/nconvert");
  executable(bin + "/nconvert");
  EXPECT_EQ(ui::FindImageConverter(bin), bin + "/nconvert");
}

}  // namespace
}  // namespace kestul::uitest
