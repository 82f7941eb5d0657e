// The status line: the message box and the record counter, grey boxes without a frame.
#include "status_line.h"

#include <QApplication>
#include <QLineEdit>

#include "twips.h"

namespace kestul::ui {

StatusLine::StatusLine() : m_message(new QLineEdit), m_counter(new QLineEdit) {
  m_message->setObjectName("Text4");
  m_message->setFrame(false);
  m_message->setReadOnly(true);
  SetColor(m_message, QPalette::Base, kWindowGrey);
  SetColor(m_message, QPalette::Text, QColor(128, 128, 128));

  m_counter->setObjectName("Text2");
  m_counter->setFrame(false);
  m_counter->setReadOnly(true);
  m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetColor(m_counter, QPalette::Base, kWindowGrey);
  SetColor(m_counter, QPalette::Text, QApplication::palette("QMenu").color(QPalette::WindowText));
}

void StatusLine::Show(const QString& text) { m_message->setText(text); }

void StatusLine::ShowFromStart(const QString& text) {
  m_message->setText(text);
  m_message->setCursorPosition(0);
}

void StatusLine::ShowCount(const QString& text) {
  if (m_counter->text() == text) return;
  m_counter->setText(text);
  // A text wider than the box shows its beginning.
  m_counter->setCursorPosition(0);
}

QString StatusLine::Text() const { return m_message->text(); }

}  // namespace kestul::ui
