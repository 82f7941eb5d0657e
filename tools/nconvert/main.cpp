// nconvert: turns an image (the window's BMP screenshots) into a PNG of at most 256 colours
// beside it, and with -D deletes the source once the PNG is safely written.
//
//   nconvert -out png -colors 256 -quiet -D FILE
//
// Exit codes: 0 done, 1 the conversion failed (unreadable input, PNG or deletion failed),
// 2 the command line was not understood. Errors always go to stderr; -quiet silences only
// the report of a successful conversion.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <string>
#include <string_view>

#include "palette_image.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: nconvert -out png [-colors N] [-quiet] [-D] FILE\n"
    "  -out png     write FILE as a PNG beside it (extension replaced by png)\n"
    "  -colors N    at most N colours, 1..256 (default 256), as an 8-bit palette\n"
    "  -quiet       print nothing when the conversion succeeds\n"
    "  -D           delete FILE once the PNG is written\n";

struct Options {
  bool formatGiven = false;
  int colors = 256;
  bool quiet = false;
  bool deleteSource = false;
  std::string file;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "nconvert: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const QString& message) {
  std::fprintf(stderr, "nconvert: %s\n", message.toLocal8Bit().constData());
  return kExitFailed;
}

bool ParseColors(std::string_view text, int& colors) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 256) return false;
  colors = value;
  return true;
}

// The source path with the extension of its file name (after the last ".") replaced by png,
// or png added when the name has none.
QString PngPath(const QString& source) {
  const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > slash ? source.left(dot) : source;
  return stem + QStringLiteral(".png");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-out") {
      if (i + 1 >= argc) return UsageError("-out needs a format");
      const std::string_view format = argv[++i];
      if (format != "png" && format != "PNG") {
        return UsageError("output format '" + std::string(format) +
                          "' is not supported (png only)");
      }
      options.formatGiven = true;
    } else if (arg == "-colors") {
      if (i + 1 >= argc) return UsageError("-colors needs a number");
      if (!ParseColors(argv[++i], options.colors)) {
        return UsageError("-colors takes a number 1..256, not '" + std::string(argv[i]) + "'");
      }
    } else if (arg == "-quiet") {
      options.quiet = true;
    } else if (arg == "-D") {
      options.deleteSource = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else if (!options.file.empty()) {
      return UsageError("one file only, got '" + options.file + "' and '" + std::string(arg) + "'");
    } else if (arg.empty()) {
      return UsageError("empty file name");
    } else {
      options.file = arg;
    }
  }
  if (!options.formatGiven) return UsageError("-out png is required");
  if (options.file.empty()) return UsageError("no file given");

  const QString source = QString::fromLocal8Bit(options.file.c_str());
  const QString target = PngPath(source);
  if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) {
    return Failure(source + QStringLiteral(": already a .png, it would replace itself"));
  }

  QImageReader reader(source);
  const QImage image = reader.read();
  if (image.isNull()) {
    return Failure(source + QStringLiteral(": cannot read the image: ") + reader.errorString());
  }
  const QImage palette = kestul::nconvert::ToPaletteImage(image, options.colors);
  if (palette.isNull()) return Failure(source + QStringLiteral(": cannot reduce its colours"));

  // The PNG goes to a temporary file beside the target and is renamed when complete, so that
  // a failure never leaves a half-written PNG and never costs the source.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) {
    return Failure(target + QStringLiteral(": ") + out.errorString());
  }
  QImageWriter writer(&out, "png");
  if (!writer.write(palette)) {
    out.cancelWriting();
    return Failure(target + QStringLiteral(": ") + writer.errorString());
  }
  if (!out.commit()) return Failure(target + QStringLiteral(": ") + out.errorString());

  if (options.deleteSource) {
    QFile sourceFile(source);
    if (!sourceFile.remove()) {
      return Failure(source + QStringLiteral(": converted, but not deleted: ") +
                     sourceFile.errorString());
    }
  }
  if (!options.quiet) {
    std::printf("%s -> %s\n", source.toLocal8Bit().constData(), target.toLocal8Bit().constData());
  }
  return kExitOk;
}
