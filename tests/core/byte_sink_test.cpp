// The byte sink: whole files that appear only at Finish, live files opened at their first write
// with their prefix, standard output written as it goes, and failures that name the output.
#include "export/byte_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kestul::exporting {
namespace {

namespace fs = std::filesystem;

class ByteSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::temp_directory_path() /
               ("kestul_byte_sink_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  std::string PathOf(const char* name) const { return (m_folder / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // What has reached the file behind `stream` so far (not what waits in its buffer).
  static std::string Reached(std::FILE* stream) {
    std::string text(4096, '\0');
    const ssize_t got = ::pread(::fileno(stream), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
  }
  // Bytes handed over in chunks, as a record stream hands them.
  static Status HandAll(ByteSink& sink, const std::vector<std::string>& pieces) {
    ByteChunk chunk;
    chunk.data = std::make_unique<char[]>(64);
    chunk.capacity = 64;
    for (const std::string& piece : pieces) {
      std::memcpy(chunk.data.get(), piece.data(), piece.size());
      chunk.used = piece.size();
      const Status handed = sink.Hand(chunk, 64);
      if (!handed) return handed;
    }
    return sink.Drain();
  }

  fs::path m_folder;
};

// Whole files, in turn and in the background: the old file stays until Finish, an abandoned
// run leaves it as it was and nothing beside it.
TEST_F(ByteSinkTest, WholeFileAppearsAtFinishAndAbandonKeepsTheOldOne) {
  for (const SinkKind kind : {SinkKind::kWholeFile, SinkKind::kWholeFileInBackground}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string path = PathOf("out.csv");
    std::ofstream(path, std::ios::binary) << "old";
    {
      ByteSink sink;
      ASSERT_TRUE(sink.Open(path, kind));
      ASSERT_TRUE(HandAll(sink, {"time;", "a;\r\n", "b;\r\n"}));
      EXPECT_EQ(Read(path), "old");
      sink.Abandon();
    }
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});

    ByteSink sink;
    ASSERT_TRUE(sink.Open(path, kind));
    ASSERT_TRUE(HandAll(sink, {"time;", "a;\r\n", "b;\r\n"}));
    EXPECT_EQ(Read(path), "old");
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(Read(path), "time;a;\r\nb;\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});
  }
}

// A live file is not touched until its first write, gets its prefix just before it, holds
// every write at once, and a later run continues it.
TEST_F(ByteSinkTest, LiveFileOpenedAtTheFirstWriteWithItsPrefix) {
  const std::string path = PathOf("live.csv");
  {
    ByteSink idle;
    ASSERT_TRUE(idle.Open(path, SinkKind::kLiveFile));
    idle.SetPrefix("heading\r\n");
    EXPECT_TRUE(idle.Write(""));
    EXPECT_TRUE(idle.Finish());
  }
  EXPECT_FALSE(fs::exists(path)) << "a run that writes nothing makes no file";

  ByteSink first;
  ASSERT_TRUE(first.Open(path, SinkKind::kLiveFile));
  first.SetPrefix("heading\r\n");
  ASSERT_TRUE(first.Write("a\r\n"));
  EXPECT_EQ(Read(path), "heading\r\na\r\n") << "flushed at the write";
  ASSERT_TRUE(HandAll(first, {"b\r\n"}));
  EXPECT_EQ(Read(path), "heading\r\na\r\nb\r\n");
  ASSERT_TRUE(first.Finish());

  ByteSink again;
  ASSERT_TRUE(again.Open(path, SinkKind::kLiveFile));
  ASSERT_TRUE(again.Write("c\r\n"));
  again.Abandon();  // what was written stays
  EXPECT_EQ(Read(path), "heading\r\na\r\nb\r\nc\r\n");

  ByteSink fresh;
  ASSERT_TRUE(fresh.Open(path, SinkKind::kLiveFileFromStart));
  EXPECT_EQ(Read(path), "") << "emptied at Open";
  ASSERT_TRUE(fresh.Write("{}\n"));
  EXPECT_EQ(Read(path), "{}\n");
  EXPECT_TRUE(fresh.Finish());

  ByteSink appended;  // opened at once, and continues what is there
  ASSERT_TRUE(appended.Open(path, SinkKind::kLiveFileAppended));
  ASSERT_TRUE(appended.Write("{}\n"));
  EXPECT_EQ(Read(path), "{}\n{}\n");
  appended.Abandon();
}

// "-" is the stream given, whatever the kind: each write reaches it at once; only a live kind
// puts its prefix before the first bytes.
TEST_F(ByteSinkTest, StandardOutputIsWrittenAsItGoes) {
  for (const SinkKind kind :
       {SinkKind::kWholeFile, SinkKind::kWholeFileInBackground, SinkKind::kLiveFile,
        SinkKind::kLiveFileFromStart, SinkKind::kLiveFileAppended}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      ByteSink sink;
      ASSERT_TRUE(sink.Open("-", kind, out));
      EXPECT_TRUE(sink.ToStandardOutput());
      EXPECT_EQ(sink.Where(), "standard output");
      const bool live = IsLive(kind);
      sink.SetPrefix("H;");
      ASSERT_TRUE(sink.Write("one;"));
      EXPECT_EQ(Reached(out), live ? "H;one;" : "one;");
      ASSERT_TRUE(HandAll(sink, {"two;"}));
      EXPECT_EQ(Reached(out), live ? "H;one;two;" : "one;two;");
      ASSERT_TRUE(sink.Finish());
      sink.Abandon();  // standard output keeps what it was given, and stays open
    }
    ASSERT_GE(std::fputs("!", out), 0);
    ASSERT_EQ(std::fflush(out), 0);
    EXPECT_EQ(Reached(out).back(), '!');
    std::fclose(out);
  }
}

// Every failure names the output and gives the system's reason; the first one stays and
// nothing more is written.
TEST_F(ByteSinkTest, FailuresNameTheOutputAndStay) {
  const std::string missing = PathOf("no/such/out.csv");
  const std::string noSuchFile = std::strerror(ENOENT);
  const std::string full = std::strerror(ENOSPC);
  for (const SinkKind kind : {SinkKind::kWholeFile, SinkKind::kWholeFileInBackground,
                              SinkKind::kLiveFileFromStart, SinkKind::kLiveFileAppended}) {
    ByteSink sink;
    const Status opened = sink.Open(missing, kind);
    EXPECT_EQ(opened.Reason(), missing + ": " + noSuchFile) << static_cast<int>(kind);
    EXPECT_EQ(sink.SystemReason(), noSuchFile);
    EXPECT_FALSE(sink.Finish());
  }

  ByteSink live;
  ASSERT_TRUE(live.Open(missing, SinkKind::kLiveFile));  // told at the first write
  EXPECT_EQ(live.Write("a").Reason(), missing + ": " + noSuchFile);
  EXPECT_EQ(live.Write("b").Reason(), missing + ": " + noSuchFile);
  EXPECT_EQ(live.Failure().Reason(), missing + ": " + noSuchFile);

  std::FILE* deviceFull = std::fopen("/dev/full", "wb");
  if (deviceFull == nullptr) GTEST_SKIP() << "no /dev/full";
  ByteSink out;
  ASSERT_TRUE(out.Open("-", SinkKind::kWholeFile, deviceFull));
  EXPECT_EQ(out.Write("a").Reason(), "standard output: " + full);
  EXPECT_EQ(out.Finish().Reason(), "standard output: " + full);
  std::fclose(deviceFull);

  ByteSink device;  // a device is written, not replaced: its failure shows by Finish
  ASSERT_TRUE(device.Open("/dev/full", SinkKind::kWholeFile));
  EXPECT_TRUE(device.Write("a"));  // held in the buffer: the device refuses it at the end
  EXPECT_EQ(device.Finish().Reason(), "/dev/full: " + full);
}

TEST_F(ByteSinkTest, WriteWholeReplacesTheFile) {
  const std::string path = PathOf("shot.bmp");
  std::ofstream(path, std::ios::binary) << "old picture";
  ByteSink sink;
  ASSERT_TRUE(sink.WriteWhole(path, std::string("BM\0\x01", 4)));
  EXPECT_EQ(Read(path), std::string("BM\0\x01", 4));
  const Status failed = sink.WriteWhole(PathOf("gone/shot.bmp"), "BM");
  EXPECT_FALSE(failed);
  EXPECT_EQ(sink.SystemReason(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace kestul::exporting
