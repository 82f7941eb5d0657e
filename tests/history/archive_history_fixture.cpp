// The archive-backed source of the history tests: frames into a real SQLite archive in a
// temporary folder, read back through ArchiveHistorySource.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "archive/archive_writer.h"
#include "archive_history_source.h"
#include "decode/frame_decoder.h"
#include "history_test_util.h"
#include "support/archive_import.h"
#include "telemetry_encoder.h"

namespace kestul::ui::testing {
namespace {

namespace fs = std::filesystem;

// The source and the folder it lives in, which goes with it.
class TempArchiveSource : public ArchiveHistorySource {
 public:
  // The archive file is made inside the folder, so removing the folder removes the archive.
  TempArchiveSource(const fs::path& folder)
      : ArchiveHistorySource((folder / "archive.sqlite").string()), m_folder(folder) {}
  // The error_code form of remove_all reports a failure into `ec` rather than throwing, so a
  // destructor never throws while a test unwinds.
  ~TempArchiveSource() override {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }

 private:
  fs::path m_folder;
};

fs::path FreshFolder() {
  // The engine is static and seeded once from random_device. Each call goes on with the same
  // sequence, so calls in one process get different folder names, and separate runs start from
  // different seeds.
  static std::mt19937_64 random(std::random_device{}());
  const fs::path folder =
      fs::temp_directory_path() / ("kestul-history-" + std::to_string(random()));
  fs::create_directories(folder);
  return folder;
}

}  // namespace

void WriteArchiveFrames(const std::string& path, std::vector<HistoryFrame>& frames) {
  Status status = Status::Ok();
  std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(path, status);
  if (!store) throw std::runtime_error(status.Reason());
  ArchiveWriter writer(*store);
  writer.OnSourceStart({SourceKind::kLive, "history-test"});
  FrameBuffer buffer;
  // Each frame is encoded to bytes, loaded into the buffer and fed to the writer with its time.
  for (HistoryFrame& frame : frames) {
    const framegen::TelemetryFrame bytes = framegen::EncodeTelemetryFrame(frame.values);
    testsupport::LoadTelemetryBytes(bytes.data(), buffer);
    testsupport::FeedFrame(writer, buffer, Reception{frame.timeMs, {}});
    // Decoding the same buffer back into `frame.values` makes the caller's frames hold what the
    // archive stored rather than what was asked for.
    DecodeValues(buffer, frame.values);
  }
  writer.OnSourceDone(SourceEnd{true});
  if (!writer.LastFailure()) throw std::runtime_error(writer.LastFailure().Reason());
}

// The source is made before the frames are written, so `Path()` names the archive file inside the
// fresh folder.
std::unique_ptr<HistorySource> MakeArchiveSource(std::vector<HistoryFrame>& frames) {
  const fs::path folder = FreshFolder();
  auto source = std::make_unique<TempArchiveSource>(folder);
  WriteArchiveFrames(source->Path(), frames);
  return source;
}

}  // namespace kestul::ui::testing
