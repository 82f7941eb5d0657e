// Long KISS loads in the window: progress in Text2, Esc and closing the window end the load at
// the next progress step and keep what was stored, the commands stay off meanwhile.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <set>

#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

// Telemetry frames between two progress steps of a KISS load.
constexpr int kStep = 4096;

class LongKissLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // 300 000 telemetry frames without timestamps: far more than the table holds.
    const std::string one = testsupport::KissFrame(TelemetryFrame({{13, 7}, {6, 3}}));
    std::string capture;
    capture.reserve(one.size() * 300000);
    for (int i = 0; i < 300000; ++i) capture += one;
    path = dir.path() + "/long.kss";
    WriteFile(path, capture);
  }

  // Watches Text2 at every pass of the event loop (the load lets events run at its progress
  // steps) and runs `atStep` once when it shows `step`.
  void WatchProgress(const QString& step, std::function<void()> atStep) {
    QObject::connect(&watch, &QTimer::timeout, [this, step, atStep] {
      const QString shown = El(*w.form).Text2->text();
      seen.insert(shown);
      if (shown == step && !fired) {
        fired = true;
        atStep();
      }
    });
    watch.start(0);
  }

  QTemporaryDir dir;
  QString path;
  Window w = MakeWindow();
  QTimer watch;
  std::set<QString> seen;
  bool fired = false;
};

TEST_F(LongKissLoad, EscStopsTheLoadAtTheNextStepAndKeepsWhatWasStored) {
  ui::Form1& form = *w.form;
  form.show();
  std::vector<bool> enabled;
  WatchProgress(QString::number(kStep), [&] {
    enabled = {El(form).MenuFileOpen->isEnabled(), El(form).MnuOpenCSV->isEnabled(),
               El(form).WriteCSVFile->isEnabled(), El(form).WriteTLMFile->isEnabled(),
               El(form).Command1->isEnabled()};
    // Esc goes to whichever element of the window has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &esc);
  });
  w.dialogs->Choose(path);
  El(form).MenuFileOpen->trigger();

  // Progress was shown for the KISS file, and the stop came at the first step.
  EXPECT_TRUE(seen.count(QString::number(kStep)));
  EXPECT_FALSE(seen.count(QString::number(2 * kStep)));
  EXPECT_EQ(enabled, std::vector<bool>(5, false));
  EXPECT_EQ(form.State().table.RecordCount(), 1000);
  EXPECT_EQ(El(form).Text4->text(), path + ": load stopped, 1000 records kept");
  EXPECT_EQ(El(form).Text2->text(), "#1 / 1000");
  EXPECT_TRUE(El(form).MenuFileOpen->isEnabled());
  EXPECT_TRUE(El(form).WriteCSVFile->isEnabled());
  EXPECT_FALSE(form.Loads().IsLoading());
  EXPECT_TRUE(form.isVisible());

  // The stop belonged to that load only: the next load reads the whole file.
  watch.stop();
  seen.clear();
  WatchProgress("-", [] {});
  w.dialogs->Choose(path);
  El(form).MenuFileOpen->trigger();
  EXPECT_TRUE(seen.count(QString::number(73 * kStep)));
  ASSERT_TRUE(WaitForArchive(form));
  EXPECT_EQ(El(form).Text4->text(),
            path + " - 299000 frames dropped (table full), archived: 0 new");
}

TEST_F(LongKissLoad, EscOutsideALoadDoesNothing) {
  ui::Form1& form = *w.form;
  form.show();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &esc);
  w.dialogs->Choose(path);
  El(form).MenuFileOpen->trigger();
  ASSERT_TRUE(WaitForArchive(form));
  EXPECT_EQ(El(form).Text4->text(),
            path + " - 299000 frames dropped (table full), archived: 0 new");
}

TEST_F(LongKissLoad, ClosingEndsTheLoadAtTheNextStepAndClosesTheWindow) {
  ui::Form1& form = *w.form;
  form.show();
  WatchProgress(QString::number(kStep), [&] { El(form).MenuFileExit->trigger(); });
  w.dialogs->Choose(path);
  El(form).MenuFileOpen->trigger();

  EXPECT_FALSE(seen.count(QString::number(2 * kStep)));
  EXPECT_EQ(form.State().table.RecordCount(), 1000);
  // Once the archive has committed what the load handed it.
  EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.Loads().IsLoading());
}

}  // namespace
}  // namespace kestul::uitest
