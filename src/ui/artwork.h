// Pictures the program draws for itself: the window icon and the about box's picture.
#pragma once

#include <QIcon>
#include <QImage>

namespace kestul::ui {

inline constexpr int kIconWidth = 64;
inline constexpr int kIconHeight = 55;
inline constexpr int kBoardWidth = 325;
inline constexpr int kBoardHeight = 213;

// A small satellite with two solar wings, 64 x 55 pixels.
QImage WindowIconImage();
QIcon WindowIcon();
// A greyscale view of circuit boards (chips, traces, vias, passives), 325 x 213 pixels.
// Drawn from a fixed seed, so it is the same picture every time.
QImage CircuitBoardImage();

}  // namespace kestul::ui
