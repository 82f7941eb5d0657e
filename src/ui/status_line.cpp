// The status line: the message box and the record counter, grey boxes without a frame.
#include "status_line.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "twips.h"

namespace kestul::ui {
namespace {

// The message box: a text wider than the box keeps its start and its end and loses its middle
// to an ellipsis, and the tool tip holds the whole text. The box's text stays the whole message,
// as a screen reader and a copy take it.
class MessageLine : public QLineEdit {
 public:
  MessageLine() {
    connect(this, &QLineEdit::textChanged, this, [this] { UpdateToolTip(); });
  }

  QString Shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QString shown = Shown();
    if (shown == text()) {
      QLineEdit::paintEvent(event);
      return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

  void resizeEvent(QResizeEvent* event) override {
    QLineEdit::resizeEvent(event);
    UpdateToolTip();
  }

 private:
  // Where QLineEdit draws its text: the contents less the text margins and its own 2 pixels
  // on either side.
  QRect TextRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
  }

  void UpdateToolTip() {
    const QString tip = Shown() == text() ? QString() : text();
    if (toolTip() != tip) setToolTip(tip);
  }
};

}  // namespace

StatusLine::StatusLine() : m_message(new MessageLine), m_counter(new QLineEdit) {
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

void StatusLine::Show(const QString& text) {
  m_message->setText(text);
  m_message->setCursorPosition(0);
}

void StatusLine::ShowFromStart(const QString& text) { Show(text); }

void StatusLine::ShowCount(const QString& text) {
  if (m_counter->text() == text) return;
  m_counter->setText(text);
  // A text wider than the box shows its beginning.
  m_counter->setCursorPosition(0);
}

QString StatusLine::Text() const { return m_message->text(); }

QString StatusLine::ShownText() const { return static_cast<MessageLine*>(m_message)->Shown(); }

}  // namespace kestul::ui
