// nconvert as the window starts it: "-out png -colors 256 -quiet -D FILE".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own, with a space in its name as users' folders have.
class TempDir {
 public:
  TempDir() : m_path(fs::temp_directory_path() / ("nconvert test " + std::to_string(getpid()))) {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  fs::path operator/(const std::string& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs nconvert with `args` (already quoted where needed), capturing what it prints.
Result Convert(const TempDir& dir, const std::string& args) {
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  const std::string line = Quote(KESTUL_NCONVERT_PROGRAM) + " " + args + " >" +
                           Quote(out.string()) + " 2>" + Quote(err.string());
  const int status = std::system(line.c_str());
  Result result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

std::string Standard(const fs::path& file) {
  return "-out png -colors 256 -quiet -D " + Quote(file.string());
}

// A window-like picture: a face colour, a frame, dark "text" with anti-aliased edges in a
// ramp of greys, and a few coloured lamps. `extraShades` adds that many distinct greys.
QImage WindowLikeImage(int extraShades) {
  QImage image(160, 90, QImage::Format_RGB32);
  image.fill(QColor(212, 208, 200));
  for (int x = 0; x < 160; ++x) {
    image.setPixel(x, 0, qRgb(255, 255, 255));
    image.setPixel(x, 89, qRgb(64, 64, 64));
  }
  for (int y = 20; y < 34; ++y) {
    for (int x = 10; x < 100; ++x) {
      if ((x / 3 + y) % 4 == 0) image.setPixel(x, y, qRgb(0, 0, 0));
      if ((x / 3 + y) % 4 == 1) image.setPixel(x, y, qRgb(120, 118, 114));
    }
  }
  const QRgb lamps[] = {qRgb(0, 192, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  for (int j = 0; j < 4; ++j) {
    for (int y = 50; y < 60; ++y) {
      for (int x = 10 + 20 * j; x < 20 + 20 * j; ++x) image.setPixel(x, y, lamps[j]);
    }
  }
  for (int i = 0; i < extraShades; ++i) {
    image.setPixel(i % 160, 70 + i / 160, qRgb(i % 256, (i * 7) % 256, 100 + i % 100));
  }
  return image;
}

int DistinctColours(const QImage& image) {
  std::vector<QRgb> seen;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  }
  return static_cast<int>(seen.size());
}

// Screenshots keep every pixel exactly, up to 256 colours; the PNG replaces the BMP, named
// after it with its last extension replaced, also in a folder and a name with spaces.
TEST(Nconvert, FewColoursStayExact) {
  TempDir dir;
  const struct {
    const char* bmp;
    const char* png;
    int extraShades;
  } cases[] = {
      {"pass 1.bmp", "pass 1.png", 0},
      {"2020.01.21.bmp", "2020.01.21.png", 200},
      {"shot", "shot.png", 247},  // no extension; exactly 256 colours with the base ones
  };
  for (const auto& c : cases) {
    const QImage source = WindowLikeImage(c.extraShades);
    ASSERT_LE(DistinctColours(source), 256);
    const fs::path bmp = dir / c.bmp;
    ASSERT_TRUE(source.save(QString::fromStdString(bmp.string()), "BMP"));

    const Result r = Convert(dir, Standard(bmp));
    EXPECT_EQ(r.exitCode, 0) << c.bmp << ": " << r.err;
    EXPECT_EQ(r.out + r.err, "") << "-quiet prints nothing";
    EXPECT_FALSE(fs::exists(bmp)) << c.bmp;

    const QImage png(QString::fromStdString((dir / c.png).string()));
    ASSERT_FALSE(png.isNull()) << c.png;
    EXPECT_EQ(png.format(), QImage::Format_Indexed8);
    EXPECT_LE(png.colorCount(), 256);
    EXPECT_EQ(png.colorCount(), DistinctColours(source));
    ASSERT_EQ(png.size(), source.size());
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x) {
        ASSERT_EQ(png.pixel(x, y), source.pixel(x, y)) << c.bmp << " at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(DistinctColours(WindowLikeImage(247)), 256);
}

// More colours than allowed: a palette fitted to the image, close to it everywhere.
TEST(Nconvert, ManyColoursGetAFittedPalette) {
  TempDir dir;
  QImage source(128, 128, QImage::Format_RGB32);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) source.setPixel(x, y, qRgb(2 * x, 2 * y, 255 - x - y / 2));
  }
  for (int colors : {256, 16}) {
    const fs::path bmp = dir / "gradient.bmp";
    ASSERT_TRUE(source.save(QString::fromStdString(bmp.string()), "BMP"));
    const Result r =
        Convert(dir, "-out png -colors " + std::to_string(colors) + " -D " + Quote(bmp.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("gradient.png"), std::string::npos) << "without -quiet it reports";
    EXPECT_FALSE(fs::exists(bmp));
    const QImage png(QString::fromStdString((dir / "gradient.png").string()));
    ASSERT_EQ(png.format(), QImage::Format_Indexed8);
    EXPECT_LE(png.colorCount(), colors);
    double error = 0;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const QRgb a = source.pixel(x, y);
        const QRgb b = png.pixel(x, y);
        error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                 std::abs(qBlue(a) - qBlue(b));
      }
    }
    const double meanPerChannel = error / (3.0 * 128 * 128);
    EXPECT_LT(meanPerChannel, colors == 256 ? 4.0 : 16.0) << colors;
  }
}

// A conversion that fails leaves the BMP where it is and no PNG behind.
TEST(Nconvert, FailuresKeepTheSource) {
  TempDir dir;
  {
    const fs::path bmp = dir / "broken.bmp";
    std::ofstream(bmp) << "not a picture";
    const Result r = Convert(dir, Standard(bmp));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("broken.bmp"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(bmp));
    EXPECT_FALSE(fs::exists(dir / "broken.png"));
  }
  {
    const Result r = Convert(dir, Standard(dir / "missing.bmp"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.bmp"), std::string::npos) << r.err;
  }
  {
    // The PNG cannot be written: a folder has its name.
    const fs::path bmp = dir / "blocked.bmp";
    ASSERT_TRUE(WindowLikeImage(0).save(QString::fromStdString(bmp.string()), "BMP"));
    fs::create_directories(dir / "blocked.png");
    const Result r = Convert(dir, Standard(bmp));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("blocked.png"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(bmp));
    EXPECT_TRUE(fs::is_directory(dir / "blocked.png"));
  }
  {
    // A PNG given as the source would replace itself.
    const fs::path png = dir / "already.png";
    ASSERT_TRUE(WindowLikeImage(0).save(QString::fromStdString(png.string()), "PNG"));
    const std::string before = ReadFile(png);
    EXPECT_EQ(Convert(dir, Standard(png)).exitCode, 1);
    EXPECT_EQ(ReadFile(png), before);
  }
}

TEST(Nconvert, RefusesCommandLinesItDoesNotUnderstand) {
  TempDir dir;
  const fs::path bmp = dir / "pass.bmp";
  ASSERT_TRUE(WindowLikeImage(0).save(QString::fromStdString(bmp.string()), "BMP"));
  const std::string before = ReadFile(bmp);
  const std::string file = Quote(bmp.string());
  for (const std::string& args : {
           std::string(""),
           "-colors 256 -quiet -D " + file,           // no output format
           "-out jpg -colors 256 -quiet -D " + file,  // a format it does not write
           "-out png -colors 0 -quiet -D " + file,    // colours out of range
           "-out png -colors 300 -quiet -D " + file,
           "-out png -colors lots -quiet -D " + file,
           "-out png -colors 256 -quiet -D -resize 10 10 " + file,  // an unknown option
           "-out png -colors 256 -quiet -D " + file + " " + file,   // two files
           std::string("-out png -colors 256 -quiet -D"),           // no file
           std::string("-out"),
       }) {
    const Result r = Convert(dir, args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.err.find("nconvert: "), std::string::npos) << args;
    EXPECT_EQ(ReadFile(bmp), before) << args;
    EXPECT_FALSE(fs::exists(dir / "pass.png")) << args;
  }
}

}  // namespace
