// The window's layout is drawn up in twips (1440 to the inch); at 96 dots per inch 15 twips
// make one pixel. Every place and size of the windows goes through these helpers so that the
// numbers in the code are the numbers of the layout. Beside them: the window's colours and the
// font sizes of its elements.
#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace kestul::ui {

inline constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) { return twips / kTwipsPerPixel; }

// Left, top, width and height in twips, as a pixel rectangle.
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

// One colour of a widget's palette, the others as the widget has them.
inline void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

// The light grey of the window and most of its elements (F0F0F0).
inline const QColor kWindowGrey(240, 240, 240);
inline const QColor kWhite(255, 255, 255);
// Lamp fills: the bit set, the bit clear, and no record to take the bits from.
inline const QColor kLampOn(0, 255, 0);
inline const QColor kLampOff(255, 0, 0);
inline const QColor kLampUnknown(211, 211, 211);
// The pair chart's series colours: steel blue and forest green.
inline const QColor kPairFirst(70, 130, 180);
inline const QColor kPairSecond(34, 139, 34);

// Font sizes in pixels, so that the layout does not move with the screen's dots per inch:
// 8.25 points = 11 pixels, 9.75 points = 13 pixels, 13.5 points = 18 pixels at 96 dpi.
inline constexpr int kFontSmallPx = 11;
inline constexpr int kFontFramePx = 13;
inline constexpr int kFontTitlePx = 18;

}  // namespace kestul::ui
