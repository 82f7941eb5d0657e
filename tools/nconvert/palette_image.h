// Reduction of an image to an 8-bit palette. Screenshots of the window usually hold far fewer
// than 256 colours: they keep every colour exactly, so text stays crisp. Images with more
// colours get a palette fitted to them (median cut) and each pixel its nearest palette colour,
// without dithering, so edges do not pick up speckles.
#pragma once

#include <QImage>

namespace kestul::nconvert {

// `image` in Format_Indexed8 with at most `maxColors` (1..256) colours. A null image when the
// image cannot be converted.
QImage ToPaletteImage(const QImage& image, int maxColors);

}  // namespace kestul::nconvert
