// Painting of the status lamps. Setters repaint only on a real change: the record view sets
// all 26 lamps on every scroll event.
#include "records/lamp_shape.h"

#include <QPainter>

namespace kestul::ui {

LampShape::LampShape(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LampShape::SetFillStyle(FillStyle style) {
  if (style == m_fillStyle) return;
  m_fillStyle = style;
  update();
}

void LampShape::SetFillColor(const QColor& color) {
  if (color == m_fillColor) return;
  m_fillColor = color;
  if (m_fillStyle == FillStyle::kSolid) update();
}

void LampShape::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect outline = rect().adjusted(0, 0, -1, -1);
  if (m_fillStyle == FillStyle::kSolid) painter.fillRect(rect(), m_fillColor);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(outline);
}

}  // namespace kestul::ui
