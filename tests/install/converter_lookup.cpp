// converter_lookup: prints the image converter the window finds when its program lies in the
// given folder, as an installed kestul-decoder asks for it; exits 1 when there is none.
#include <QString>
#include <cstdio>

#include "exports/image_converter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: converter_lookup PROGRAM_FOLDER\n");
    return 2;
  }
  const QString found = kestul::ui::FindImageConverter(QString::fromLocal8Bit(argv[1]));
  std::printf("%s\n", found.toLocal8Bit().constData());
  return found.isEmpty() ? 1 : 0;
}
