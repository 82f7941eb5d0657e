// Key and button state kept from the application's events.
#include "key_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kestul::ui {

KeyStateMonitor::KeyStateMonitor(QObject* parent) : QObject(parent) {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(this);
  }
}

KeyStateMonitor::~KeyStateMonitor() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

std::int16_t KeyStateMonitor::Query(Key key) {
  State& state = StateOf(key);
  std::int16_t word = 0;
  if (state.down) word = static_cast<std::int16_t>(word | kDownBit);
  if (state.pressedSinceQuery) word = static_cast<std::int16_t>(word | kPressedBit);
  state.pressedSinceQuery = false;
  return word;
}

bool KeyStateMonitor::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Shift) {
        const bool press = event->type() == QEvent::KeyPress;
        // A key event travels up the parent chain and passes this filter once per receiver;
        // an auto-repeat is no new press.
        if (press && !m_shift.down && !key->isAutoRepeat()) m_shift.pressedSinceQuery = true;
        if (!key->isAutoRepeat()) m_shift.down = press;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        if (!m_right.down) m_right.pressedSinceQuery = true;
        m_right.down = true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) m_right.down = false;
      break;
    }
    case QEvent::ApplicationDeactivate:
      // Releases outside the program are never seen: nothing counts as held any more.
      m_shift.down = false;
      m_right.down = false;
      break;
    default:
      break;
  }
  (void)watched;
  return false;
}

}  // namespace kestul::ui
