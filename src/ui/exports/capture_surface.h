// The window's capture surface: a picture box that is never shown and keeps an image of its
// own size, into which a copy of the window can be taken and from which it can be saved.
#pragma once

#include <QImage>
#include <QWidget>

namespace kestul::ui {

class CaptureSurface : public QWidget {
  Q_OBJECT
 public:
  explicit CaptureSurface(QWidget* parent = nullptr);

  // Keep what is drawn on the surface in its image (the image follows the surface's size).
  void SetKeepsImage(bool keep);
  bool KeepsImage() const { return m_keepsImage; }
  QImage& Image() { return m_image; }
  const QImage& Image() const { return m_image; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage m_image;
  bool m_keepsImage = false;
};

}  // namespace kestul::ui
