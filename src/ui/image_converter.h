// The image converter that turns a screenshot's BMP into a PNG of at most 256 colours and
// deletes the BMP: where the window finds it and the arguments it is started with.
#pragma once

#include <QString>
#include <QStringList>

namespace kestul::ui {

inline constexpr const char* kConverterName = "nconvert";

// "nconvert" in `programFolder` when it is there and executable, else the one in the
// program's private helper folder (installed programs), else the one found on PATH; empty
// when there is none.
QString FindImageConverter(const QString& programFolder);

// The converter's arguments for one BMP; the path is one argument, whatever it holds.
QStringList ConverterArguments(const QString& bmpPath);

}  // namespace kestul::ui
