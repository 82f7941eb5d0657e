// Where the program finds its files once installed: the settings file, the helper programs
// that are its own, and the folder screenshots go to by default. In the build tree all of
// them lie beside the program; an installed program in <prefix>/bin keeps its helpers in
// <prefix>/libexec/kestul and reads a user's settings from the user's config folder.
#pragma once

#include <QString>

namespace kestul::ui {

inline constexpr const char* kSettingsFileName = "conf.ini";

// The settings file to read: "conf.ini" in `programFolder` when that is a file, else the
// user's own, whether it exists or not.
QString SettingsFilePath(const QString& programFolder);

// The user's own settings file: "$XDG_CONFIG_HOME/kestul/conf.ini", where an unset, empty or
// relative XDG_CONFIG_HOME counts as "~/.config".
QString UserSettingsFilePath();

// The folder of the helper programs installed with the program but not meant to be run by
// hand, such as the image converter.
QString PrivateToolFolder(const QString& programFolder);

// The folder screenshots go to without a setting: the program's folder when the user may
// write there, else the user's Pictures folder (the home folder when there is none).
QString DefaultImageFolder(const QString& programFolder);

}  // namespace kestul::ui
