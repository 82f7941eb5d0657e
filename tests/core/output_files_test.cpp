// Output names (exports, screenshots) and whole-or-nothing file writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "export/file_writer.h"
#include "export/output_paths.h"
#include "export/temporary_files.h"

namespace kestul::exporting {
namespace {

namespace fs = std::filesystem;

TEST(ExportPath, ReplacesOnlyTheFileNamesExtension) {
  struct Case {
    std::string input;
    std::string extension;
    std::vector<std::string> inputs;
    std::string output;
  };
  const Case cases[] = {
      {"/data/pass1.kss", "csv", {"/data/pass1.kss"}, "/data/pass1.csv"},
      {"/data/pass1.kss", "tlm", {}, "/data/pass1.tlm"},
      {"/data/2020.01.21.kss", "csv", {}, "/data/2020.01.21.csv"},
      {"/data/2020.02.15.kss", "csv", {}, "/data/2020.02.15.csv"},
      {"/home/op/.local/pass1.kss", "csv", {}, "/home/op/.local/pass1.csv"},
      {"/data/sat.data/pass1", "csv", {}, "/data/sat.data/pass1.csv"},
      {"pass1.kss", "tlm", {}, "pass1.tlm"},
      {"pass1", "csv", {}, "pass1.csv"},
      {"/data/pass1.", "csv", {}, "/data/pass1.csv"},
      {"/data/.pass", "csv", {}, "/data/.pass.csv"},
      {"", "csv", {}, ""},
      // Never over an input: the SatNOGS export itself, or another input of the load.
      {"/data/pass1.csv", "csv", {"/data/pass1.csv"}, "/data/pass1-tlm.csv"},
      {"/data/pass1.csv", "tlm", {"/data/pass1.csv"}, "/data/pass1.tlm"},
      {"/data/b.kss", "csv", {"/data/b.csv", "/data/b.kss"}, "/data/b-tlm.csv"},
      {"/data/pass1.csv",
       "csv",
       {"/data/pass1-tlm.csv", "/data/pass1.csv"},
       "/data/pass1-tlm-tlm.csv"},
      {"/data/pass1.csv", "csv", {"/data/x/../pass1.csv"}, "/data/pass1-tlm.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportPath(c.input, c.extension, c.inputs), c.output) << c.input;
  }
}

TEST(ExportPath, SeesTheSameFileUnderAnotherName) {
  const fs::path folder = fs::temp_directory_path() / "kestul_paths_test";
  fs::remove_all(folder);
  fs::create_directories(folder / "real");
  std::ofstream(folder / "real" / "pass1.csv") << "x";
  fs::create_directory_symlink(folder / "real", folder / "link");
  const std::string input = (folder / "link" / "pass1.csv").string();
  const std::string viaReal = (folder / "real" / "pass1.csv").string();
  EXPECT_TRUE(SameFile(input, viaReal));
  EXPECT_EQ(ExportPath(viaReal, "csv", {input}), (folder / "real" / "pass1-tlm.csv").string());
  fs::remove_all(folder);
}

// Files, not names, are compared: existing files by device and inode, new ones by the folder
// they would be made in (links followed) and their name.
TEST(SameFile, ComparesFilesNotNames) {
  std::random_device device;
  const fs::path folder =
      fs::temp_directory_path() / ("kestul_same_test_" + std::to_string(device()));
  fs::create_directories(folder / "deep" / "er");
  std::ofstream(folder / "real.csv") << "x";
  fs::create_hard_link(folder / "real.csv", folder / "hard.csv");
  fs::create_symlink("real.csv", folder / "soft.csv");
  fs::create_symlink("new.csv", folder / "dangling.csv");
  fs::create_directory_symlink(folder / "deep" / "er", folder / "er");
  const auto at = [&folder](const char* name) { return (folder / name).string(); };
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {at("real.csv"), at("hard.csv"), true},
      {at("real.csv"), at("soft.csv"), true},
      {at("real.csv"), at("deep/../real.csv"), true},
      {at("new.csv"), at("deep/../new.csv"), true},
      {at("new.csv"), at("dangling.csv"), true},
      {at("er/x.csv"), at("deep/er/x.csv"), true},
      // er/.. is deep/, not the folder itself
      {at("er/../x.csv"), at("x.csv"), false},
      {at("er/../x.csv"), at("deep/x.csv"), true},
      {at("real.csv"), at("new.csv"), false},
      {at("real.csv"), at("real.csv2"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
  }
  const FileIdentity null = IdentityOfPath("/dev/null");
  EXPECT_TRUE(null.exists);
  EXPECT_TRUE(null.nullDevice);
  EXPECT_FALSE(IdentityOfPath("/dev/full").nullDevice);
  EXPECT_FALSE(IdentityOfPath(at("real.csv")).nullDevice);
  // Standard output under any of its names.
  const FileIdentity stdOut = IdentityOfDescriptor(1);
  if (stdOut.exists) {
    EXPECT_TRUE(SameFile(stdOut, IdentityOfPath("/dev/stdout")));
    EXPECT_TRUE(SameFile(stdOut, IdentityOfPath("/proc/self/fd/1")));
  }
  fs::remove_all(folder);
}

TEST(ScreenshotPath, FolderPrefixAndNameWithBmp) {
  struct Case {
    std::string imagePath;
    std::string input;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {"/home/op/Shots/", "/data/pass1.kss", "/home/op/Shots/pass1.bmp"},
      {"/home/op/shots", "/data/pass1.kss", "/home/op/shotspass1.bmp"},  // a plain prefix
      {"/p/", "/in/a.b.csv", "/p/a.b.bmp"},
      {"/p/", "/in/2020.01.21.kss", "/p/2020.01.21.bmp"},
      {"/p/", "/in/sat.data/noext", "/p/noext.bmp"},
      {"/p/", "relative.kss", "/p/relative.bmp"},
      {"", "/in/x.kss", "x.bmp"},
      {"/p/", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenshotPath(c.imagePath, c.input), c.output) << c.input;
  }
}

// A fresh folder per test, removed afterwards.
class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_folder = fs::temp_directory_path() / ("kestul_write_test_" + std::to_string(device()));
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(m_folder);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path m_folder;
};

TEST_F(AtomicWrite, WritesAndReplacesLeavingOnlyTheTarget) {
  const std::string target = (m_folder / "pass1.csv").string();
  Status result = WriteFileAtomically(target, "first\r\n");
  ASSERT_TRUE(result.IsOk()) << result.Reason();
  const std::string bytes("second\r\n\xB0\0end", 13);
  result = WriteFileAtomically(target, bytes);
  ASSERT_TRUE(result.IsOk()) << result.Reason();
  EXPECT_EQ(Read(target), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"pass1.csv"});
}

TEST_F(AtomicWrite, MissingFolderFailsWithReason) {
  const Status result = WriteFileAtomically((m_folder / "gone" / "x.csv").string(), "x");
  EXPECT_FALSE(result.IsOk());
  EXPECT_EQ(result.Reason(), "No such file or directory");
  EXPECT_TRUE(Names().empty());
}

TEST_F(AtomicWrite, FailedRenameLeavesNothingBehind) {
  // A folder in the target's place: everything is written, but the rename must fail.
  fs::create_directory(m_folder / "pass1.csv");
  const Status result = WriteFileAtomically((m_folder / "pass1.csv").string(), "data");
  EXPECT_FALSE(result.IsOk());
  EXPECT_FALSE(result.Reason().empty());
  EXPECT_EQ(Names(), std::vector<std::string>{"pass1.csv"});
  EXPECT_TRUE(fs::is_directory(m_folder / "pass1.csv"));
}

TEST_F(AtomicWrite, ReadOnlyFolderFailsWithReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::ofstream(m_folder / "old.csv") << "old";
  fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
  const Status result = WriteFileAtomically((m_folder / "old.csv").string(), "new");
  EXPECT_FALSE(result.IsOk());
  EXPECT_EQ(result.Reason(), "Permission denied");
  EXPECT_EQ(Read(m_folder / "old.csv"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.csv"});
}

// A file its owner made read-only is not replaced: writing it would fail, and renaming over
// it must not pass by that.
TEST_F(AtomicWrite, WriteProtectedFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only files";
  const fs::path target = m_folder / "pass1.csv";
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  const Status result = WriteFileAtomically(target.string(), "new");
  EXPECT_FALSE(result.IsOk());
  EXPECT_EQ(result.Reason(), "Permission denied");
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"pass1.csv"});
}

// Both ways of making the temporary file: unnamed (where the file system allows it) and named.
constexpr TemporaryKind kKinds[] = {TemporaryKind::kUnnamed, TemporaryKind::kNamed};

bool WriteWith(TemporaryKind kind, const fs::path& path, std::string_view bytes,
               std::string* reason = nullptr) {
  AtomicFileWriter writer(kind);
  Status status = writer.Open(path.string());
  if (status) status = writer.Write(bytes);
  if (status) status = writer.Commit();
  if (reason != nullptr) *reason = status.Reason();
  return status.IsOk();
}

// Whether this folder's file system makes unnamed files.
bool UnnamedFilesIn(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A replaced file keeps its permissions, as it would when written in place.
TEST_F(AtomicWrite, ReplacedFileKeepsItsPermissions) {
  using fs::perms;
  for (const TemporaryKind kind : kKinds) {
    for (const perms mode : {perms::owner_read | perms::owner_write,
                             perms::owner_read | perms::owner_write | perms::group_read |
                                 perms::group_write | perms::others_read}) {
      const fs::path target = m_folder / "pass1.tlm";
      std::ofstream(target) << "old";
      fs::permissions(target, mode);
      std::string reason;
      ASSERT_TRUE(WriteWith(kind, target, "new", &reason)) << reason;
      EXPECT_EQ(Read(target), "new");
      EXPECT_EQ(static_cast<int>(fs::status(target).permissions()), static_cast<int>(mode));
      EXPECT_EQ(Names(), std::vector<std::string>{"pass1.tlm"});
    }
  }
}

TEST_F(AtomicWrite, AbandonedWriteKeepsTheOldFile) {
  const fs::path target = m_folder / "report.tlm";
  for (const TemporaryKind kind : kKinds) {
    std::ofstream(target) << "old";
    {
      AtomicFileWriter writer(kind);
      ASSERT_TRUE(writer.Open(target.string()));
      ASSERT_TRUE(writer.Write("half of a new"));
      // An unnamed temporary shows in no folder listing; a named one is short and hidden.
      const bool named = kind == TemporaryKind::kNamed || !UnnamedFilesIn(m_folder);
      EXPECT_EQ(writer.TemporaryName().empty(), !named);
      EXPECT_EQ(Names().size(), named ? 2U : 1U);
      if (named) {
        EXPECT_EQ(writer.TemporaryName().rfind(".kestul-", 0), 0U);
      }
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"report.tlm"});
  }
}

// Names up to the file system's limit are written; nothing is added to them on the way. A
// longer one is refused at once, before anything is written.
TEST_F(AtomicWrite, NamesUpToTheLimit) {
  for (const TemporaryKind kind : kKinds) {
    for (const std::size_t length : {std::size_t{238}, std::size_t{250}, std::size_t{255}}) {
      const fs::path target = m_folder / std::string(length, 'n');
      std::string reason;
      EXPECT_TRUE(WriteWith(kind, target, "data", &reason)) << length << " " << reason;
      EXPECT_EQ(Read(target), "data");
      fs::remove(target);
    }
    AtomicFileWriter writer(kind);
    const Status opened = writer.Open((m_folder / std::string(256, 'n')).string());
    EXPECT_FALSE(opened.IsOk());
    EXPECT_EQ(opened.Reason(), "File name too long");
    // The first failure is what every later step answers.
    EXPECT_EQ(writer.Write("data"), opened);
    EXPECT_EQ(writer.Commit(), opened);
    EXPECT_TRUE(Names().empty());
  }
}

// What a signal handler does before the program ends: the named temporary goes, the target
// stays as it was, and the writer then abandons without trouble.
TEST_F(AtomicWrite, RecordedTemporariesAreRemovedOnRequest) {
  const fs::path target = m_folder / "pass1.csv";
  std::ofstream(target) << "old";
  AtomicFileWriter writer(TemporaryKind::kNamed);
  ASSERT_TRUE(writer.Open(target.string()));
  ASSERT_TRUE(writer.Write("half"));
  ASSERT_EQ(Names().size(), 2U);
  RemoveRecordedTemporaries();
  EXPECT_EQ(Names(), std::vector<std::string>{"pass1.csv"});
  writer.Abandon();
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"pass1.csv"});
  // A finished write leaves nothing recorded.
  ASSERT_TRUE(WriteWith(TemporaryKind::kNamed, target, "new"));
  std::ofstream(m_folder / "unrelated") << "x";
  RemoveRecordedTemporaries();
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Names().size(), 2U);
}

TEST_F(AtomicWrite, SymbolicLinkStaysAndItsFileIsReplaced) {
  std::ofstream(m_folder / "real.csv") << "old";
  fs::create_symlink("real.csv", m_folder / "link.csv");
  const Status result = WriteFileAtomically((m_folder / "link.csv").string(), "new");
  ASSERT_TRUE(result.IsOk()) << result.Reason();
  EXPECT_TRUE(fs::is_symlink(m_folder / "link.csv"));
  EXPECT_EQ(Read(m_folder / "real.csv"), "new");
  EXPECT_EQ(Names().size(), 2U);
}

TEST_F(AtomicWrite, PipeIsWrittenNotReplaced) {
  // Renaming over a device or a pipe (think of /dev/null) would put a plain file in its place.
  const fs::path pipe = m_folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Both ends open at once, without blocking: the writer finds a reader, and a read after it
  // never waits.
  const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const Status result = WriteFileAtomically(pipe.string(), "through the pipe");
  char received[64] = {};
  const ssize_t got = ::read(fd, received, sizeof received);
  ::close(fd);
  ASSERT_TRUE(result.IsOk()) << result.Reason();
  EXPECT_EQ(std::string(received, got > 0 ? static_cast<std::size_t>(got) : 0U),
            "through the pipe");
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
  EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

}  // namespace
}  // namespace kestul::exporting
