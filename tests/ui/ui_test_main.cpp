// Test program of the window: one QApplication for all tests. Listing the tests needs no
// display, so the application is only made when tests run. The user's own settings file is
// never read and the user's mission archive never written: the tests run with a configuration
// folder of their own, and each test with an empty data folder (and so an empty default
// archive) of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <utility>

namespace {

// XDG_DATA_HOME is a new empty folder for every test, removed after it; between tests it is
// the program's own temporary folder.
class FreshDataHome : public ::testing::EmptyTestEventListener {
 public:
  explicit FreshDataHome(QString between) : m_between(std::move(between)) {}
  void OnTestStart(const ::testing::TestInfo& /*info*/) override {
    m_dataHome = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome->path()));
  }
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_between));
    m_dataHome.reset();
  }

 private:
  QString m_between;
  std::unique_ptr<QTemporaryDir> m_dataHome;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const QTemporaryDir configHome;
  if (!configHome.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  const QTemporaryDir dataHome;
  if (!dataHome.isValid()) return 1;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataHome(dataHome.path()));
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  return RUN_ALL_TESTS();
}
