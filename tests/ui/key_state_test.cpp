// The Shift key and right button state: down now, and pressed since the previous query.
#include "key_state.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "ui_test_util.h"

namespace kestul::uitest {
namespace {

using Key = ui::KeyStateMonitor::Key;

void SendKey(QWidget* target, QEvent::Type type, bool autoRepeat = false) {
  QKeyEvent event(type, Qt::Key_Shift, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(target, &event);
}

void SendRight(QWidget* target, QEvent::Type type) {
  const QPointF at(5, 5);
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::RightButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

TEST(KeyState, DownNowAndPressedSinceThePreviousQuery) {
  QWidget target;
  ui::KeyStateMonitor monitor;
  EXPECT_EQ(monitor.Query(Key::kShift), 0);

  SendKey(&target, QEvent::KeyPress);
  EXPECT_EQ(monitor.Query(Key::kShift), ui::KeyStateMonitor::kDownAndPressed);
  // Still down, but no new press: -32768 does not count.
  SendKey(&target, QEvent::KeyPress, /*autoRepeat=*/true);
  EXPECT_EQ(monitor.Query(Key::kShift), ui::KeyStateMonitor::kDownBit);
  SendKey(&target, QEvent::KeyRelease);
  EXPECT_EQ(monitor.Query(Key::kShift), 0);

  // Pressed and released between two queries: pressed, but not down now.
  SendKey(&target, QEvent::KeyPress);
  SendKey(&target, QEvent::KeyRelease);
  EXPECT_EQ(monitor.Query(Key::kShift), ui::KeyStateMonitor::kPressedBit);
  EXPECT_EQ(monitor.Query(Key::kShift), 0);

  SendRight(&target, QEvent::MouseButtonPress);
  EXPECT_EQ(monitor.Query(Key::kShift), 0);
  EXPECT_EQ(monitor.Query(Key::kRightButton), ui::KeyStateMonitor::kDownAndPressed);
  EXPECT_EQ(monitor.Query(Key::kRightButton), ui::KeyStateMonitor::kDownBit);
  SendRight(&target, QEvent::MouseButtonRelease);
  EXPECT_EQ(monitor.Query(Key::kRightButton), 0);
}

}  // namespace
}  // namespace kestul::uitest
