// A status lamp: a small rectangle with a thin outline in the window-text colour, either
// empty (outline only) or filled solid with a colour.
#pragma once

#include <QColor>
#include <QWidget>

namespace kestul::ui {

class LampShape : public QWidget {
  Q_OBJECT
 public:
  enum class FillStyle { kTransparent, kSolid };

  explicit LampShape(QWidget* parent = nullptr);

  void SetFillStyle(FillStyle style);
  void SetFillColor(const QColor& color);
  FillStyle GetFillStyle() const { return m_fillStyle; }
  QColor FillColor() const { return m_fillColor; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FillStyle m_fillStyle = FillStyle::kTransparent;
  QColor m_fillColor = Qt::black;
};

}  // namespace kestul::ui
