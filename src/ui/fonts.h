// The faces the layout names are Windows fonts; on this platform the Liberation faces of the
// same metrics stand in for them.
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

}  // namespace kestul::ui
