// The status line: the message box and the record counter.
#include "status_line.h"

#include <QLineEdit>

namespace kestul::ui {

void StatusLine::Show(const QString& text) { m_message.setText(text); }

void StatusLine::ShowFromStart(const QString& text) {
  m_message.setText(text);
  m_message.setCursorPosition(0);
}

void StatusLine::ShowCount(const QString& text) {
  if (m_counter.text() == text) return;
  m_counter.setText(text);
  // A text wider than the box shows its beginning.
  m_counter.setCursorPosition(0);
}

QString StatusLine::Text() const { return m_message.text(); }

}  // namespace kestul::ui
