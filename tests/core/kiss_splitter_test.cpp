// The KISS push parser fed in pieces: whatever the cut points, it must hand over the same
// frames and counts as when fed the whole stream at once, including transpositions and FESCs
// that a cut separates from the byte they depend on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "intake/kiss_codec.h"

namespace kestul {
namespace {

namespace fs = std::filesystem;

struct Split {
  std::vector<std::string> frames;
  std::int64_t parts = 0;
  std::int64_t tooLong = 0;
  bool operator==(const Split& other) const {
    return frames == other.frames && parts == other.parts && tooLong == other.tooLong;
  }
};

class Collector : public FrameSink {
 public:
  void OnFrame(const std::uint8_t* frame, std::size_t length) override {
    frames.emplace_back(reinterpret_cast<const char*>(frame), length);
  }
  std::vector<std::string> frames;
};

// Feeds `bytes` cut at the given offsets (ascending), then finishes.
Split Feed(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  Collector sink;
  KissSplitter splitter(sink);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    splitter.Feed(std::string_view(bytes).substr(from, cut - from));
    from = cut;
  }
  splitter.Feed(std::string_view(bytes).substr(from));
  splitter.Finish();
  return {sink.frames, splitter.Frames(), splitter.FramesTooLong()};
}

Split FeedInPiecesOf(const std::string& bytes, std::size_t pieceSize) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = pieceSize; at < bytes.size(); at += pieceSize) cuts.push_back(at);
  return Feed(bytes, cuts);
}

Split FeedAtRandomCuts(const std::string& bytes, std::mt19937& random) {
  std::vector<std::size_t> cuts;
  if (!bytes.empty()) {
    const std::size_t count = random() % 40;
    for (std::size_t i = 0; i < count; ++i) cuts.push_back(random() % bytes.size());
    std::sort(cuts.begin(), cuts.end());
  }
  return Feed(bytes, cuts);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes where FEND, FESC, TFEND and TFESC are common, with now and then a long run without
// FEND so that parts beyond 513 bytes occur too.
std::string RandomKissBytes(std::mt19937& random) {
  static const char kSpecial[] = {'\xC0', '\xDB', '\xDC', '\xDD'};
  std::string bytes;
  const std::size_t size = random() % 3000;
  while (bytes.size() < size) {
    const auto pick = random() % 10;
    if (pick < 4) {
      bytes += kSpecial[pick];
    } else if (pick == 4 && random() % 8 == 0) {
      bytes.append(500 + random() % 100, static_cast<char>('a' + random() % 3));
    } else {
      bytes += static_cast<char>(random());
    }
  }
  return bytes;
}

// What the reader makes of the stream, as a short reminder of the rules the cuts must keep.
TEST(KissSplitter, FramesOfAWholeStream) {
  const std::string stream =
      "lead\xC0\xC0\x01\xDB\xDC\xDB\xDD\xDB\x41\xDB\xC0"  // leading text, empty part, escapes
      "\x02\xDB\xDB\xDC\xC0"                              // a lone FESC before a pair
      + std::string(514, 'x') + "\xC0"                    // too long
      + std::string(513, 'y') + "\xC0tail";               // fits; the tail is no frame
  const Split split = Feed(stream, {});
  EXPECT_EQ(split.frames, (std::vector<std::string>{"lead", "\x01\xC0\xDB\xDB\x41\xDB",
                                                    "\x02\xDB\xC0", std::string(513, 'y')}));
  EXPECT_EQ(split.parts, 5);
  EXPECT_EQ(split.tooLong, 1);
}

TEST(KissSplitter, TranspositionCutAfterItsFesc) {
  // "\x01\xDB" | "\xDC\xC0": the FESC waits for the next piece.
  EXPECT_EQ(Feed("\x01\xDB\xDC\xC0", {2}).frames, std::vector<std::string>{"\x01\xC0"});
  // A FESC at a piece's end that the next piece's FEND ends is an ordinary byte.
  EXPECT_EQ(Feed("\x01\xDB\xC0", {2}).frames, std::vector<std::string>{"\x01\xDB"});
  // A FESC at a piece's end before an ordinary byte or another FESC.
  EXPECT_EQ(Feed("\x01\xDB\x41\xDB\xDB\xDD\xC0", {2, 4}).frames,
            std::vector<std::string>{"\x01\xDB\x41\xDB\xDB"});
}

TEST(KissSplitter, FinishLetsTheUnendedPartGo) {
  Collector sink;
  KissSplitter splitter(sink);
  splitter.Feed("\x01\x02\xDB");
  splitter.Finish();
  splitter.Feed(std::string_view("\xDC\x03\xC0", 3));  // a new stream: DC is plain data here
  splitter.Finish();
  EXPECT_EQ(sink.frames, std::vector<std::string>{"\xDC\x03"});
  EXPECT_EQ(splitter.Frames(), 1);
}

// The sample capture and every seed of the reader's fuzz corpus, in pieces of every size up
// to a little beyond the longest frame, and at random cuts.
TEST(KissSplitter, PiecesGiveTheSameFramesAsTheWholeOnFixtures) {
  std::vector<fs::path> fixtures{fs::path(KESTUL_SAMPLES_DIR) / "kestul-pass.kss"};
  for (const auto& entry : fs::directory_iterator(KESTUL_KISS_CORPUS_DIR)) {
    fixtures.push_back(entry.path());
  }
  ASSERT_GT(fixtures.size(), 10u);
  std::mt19937 random(17);
  for (const fs::path& path : fixtures) {
    SCOPED_TRACE(path.string());
    const std::string bytes = ReadFile(path);
    const Split whole = Feed(bytes, {});
    for (std::size_t size = 1; size <= 600; ++size) {
      ASSERT_EQ(FeedInPiecesOf(bytes, size), whole) << "pieces of " << size;
      if (size >= bytes.size()) break;
    }
    for (int round = 0; round < 20; ++round) ASSERT_EQ(FeedAtRandomCuts(bytes, random), whole);
  }
}

TEST(KissSplitter, PiecesGiveTheSameFramesAsTheWholeOnRandomBytes) {
  std::mt19937 random(4711);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomKissBytes(random);
    const Split whole = Feed(bytes, {});
    for (std::size_t size : {1, 2, 3, 7, 64, 513, 514}) {
      ASSERT_EQ(FeedInPiecesOf(bytes, size), whole) << "round " << round << ", pieces of " << size;
    }
    for (int cuts = 0; cuts < 10; ++cuts) {
      ASSERT_EQ(FeedAtRandomCuts(bytes, random), whole) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kestul
