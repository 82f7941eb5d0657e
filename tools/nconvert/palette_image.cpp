// Reduction of an image to an 8-bit palette.
#include "palette_image.h"

#include <QList>
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kestul::nconvert {
namespace {

struct ColorCount {
  QRgb color;
  std::uint64_t count;
};

int Channel(QRgb color, int channel) {
  return channel == 0 ? qRed(color) : (channel == 1 ? qGreen(color) : qBlue(color));
}

// A run of the colour list that becomes one palette entry.
struct Box {
  std::size_t begin;
  std::size_t end;
  int widestChannel = 0;
  int range = 0;  // of the widest channel
};

void Measure(const std::vector<ColorCount>& colors, Box& box) {
  int lo[3] = {255, 255, 255};
  int hi[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int v = Channel(colors[i].color, c);
      lo[c] = std::min(lo[c], v);
      hi[c] = std::max(hi[c], v);
    }
  }
  box.range = -1;
  for (int c = 0; c < 3; ++c) {
    if (hi[c] - lo[c] > box.range) {
      box.range = hi[c] - lo[c];
      box.widestChannel = c;
    }
  }
}

// Median cut over the distinct colours weighted by how many pixels have them: the box with
// the widest spread is split at the pixel median of that channel until there are `maxColors`
// boxes; each box's mean colour is a palette entry.
QList<QRgb> MedianCutPalette(std::vector<ColorCount>& colors, int maxColors) {
  std::vector<Box> boxes;
  boxes.push_back({0, colors.size()});
  Measure(colors, boxes.back());
  while (static_cast<int>(boxes.size()) < maxColors) {
    Box* widest = nullptr;
    for (Box& box : boxes) {
      if (box.end - box.begin > 1 && box.range > 0 && (!widest || box.range > widest->range)) {
        widest = &box;
      }
    }
    if (widest == nullptr) break;
    const int channel = widest->widestChannel;
    // Sorted by the channel, then by the whole colour, so the result never depends on the
    // order of the colours in the hash table.
    std::sort(colors.begin() + static_cast<std::ptrdiff_t>(widest->begin),
              colors.begin() + static_cast<std::ptrdiff_t>(widest->end),
              [channel](const ColorCount& a, const ColorCount& b) {
                const int va = Channel(a.color, channel);
                const int vb = Channel(b.color, channel);
                return va != vb ? va < vb : a.color < b.color;
              });
    std::uint64_t total = 0;
    for (std::size_t i = widest->begin; i < widest->end; ++i) total += colors[i].count;
    std::uint64_t running = 0;
    std::size_t split = widest->begin + 1;
    for (std::size_t i = widest->begin; i + 1 < widest->end; ++i) {
      running += colors[i].count;
      split = i + 1;
      if (2 * running >= total) break;
    }
    Box upper{split, widest->end};
    widest->end = split;
    Measure(colors, *widest);
    Measure(colors, upper);
    boxes.push_back(upper);
  }

  QList<QRgb> palette;
  for (const Box& box : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t pixels = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      for (int c = 0; c < 3; ++c) {
        sum[c] += static_cast<std::uint64_t>(Channel(colors[i].color, c)) * colors[i].count;
      }
      pixels += colors[i].count;
    }
    auto mean = [&](int c) { return static_cast<int>((sum[c] + pixels / 2) / pixels); };
    palette.push_back(qRgb(mean(0), mean(1), mean(2)));
  }
  return palette;
}

}  // namespace

QImage ToPaletteImage(const QImage& image, int maxColors) {
  if (image.isNull() || maxColors < 1 || maxColors > 256) return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  if (rgb.isNull()) return {};

  std::unordered_map<QRgb, std::uint64_t> histogram;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) ++histogram[line[x] | 0xFF000000u];
  }

  if (histogram.size() <= static_cast<std::size_t>(maxColors)) {
    // Few colours: Qt builds the exact palette when dithering is avoided (checked by the
    // tests); threshold mode is the fallback that never scatters pixels.
    return rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  }
  std::vector<ColorCount> colors;
  colors.reserve(histogram.size());
  for (const auto& [color, count] : histogram) colors.push_back({color, count});
  const QList<QRgb> palette = MedianCutPalette(colors, maxColors);
  // With a colour table Qt maps each pixel to its nearest entry.
  return rgb.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

}  // namespace kestul::nconvert
