// The icon and the about box's picture, drawn with QPainter.
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>

namespace kestul::ui {
namespace {

// A small fixed-seed generator: the picture must not change between runs.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : m_state(seed) {}
  int Next(int below) {
    // One step of a linear congruential generator; unsigned arithmetic wraps, so this is modulo
    // 2^32 and well defined.
    m_state = m_state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat with short periods, so the top 24 bits are used; the
    // result lies in [0, below), and `below` must be positive, because zero would divide by zero.
    return static_cast<int>((m_state >> 8) % static_cast<std::uint32_t>(below));
  }

 private:
  std::uint32_t m_state;
};

QColor Grey(int level) { return QColor(level, level, level); }

// Pins first, as 2 x 3 rectangles every pinStep pixels just above the top and just below the
// bottom (QRect's bottom() is the last pixel row), then the body over them, then a marker dot
// drawn with the body's brush still set.
void DrawChip(QPainter& p, const QRect& body, int pinStep) {
  p.setPen(Qt::NoPen);
  p.setBrush(Grey(200));
  for (int x = body.left() + 3; x < body.right() - 1; x += pinStep) {
    p.drawRect(x, body.top() - 3, 2, 3);
    p.drawRect(x, body.bottom() + 1, 2, 3);
  }
  p.setBrush(Grey(28));
  p.drawRect(body);
  p.setPen(Grey(70));
  p.drawEllipse(QPoint(body.left() + 5, body.top() + 5), 2, 2);
}

}  // namespace

QImage WindowIconImage() {
  // ARGB32 filled transparent, so everything outside the drawing shows through.
  QImage image(kIconWidth, kIconHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Solar wings with their cells.
  for (int side = 0; side < 2; ++side) {
    // Wings at x 1..22 and 41..62; the body at 26..37 sits between them, joined by the booms at
    // 23..26 and 38..41.
    const QRect wing(side == 0 ? 1 : 41, 19, 22, 17);
    p.setPen(QPen(QColor(20, 30, 70), 1));
    p.setBrush(QColor(40, 70, 160));
    p.drawRect(wing);
    p.setPen(QPen(QColor(150, 180, 235), 1));
    // Cell lines every 6 pixels from 5 pixels in: x = 6, 12, 18 on the left wing.
    for (int x = wing.left() + 5; x < wing.right(); x += 6)
      p.drawLine(x, wing.top(), x, wing.bottom());
    p.drawLine(wing.left(), wing.center().y(), wing.right(), wing.center().y());
  }
  // Booms, body and antenna.
  p.setPen(QPen(QColor(90, 90, 90), 2));
  p.drawLine(23, 27, 26, 27);
  p.drawLine(38, 27, 41, 27);
  QLinearGradient body(26, 17, 38, 38);
  body.setColorAt(0, QColor(235, 235, 235));
  body.setColorAt(1, QColor(150, 150, 150));
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(body);
  p.drawRect(QRect(26, 16, 12, 22));
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.drawLine(32, 16, 32, 5);
  p.setBrush(QColor(220, 60, 40));
  p.drawEllipse(QPoint(32, 4), 3, 3);
  // A downlink wave.
  p.setPen(QPen(QColor(220, 60, 40), 2));
  p.setBrush(Qt::NoBrush);
  for (int r = 8; r <= 16; r += 8)
    p.drawArc(QRect(32 - r, 42 - r / 2, 2 * r, r), 200 * 16, 140 * 16);
  return image;
}

QIcon WindowIcon() { return QIcon(QPixmap::fromImage(WindowIconImage())); }

QImage CircuitBoardImage() {
  // RGB32 has no alpha, and the image starts uninitialised, so the first fillRect must cover every
  // pixel.
  QImage image(kBoardWidth, kBoardHeight, QImage::Format_RGB32);
  QPainter p(&image);
  // Every Next call advances the state, so the picture depends on the order of the calls: adding
  // or moving one changes everything drawn after it.
  Lcg rng(0x4b455354u);
  // Board: a darker grey with a faint weave.
  p.fillRect(image.rect(), Grey(92));
  p.setPen(Grey(86));
  for (int y = 0; y < kBoardHeight; y += 3) p.drawLine(0, y, kBoardWidth, y);

  // Traces: runs of horizontal and diagonal copper, lighter than the board.
  for (int i = 0; i < 70; ++i) {
    QPainterPath path;
    // Legs only go right, down or diagonally down, so a trace may run off the edge, where it is
    // clipped.
    QPointF at(rng.Next(kBoardWidth), rng.Next(kBoardHeight));
    path.moveTo(at);
    for (int leg = 0; leg < 3; ++leg) {
      // Leg lengths from 10 to 59 pixels.
      const int length = 10 + rng.Next(50);
      switch (rng.Next(4)) {
        case 0:
          at += QPointF(length, 0);
          break;
        case 1:
          at += QPointF(0, length);
          break;
        case 2:
          // The factor 0.7 makes a diagonal leg about as long as a straight one of the same
          // length.
          at += QPointF(length * 0.7, length * 0.7);
          break;
        default:
          at += QPointF(-length * 0.7, length * 0.7);
          break;
      }
      path.lineTo(at);
    }
    // Copper grey from 140 to 169, width 1 or 2 pixels.
    p.setPen(QPen(Grey(140 + rng.Next(30)), 1 + rng.Next(2), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(190));
    // A via at the end point of the trace.
    p.drawEllipse(at, 2.5, 2.5);
  }
  // Chips of several sizes.
  const QRect chips[] = {{24, 30, 70, 34},  {130, 22, 46, 46},  {214, 40, 84, 28},
                         {40, 130, 56, 26}, {150, 120, 90, 40}, {262, 150, 40, 22}};
  // Drawn after the traces, so the chips cover them.
  for (const QRect& chip : chips) DrawChip(p, chip, 6);
  // Passives: small two-pad parts scattered over the board.
  for (int i = 0; i < 45; ++i) {
    // The ranges keep each 9 x 5 part inside the board: x at most 314, y at most 206.
    const int x = rng.Next(kBoardWidth - 10);
    const int y = rng.Next(kBoardHeight - 6);
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(205));
    p.drawRect(x, y, 2, 5);
    p.drawRect(x + 7, y, 2, 5);
    p.setBrush(Grey(45 + rng.Next(40)));
    p.drawRect(x + 2, y, 5, 5);
  }
  // A connector along the lower edge and a few mounting holes.
  p.setBrush(Grey(35));
  p.drawRect(20, 196, 160, 12);
  p.setBrush(Grey(215));
  // Pins from x = 24 to 174, 26 in all, inside the connector body at 20..179.
  for (int x = 24; x < 176; x += 6) p.drawRect(x, 199, 3, 6);
  p.setBrush(Grey(15));
  p.setPen(QPen(Grey(210), 2));
  // The brush and pen set above give each hole a near-black fill and a light ring two pixels wide.
  for (const QPoint hole : {QPoint(8, 8), QPoint(316, 8), QPoint(316, 204)}) {
    p.drawEllipse(hole, 5, 5);
  }
  return image;
}

}  // namespace kestul::ui
