// Loading files in pieces: the readers give the same frames, log and counts whatever the size
// of the pieces they are fed; a stop keeps what was stored; a full table and a full log cost
// only counting.
#include "load/file_loads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "intake/kiss_reader.h"
#include "intake/satnogs_reader.h"
#include "reader_test_util.h"
#include "support/memory_loads.h"
#include "support/table_load.h"

namespace kestul {
namespace {

using readertest::RecordingObserver;
using readertest::TelemetryFrame;
using readertest::TempFile;

std::string Kiss(const std::vector<std::uint8_t>& frame) {
  std::string out = "\xC0";
  for (const std::uint8_t b : frame) {
    if (b == 0xC0) {
      out += "\xDB\xDC";
    } else if (b == 0xDB) {
      out += "\xDB\xDD";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out + "\xC0";
}

std::string KissTimestamp(const std::string& text) { return "\xC0\x09" + text + "\xC0"; }

std::string Hex(const std::vector<std::uint8_t>& frame) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 1; i < frame.size(); ++i) {
    out += kDigits[frame[i] >> 4];
    out += kDigits[frame[i] & 15];
  }
  return out;
}

// Everything a reader hands on, as text, in order.
class RecordingSink : public ReaderSink {
 public:
  void OnLogText(std::string_view text) override { seen.append("log ").append(text); }
  bool OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) override {
    seen.append(frame.TimestampLabel()).append(" ").append(frame.HexDump()).append(" ");
    seen.append(std::to_string(reception.utcMillis)).append(" ").append(reception.station);
    seen.append("\n");
    return true;
  }
  void OnProgress(std::int64_t k) override {
    seen.append("progress ").append(std::to_string(k)).append("\n");
  }
  std::string seen;
};

std::string Seen(const ReadOutcome& outcome, const RecordingSink& sink) {
  return sink.seen + "frames " + std::to_string(outcome.frames) + " too long " +
         std::to_string(outcome.framesTooLong) + "/" + std::to_string(outcome.linesTooLong) +
         " unreadable " + std::to_string(outcome.linesUnreadable) + " headings " +
         std::to_string(outcome.headingsSetAside) + (outcome.status ? "" : " failed");
}

// A capture with bytes before the first FEND, transpositions, empty parts, parts too long
// (one much longer than most pieces), a part of exactly 513 bytes, enough frames for two
// progress points and text after the last FEND.
std::string MixedCapture() {
  std::string file = std::string(1, '\0') + "early";
  for (unsigned i = 0; i < 300; ++i) {
    file += KissTimestamp("2020-03-01 10:00:" + std::to_string(10 + i % 50));
    file += Kiss(TelemetryFrame(i));
    if (i % 97 == 5) file += "\xC0\xC0\xC0";
    if (i == 50) file += "\xC0" + std::string(3000, 'x') + "\xC0";
    if (i == 120) file += "\xC0" + std::string(20000, '\xDB') + "\xC0";
    if (i == 200) file += "\xC0" + std::string(513, '\x01') + "\xC0";
    if (i == 201) file += "\xC0" + std::string(514, '\x01') + "\xC0";
  }
  for (int i = 0; i < 8200; ++i) file += "\xC0\x05\xC0";
  return file + "tail without FEND";
}

TEST(FileLoads, KissFileInPiecesOfEverySizeEqualsTheWhole) {
  const std::string bytes = MixedCapture();
  const TempFile file("file_loads_mixed.kss", bytes);
  FrameBuffer frame;
  RecordingSink wholeSink;
  const std::string whole =
      Seen(FeedKissFile(file.Path(), frame, wholeSink, bytes.size()), wholeSink);
  ASSERT_NE(whole.find("progress 8192\n"), std::string::npos);
  ASSERT_NE(whole.find("frames 8805 too long 3/0"), std::string::npos) << whole.substr(0, 0);

  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= 600; ++size) sizes.push_back(size);
  std::mt19937 random(5);
  for (int i = 0; i < 20; ++i) sizes.push_back(600 + random() % 70000);
  sizes.push_back(kKissPieceBytes);
  for (const std::size_t size : sizes) {
    RecordingSink sink;
    FrameBuffer pieces;
    ASSERT_EQ(Seen(FeedKissFile(file.Path(), pieces, sink, size), sink), whole) << size;
  }
}

// An export with a heading, CR LF and LF line ends, a lone CR, runs of equal lines (a long
// one among them), empty lines, unreadable and too long frames, and no final line end.
std::string MixedExport(bool byteOrderMark) {
  std::string text = byteOrderMark ? "\xEF\xBB\xBFtimestamp|frame\r\n" : "timestamp|frame\r\n";
  for (unsigned i = 0; i < 260; ++i) {
    const std::string line =
        "2021-05-0" + std::to_string(1 + i % 9) + " 12:00:00|" + Hex(TelemetryFrame(i % 40));
    text += line + (i % 3 == 0 ? "\n" : "\r\n");
    if (i % 17 == 0) text += line + "\r\n" + line + "\n";  // duplicates
    if (i == 30) text += "\n\n\r\n";
    if (i == 40) text += "2021-05-01 12:00:00|G1" + Hex(TelemetryFrame(1)) + "\r\n";
    if (i == 50) text += "2021-05-01 12:00:00|" + std::string(1100, 'A') + "\r\n";
    if (i == 60) {
      const std::string longLine = "2021-05-01 12:00:00|AB|" + std::string(9000, 's');
      text += longLine + "\r\n" + longLine + "\r\n" + longLine + "x\r\n";
    }
    if (i == 70) text += "2021-05-01 12:00:00|00\r" + Hex(TelemetryFrame(2)) + "\r\n";
  }
  return text + "2021-05-09 12:00:00|" + Hex(TelemetryFrame(3));
}

TEST(FileLoads, SatnogsFileInBlocksOfEverySizeEqualsTheWhole) {
  for (const bool byteOrderMark : {false, true}) {
    const std::string text = MixedExport(byteOrderMark);
    const TempFile file("file_loads_mixed.csv", text);
    FrameBuffer frame;
    RecordingSink wholeSink;
    const std::string whole =
        Seen(FeedSatnogsFile(file.Path(), frame, wholeSink, text.size()), wholeSink);
    ASSERT_NE(whole.find("progress 200\n"), std::string::npos);
    ASSERT_NE(whole.find("headings 1"), std::string::npos);

    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= 300; ++size) sizes.push_back(size);
    std::mt19937 random(9);
    for (int i = 0; i < 10; ++i) sizes.push_back(300 + random() % 40000);
    sizes.push_back(kLineBlockBytes);
    for (const std::size_t size : sizes) {
      RecordingSink sink;
      FrameBuffer blocks;
      ASSERT_EQ(Seen(FeedSatnogsFile(file.Path(), blocks, sink, size), sink), whole) << size;
    }
  }
}

TEST(FileLoads, SatnogsFileOfOnlyLineEnds) {
  const TempFile file("file_loads_line_ends.csv", std::string(200000, '\n'));
  FrameBuffer frame;
  RecordingSink sink;
  const ReadOutcome outcome = FeedSatnogsFile(file.Path(), frame, sink, 4096);
  // Lines 1..U are all empty, so one remains; the first empty line is neither data nor a
  // heading, and the one entry left holds no frame.
  EXPECT_EQ(Seen(outcome, sink),
            "log records from SatNOGS: 200000\r\nlog after removing duplicates: 1\r\n"
            "frames 1 too long 0/0 unreadable 0 headings 0");
}

TEST(FileLoads, SatnogsInputThatCannotBeReadFromItsEnd) {
  FrameBuffer frame;
  RecordingSink sink;
  const ReadOutcome outcome = FeedSatnogsFile("/dev/zero", frame, sink);
  EXPECT_FALSE(outcome.status);
  EXPECT_EQ(outcome.status.Reason(), "not a regular file, so it cannot be read from its end");
  EXPECT_EQ(sink.seen, "log records from SatNOGS: -1\r\nlog after removing duplicates: -1\r\n");
}

// Ends the load at the first progress point.
class StoppingObserver : public RecordingObserver {
 public:
  void OnProgress(std::int64_t k) override {
    RecordingObserver::OnProgress(k);
    m_stop = true;
  }
  bool StopRequested() const override { return m_stop; }

 private:
  bool m_stop = false;
};

TEST(FileLoads, StopRequestedEndsTheLoadAndKeepsWhatWasStored) {
  std::string capture;
  for (unsigned i = 0; i < 3000; ++i) {
    capture += KissTimestamp("2020-03-01 10:00:00") + Kiss(TelemetryFrame(i));
  }
  std::string csv;
  for (unsigned i = 0; i < 250; ++i) csv += "2021-05-01 12:00:00|" + Hex(TelemetryFrame(i)) + "\n";
  const TempFile kiss("file_loads_stop.kss", capture);
  const TempFile satnogs("file_loads_stop.csv", csv);

  {
    testsupport::TableLoad state;
    StoppingObserver observer;
    LoadCounts counts = LoadKissFile(kiss.Path(), state.Target(), observer);
    counts += LoadKissFile(kiss.Path(), state.Target(), observer);  // not begun: the stop holds
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.files, 0);
    EXPECT_EQ(counts.frames, 4096);
    EXPECT_EQ(counts.telemetryFrames, 2048);
    EXPECT_EQ(counts.recordsStored, 1000);
    EXPECT_EQ(counts.droppedTableFull, 1048);
    EXPECT_EQ(state.table.RecordCount(), 1000);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"start", "4096", "done"}));
  }
  {
    testsupport::TableLoad state;
    StoppingObserver observer;
    const LoadCounts counts = LoadSatnogsFile(satnogs.Path(), state.Target(), observer);
    // Entries 250..201 were read before the progress point at entry 200.
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.files, 0);
    EXPECT_EQ(state.table.RecordCount(), 50);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"start", "200", "done"}));
  }
}

// A capture of many megabytes without a frame (noise, zeros) still reaches progress points, so
// that the window runs its events and a stop ends the load long before the file's end.
TEST(FileLoads, KissFileWithoutFramesStillReachesProgressPoints) {
  const std::string noise(5 * kKissProgressBytes / 2, '\0');
  const TempFile file("file_loads_noise.kss", noise + Kiss(TelemetryFrame(1)) + noise);
  {
    testsupport::TableLoad state;
    RecordingObserver observer;
    const LoadCounts counts = LoadKissFile(file.Path(), state.Target(), observer);
    EXPECT_EQ(counts.recordsStored, 1);
    // One point at every 8 MiB of the 40 MiB, with the frames handed on so far.
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"start", "0", "0", "1", "1", "1", "done"}));
  }
  {
    testsupport::TableLoad state;
    StoppingObserver observer;
    const LoadCounts counts = LoadKissFile(file.Path(), state.Target(), observer);
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.recordsStored, 0);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"start", "0", "done"}));
  }
}

// Ends the load at its third progress point.
class ThirdProgressObserver : public LoadObserver {
 public:
  void OnProgress(std::int64_t k) override { last = k; }
  bool StopRequested() const override { return last >= 3 * kKissProgressFrames; }
  std::int64_t last = 0;
};

// A KISS source that never ends (a pipe whose writer goes on until the reader has gone) is read
// until the load is stopped, holding a full table and a bounded log however long it runs.
TEST(FileLoads, EndlessKissSourceEndsAtTheStopWithBoundedHoldings) {
  const std::string fifo =
      testing::TempDir() + "file_loads_endless_" + std::to_string(::getpid()) + ".kss";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string block;
  for (unsigned i = 0; i < 100; ++i) {
    block += KissTimestamp("2020-03-01 10:00:00") + Kiss(TelemetryFrame(i));
  }
  std::thread writer([&] {
    // A write after the reader has gone fails with EPIPE here instead of ending the test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (bool open = true; open;) {
      for (std::size_t done = 0; done < block.size();) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          open = false;
          break;
        }
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  });

  testsupport::TableLoad target;
  const std::size_t limit = 64 * 1024;
  target.log.SetLimit(limit);
  ThirdProgressObserver observer;
  const LoadCounts counts = LoadKissFile(fifo, target.Target(), observer);
  // Should the load have failed before opening the pipe, this lets the writer go.
  const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (unblock >= 0) ::close(unblock);
  writer.join();
  std::remove(fifo.c_str());

  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(counts.frames, 3 * kKissProgressFrames);
  EXPECT_EQ(counts.telemetryFrames, 3 * kKissProgressFrames / 2);
  EXPECT_EQ(counts.recordsStored, 1000);
  EXPECT_EQ(counts.droppedTableFull, 3 * kKissProgressFrames / 2 - 1000);
  EXPECT_EQ(target.table.RecordCount(), 1000);
  EXPECT_LE(target.log.Text().size(), limit + 1000);
  EXPECT_GT(target.log.LinesNotKept(), 0);
}

TEST(FileLoads, FramesBeyondAFullTableAndLogAreOnlyCounted) {
  std::string capture;
  for (unsigned i = 0; i < 1500; ++i) {
    capture += KissTimestamp("2020-03-01 10:00:00") + Kiss(TelemetryFrame(i));
  }
  testsupport::TableLoad target;
  const std::size_t limit = 20000;
  target.log.SetLimit(limit);
  LoadObserver observer;
  const LoadCounts counts = testsupport::LoadKissBytes(capture, target.Target(), observer);
  EXPECT_EQ(counts.telemetryFrames, 1500);
  EXPECT_EQ(counts.recordsStored, 1000);
  EXPECT_EQ(counts.droppedTableFull, 500);
  EXPECT_EQ(target.table.RecordCount(), 1000);
  // Every log line has the same length; they stop at the first that reaches the limit.
  const std::size_t line = target.log.Text().find("\r\n") + 2;
  ASSERT_GT(line, 200u);
  const std::size_t kept = (limit + line - 1) / line;
  EXPECT_EQ(target.log.Text().size(), kept * line);
  EXPECT_EQ(target.log.LinesNotKept(), 1500 - static_cast<std::int64_t>(kept));

  target.log.Clear();
  EXPECT_TRUE(target.log.Text().empty());
  EXPECT_EQ(target.log.LinesNotKept(), 0);
}

// A load given no frame log (a batch run without --log, the live decoder) stores the same
// records and counts, and builds no log text anywhere.
TEST(FileLoads, ALoadWithoutAFrameLogStoresTheSame) {
  std::string capture;
  for (unsigned i = 0; i < 1200; ++i) {
    capture +=
        KissTimestamp("2020-03-01 10:00:0" + std::to_string(i % 10)) + Kiss(TelemetryFrame(i));
  }
  LoadObserver observer;
  testsupport::TableLoad logged;
  const LoadCounts withLog = testsupport::LoadKissBytes(capture, logged.Target(), observer);
  testsupport::TableLoad unlogged;
  const LoadTarget target{unlogged.frame, unlogged.tableSink, nullptr};
  const LoadCounts withoutLog = testsupport::LoadKissBytes(capture, target, observer);
  EXPECT_FALSE(logged.log.Text().empty());
  EXPECT_TRUE(unlogged.log.Text().empty());
  EXPECT_EQ(unlogged.log.LinesNotKept(), 0);
  EXPECT_EQ(withoutLog.recordsStored, withLog.recordsStored);
  EXPECT_EQ(withoutLog.droppedTableFull, 200);
  ASSERT_EQ(unlogged.table.RecordCount(), logged.table.RecordCount());
  for (int n = 1; n <= logged.table.RecordCount(); n += 111) {
    EXPECT_EQ(unlogged.table.Record(n).Timestamp, logged.table.Record(n).Timestamp);
    EXPECT_EQ(unlogged.table.Record(n).Values, logged.table.Record(n).Values);
  }
}

}  // namespace
}  // namespace kestul
