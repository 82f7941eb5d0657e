// window-shots: the pictures of the window in docs/. Opens the real window, loads one capture
// as the command line of the program does, and saves what the window shows in each of the
// views the README presents: the three tabs, the line chart, a pair chart and the about box.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollBar>
#include <QThread>
#include <cstdio>

#include "about_box.h"
#include "form1.h"
#include "tab_container.h"

namespace {

// The record on display in every picture.
constexpr int kShownRecord = 80;
// Reg 5V Curr: charted together with its partner while Shift is held.
constexpr int kPairChannel = 4;

// Lets the window lay out and paint everything that is waiting.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

bool Save(QWidget& widget, const QString& path) {
  Settle();
  if (widget.grab().save(path, "PNG")) {
    std::printf("%s\n", qPrintable(path));
    return true;
  }
  std::fprintf(stderr, "window-shots: cannot write %s\n", qPrintable(path));
  return false;
}

void SendShift(QWidget& target, QEvent::Type type) {
  QKeyEvent event(type, Qt::Key_Shift,
                  type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: window-shots OUTDIR CAPTURE\n");
    return 2;
  }
  const QDir out(args[1]);
  kestul::ui::Form1 window;
  window.show();
  Settle();
  window.LoadFiles({args[2]});
  window.HScroll1->setValue(kShownRecord);

  bool ok = Save(window, out.filePath("window-obc.png"));
  window.SSTab1->SetCurrentIndex(1);
  ok = Save(window, out.filePath("window-status.png")) && ok;
  window.SSTab1->SetCurrentIndex(2);
  ok = Save(window, out.filePath("window-adcs.png")) && ok;
  window.SSTab1->SetCurrentIndex(0);

  window.Check1->click();
  ok = Save(window, out.filePath("window-lines.png")) && ok;
  window.Check1->click();

  SendShift(window, QEvent::KeyPress);
  window.Option1[kPairChannel]->click();
  SendShift(window, QEvent::KeyRelease);
  ok = Save(window, out.filePath("window-pair.png")) && ok;

  window.ShowAboutBox();
  Settle();
  if (kestul::ui::AboutBox* about = window.CurrentAboutBox()) {
    ok = Save(*about, out.filePath("about-box.png")) && ok;
  } else {
    std::fprintf(stderr, "window-shots: the about box did not open\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
