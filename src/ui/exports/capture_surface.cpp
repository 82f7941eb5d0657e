// The capture surface's image follows its size; its pixels are the unit of measure.
#include "exports/capture_surface.h"

#include <QPainter>

namespace kestul::ui {

CaptureSurface::CaptureSurface(QWidget* parent) : QWidget(parent) {}

void CaptureSurface::SetKeepsImage(bool keep) {
  m_keepsImage = keep;
  if (keep && m_image.size() != size()) {
    m_image = QImage(size(), QImage::Format_RGB32);
    m_image.fill(Qt::white);
  }
}

void CaptureSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_keepsImage && m_image.size() != size()) {
    QImage grown(size(), QImage::Format_RGB32);
    grown.fill(Qt::white);
    QPainter painter(&grown);
    painter.drawImage(0, 0, m_image);
    m_image = grown;
  }
}

void CaptureSurface::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(0, 0, m_image);
}

}  // namespace kestul::ui
