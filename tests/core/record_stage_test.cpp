// A load's records: every telemetry frame decoded once into a record with its reception (the
// KISS timestamp's exact time, a SatNOGS line's time and station, a live frame's arrival), its
// source and the frame as received; the sink told when each source begins and ends, and what
// the reader learnt of the source's content on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "decode/frame_decoder.h"
#include "frame/reception.h"
#include "intake/content_hash.h"
#include "intake/kiss_codec.h"
#include "load/file_loads.h"
#include "load/live_kiss_reader.h"
#include "load/record.h"
#include "reader_test_util.h"
#include "support/memory_loads.h"

namespace kestul {
namespace {

using readertest::TelemetryFrame;
using readertest::TempFile;

// Every call as a line of text; refuses frames once `capacity` are stored.
class RecordingDestination : public RecordSink {
 public:
  void OnSourceStart(const SourceInfo& source) override {
    calls.push_back("start " + std::to_string(static_cast<int>(source.kind)) + " " + source.name);
  }
  bool OnRecord(const Record& record) override {
    calls.push_back(std::string(record.label) + " | " + std::to_string(record.utcMillis) + " | " +
                    std::string(record.station));
    last = record;
    lastFrame.assign(record.frame, record.frame + record.frameSize);
    lastSource = std::string(record.sourceName);
    return ++m_frames <= capacity;
  }
  void OnSourceDone(const SourceEnd& end) override {
    calls.push_back(std::string(end.complete ? "done complete" : "done incomplete") +
                    (end.contentKnown ? " " + std::to_string(end.contentSize) : ""));
    ends.push_back(end);
  }
  std::vector<std::string> calls;
  std::vector<SourceEnd> ends;
  Record last;
  std::vector<std::uint8_t> lastFrame;
  std::string lastSource;
  int capacity = 1000;

 private:
  int m_frames = 0;
};

std::string Telemetry(unsigned seed) {
  std::string out;
  const std::vector<std::uint8_t> frame = TelemetryFrame(seed);
  AppendKissFrame(out, frame.data(), frame.size());
  return out;
}

std::string Hex(unsigned seed) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  const std::vector<std::uint8_t> frame = TelemetryFrame(seed);
  for (std::size_t i = 1; i < frame.size(); ++i) {
    out += kDigits[frame[i] >> 4];
    out += kDigits[frame[i] & 15];
  }
  return out;
}

std::string Ms(std::int64_t millis) { return std::to_string(millis); }

TEST(RecordStage, KissReceptionComesFromTheTimestampFrame) {
  std::string capture;
  AppendKissTimestamp(capture, 1715668272345);  // binary: the exact milliseconds
  capture += Telemetry(1);
  capture += Telemetry(2);  // no timestamp of its own: the last one's label and time
  AppendKissTextTimestamp(capture, "2024-05-14 06:31:12");
  capture += Telemetry(3);
  AppendKissTextTimestamp(capture, "pass 7");  // a label that is no UTC time
  capture += Telemetry(4);
  FrameBuffer frame;
  RecordingDestination destination;
  LoadObserver observer;
  const LoadCounts counts =
      testsupport::LoadKissBytes(capture, LoadTarget{frame, destination}, observer);
  EXPECT_EQ(counts.recordsStored, 4);
  ASSERT_EQ(destination.calls.size(), 6u);
  EXPECT_EQ(destination.calls[1], "2024-05-14 06:31:12 | 1715668272345 | ");
  EXPECT_EQ(destination.calls[2], "2024-05-14 06:31:12 | 1715668272345 | ");
  EXPECT_EQ(destination.calls[3], "2024-05-14 06:31:12 | 1715668272000 | ");
  EXPECT_EQ(destination.calls[4], "pass 7 | " + Ms(kNoUtcTime) + " | ");

  // A later file whose first frames have no timestamp frame keeps the label and its time.
  RecordingDestination next;
  testsupport::LoadKissBytes(Telemetry(5), LoadTarget{frame, next}, observer);
  ASSERT_EQ(next.calls.size(), 3u);
  EXPECT_EQ(next.calls[1], "pass 7 | " + Ms(kNoUtcTime) + " | ");
}

TEST(RecordStage, SatnogsReceptionHasTheLinesTimeAndStation) {
  struct Case {
    std::string rest;  // after the time and the frame
    std::string station;
  };
  const Case cases[] = {
      {"", ""},
      {"||Station_22", "Station_22"},
      {"||Station_22|more|fields", "Station_22"},
      {"|observer|Station_22", ""},  // no "||" after the frame
      {"|||", ""},
      {"||", ""},
  };
  for (const Case& c : cases) {
    const std::string text = "2024-03-10 09:53:03|" + Hex(1) + c.rest + "\r\n";
    FrameBuffer frame;
    RecordingDestination destination;
    LoadObserver observer;
    testsupport::LoadSatnogsText(text, LoadTarget{frame, destination}, observer);
    ASSERT_EQ(destination.calls.size(), 3u) << c.rest;
    EXPECT_EQ(destination.calls[1], "2024-03-10 09:53:03 | 1710064383000 | " + c.station) << c.rest;
  }
  FrameBuffer frame;
  RecordingDestination destination;
  LoadObserver observer;
  testsupport::LoadSatnogsText("2024-02-30 09:53:03|" + Hex(1) + "||st\n",
                               LoadTarget{frame, destination}, observer);
  ASSERT_EQ(destination.calls.size(), 3u);
  EXPECT_EQ(destination.calls[1], "2024-02-30 09:53:03 | " + Ms(kNoUtcTime) + " | st");
}

TEST(RecordStage, EachFileIsASourceThatEndsCompleteOrNot) {
  std::string capture;
  AppendKissTextTimestamp(capture, "2024-05-14 06:31:12");
  capture += Telemetry(1) + Telemetry(2);
  const TempFile kiss("destination.kss", capture);
  const TempFile csv("destination.csv", "2024-03-10 09:53:03|" + Hex(1) + "\n");
  FrameBuffer frame;
  RecordingDestination destination;
  destination.capacity = 1;
  LoadObserver observer;
  const LoadTarget target{frame, destination};
  LoadCounts counts = LoadKissFile(kiss.Path(), target, observer);
  counts += LoadKissFile(kiss.Path() + ".missing", target, observer);
  counts += LoadSatnogsFile(csv.Path(), target, observer);
  // A refused frame is counted as dropped.
  EXPECT_EQ(counts.recordsStored, 1);
  EXPECT_EQ(counts.droppedTableFull, 2);
  EXPECT_EQ(destination.calls, (std::vector<std::string>{
                                   "start 0 " + kiss.Path(),
                                   "2024-05-14 06:31:12 | 1715668272000 | ",
                                   "2024-05-14 06:31:12 | 1715668272000 | ",
                                   "done complete " + std::to_string(capture.size()),
                                   "start 0 " + kiss.Path() + ".missing",
                                   "done incomplete",
                                   "start 1 " + csv.Path(),
                                   "2024-03-10 09:53:03 | 1710064383000 | ",
                                   "done complete " + std::to_string(Hex(1).size() + 21),
                               }));
}

// A live telemetry frame takes the TNC's timestamp frame right before it, else its arrival.
TEST(RecordStage, LiveReceptionIsTheTncsTimestampOrTheArrival) {
  FrameBuffer frame;
  RecordingDestination destination;
  LiveKissReader reader(LoadTarget{frame, destination}, {}, "tnc:8001");
  std::string bytes;
  bytes += Telemetry(1);
  AppendKissTimestamp(bytes, 1715668272345);
  bytes += Telemetry(2);
  bytes += Telemetry(3);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  reader.Receive(data, bytes.size(), 1700000000500);
  reader.EndStream();
  reader.Receive(data, 0, 1700000001000);  // a new connection is a new source
  EXPECT_EQ(destination.calls, (std::vector<std::string>{
                                   "start 2 tnc:8001",
                                   "2023-11-14 22:13:20 | 1700000000500 | ",
                                   "2024-05-14 06:31:12 | 1715668272345 | ",
                                   "2023-11-14 22:13:20 | 1700000000500 | ",
                                   "done complete",
                                   "start 2 tnc:8001",
                               }));
}

// The record is the one decoding of the frame: its values and lamps as the decoder gives them,
// its source, and the frame exactly as received, its last byte too (which the frame buffer's
// views leave out).
TEST(RecordStage, RecordCarriesTheWholeFrameItsDecodingAndItsSource) {
  std::vector<std::uint8_t> telemetry = TelemetryFrame(7);
  ASSERT_EQ(telemetry.size(), 91u);
  telemetry.back() = 0xA5;
  std::string capture;
  AppendKissTimestamp(capture, 1715668272345);
  AppendKissFrame(capture, telemetry.data(), telemetry.size());
  const TempFile kiss("whole.kss", capture);
  FrameBuffer frame;
  RecordingDestination sink;
  LoadObserver observer;
  LoadKissFile(kiss.Path(), LoadTarget{frame, sink}, observer);
  ASSERT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(sink.lastFrame, telemetry);
  EXPECT_EQ(sink.last.sourceKind, SourceKind::kKissFile);
  EXPECT_EQ(sink.lastSource, kiss.Path());
  ChannelValues values{};
  DecodeValues(frame, values);
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(sink.last.values[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)])
        << k;
  }
  EXPECT_EQ(sink.last.lamps, static_cast<std::uint32_t>(values[kSystemsOnChannel]));
}

// The reader hashes what it reads, whatever the input: a capture piped in ends with the same
// content as the same capture read from a file, so the archive knows it under either name.
TEST(RecordStage, PipedInputEndsWithTheSameContentAsItsFile) {
  std::string capture;
  AppendKissTextTimestamp(capture, "2024-05-14 06:31:12");
  for (unsigned k = 1; k <= 400; ++k) capture += Telemetry(k);
  const TempFile kiss("piped.kss", capture);
  ContentHash expected;
  expected.Add(capture.data(), capture.size());

  FrameBuffer frame;
  RecordingDestination fromFile;
  LoadObserver observer;
  LoadFileOfItsKind(kiss.Path(), LoadTarget{frame, fromFile}, observer);
  ASSERT_EQ(fromFile.ends.size(), 1u);
  EXPECT_TRUE(fromFile.ends[0].contentKnown);
  EXPECT_EQ(fromFile.ends[0].contentHash, expected.Value());
  EXPECT_EQ(fromFile.ends[0].contentSize, capture.size());

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < capture.size()) {
      const ssize_t put = ::write(ends[1], capture.data() + done, capture.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::close(ends[1]);
  });
  RecordingDestination fromPipe;
  LoadFileOfItsKind("/dev/fd/" + std::to_string(ends[0]), LoadTarget{frame, fromPipe}, observer);
  writer.join();
  ::close(ends[0]);
  ASSERT_EQ(fromPipe.ends.size(), 1u);
  EXPECT_EQ(fromPipe.calls.size(), fromFile.calls.size());
  EXPECT_TRUE(fromPipe.ends[0].contentKnown);
  EXPECT_EQ(fromPipe.ends[0].contentHash, expected.Value());
  EXPECT_EQ(fromPipe.ends[0].contentSize, capture.size());
}

}  // namespace
}  // namespace kestul
