// icon_writer: writes the program's icon, as the window draws it, centred on a square
// transparent canvas as a PNG for the desktop's icon theme.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "artwork.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_writer OUT.png\n");
    return 2;
  }
  const QImage icon = kestul::ui::WindowIconImage();
  const int side = std::max(icon.width(), icon.height());
  QImage square(side, side, QImage::Format_ARGB32);
  square.fill(Qt::transparent);
  {
    QPainter painter(&square);
    painter.drawImage((side - icon.width()) / 2, (side - icon.height()) / 2, icon);
  }
  if (!square.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "icon_writer: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
