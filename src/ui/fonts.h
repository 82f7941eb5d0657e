// The faces the layout names are Windows fonts; on this platform the Liberation faces of the
// same metrics stand in for them. Sizes are in pixels, so that the layout does not move with
// the screen's dots per inch.
#pragma once

#include <QFont>

namespace kestul::ui {

// Maps "MS Sans Serif", "Arial Narrow" and "Courier New" to Liberation Sans, Liberation Sans
// Narrow and Liberation Mono. Safe to call more than once.
inline void InstallFontSubstitutes() {
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("Arial Narrow", "Liberation Sans Narrow");
  QFont::insertSubstitution("Courier New", "Liberation Mono");
}

// A face of the layout at a size in pixels.
inline QFont Face(const char* family, int pixelSize, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace kestul::ui
