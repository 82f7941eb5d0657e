// The reader choice: the first byte of a file decides before its name does.
#include "intake/reader_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestul {
namespace {

namespace fs = std::filesystem;

TEST(ReaderChoice, FirstByteThenName) {
  const std::string fend = "\xC0\x09x\xC0";
  const std::string text = "2020-01-21 12:34:56|00\r\n";
  struct Case {
    const char* name;
    std::string contents;
    InputKind kind;
  };
  const Case cases[] = {
      {"pass.kss", text, InputKind::kKiss},
      {"pass.KSS", text, InputKind::kKiss},
      {"pass.kiss", text, InputKind::kKiss},
      {"pass.Kiss", text, InputKind::kKiss},
      {"pass.csv", text, InputKind::kSatnogs},
      {"pass", text, InputKind::kSatnogs},
      {"pass.kss.csv", text, InputKind::kSatnogs},
      {"kss", text, InputKind::kSatnogs},
      {"pass.csv", fend, InputKind::kKiss},
      {"pass", fend, InputKind::kKiss},
      {"pass.kiss", fend, InputKind::kKiss},
      {"pass.kss", "", InputKind::kKiss},
      {"pass.csv", "", InputKind::kSatnogs},
      {"pass.kiss", "", InputKind::kKiss},
      // FEND later in the file is not enough.
      {"pass.csv", " " + fend, InputKind::kSatnogs},
  };
  // Each file in a folder of its own, so that the name is exactly the case's.
  const fs::path root = fs::path(::testing::TempDir()) / "reader_choice";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " holding " + std::to_string(c.contents.size()) + " bytes");
    const fs::path dir = root / std::to_string(&c - cases);
    fs::create_directories(dir);
    std::ofstream(dir / c.name, std::ios::binary) << c.contents;
    EXPECT_EQ(ChooseReader((dir / c.name).string()), c.kind);
  }
  fs::remove_all(root);
}

// Without a first byte to look at, the name decides.
TEST(ReaderChoice, UnreadableFilesByTheirName) {
  const std::string dir = ::testing::TempDir();
  EXPECT_EQ(ChooseReader(dir + "no-such-file.kiss"), InputKind::kKiss);
  EXPECT_EQ(ChooseReader(dir + "no-such-file.csv"), InputKind::kSatnogs);
  EXPECT_EQ(ChooseReader(dir + "no-such-folder/x.kss"), InputKind::kKiss);
  EXPECT_EQ(ChooseReader("/"), InputKind::kSatnogs);  // a folder

  // A pipe is not looked into: opening it would wait for a writer, and a byte read from it
  // would be missing for the reader.
  const std::string fifo = dir + "reader_choice_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ChooseReader(fifo), InputKind::kSatnogs);
  std::remove(fifo.c_str());
}

}  // namespace
}  // namespace kestul
