// The dashboard formats as record sinks: JSON Lines and line protocol streams to a file
// or to standard output. A file is written whole or not at all (AtomicFileWriter): it appears
// when Finish succeeds, and a failed or abandoned run leaves the target as it was. Standard
// output ("-") is written as it goes.
//
// Text collects in a 1 MiB buffer that goes out in chunks; a file's chunks are written by a
// thread of their own (BackgroundFileWriter) while the next ones are formatted. With
// `flushEachRecord` (live passes) every record goes out as it arrives, written in turn; a live
// file still appears only at Finish: give "-" or a pipe to follow a pass as it happens.
//
// Use: Open, hand the stream to the load as its sink (or one of a RecordFanOut's), Finish;
// the counts and Notices say what was left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/record_table.h"
#include "export/background_writer.h"
#include "export/file_writer.h"
#include "export/jsonl_format.h"
#include "export/line_protocol.h"
#include "frame/status.h"
#include "load/record.h"

namespace kestul::exporting {

// Where a stream's text goes: a file written atomically, or standard output for "-". A file
// `inBackground` is written by a thread of its own, anything else in turn.
class StreamOutput {
 public:
  StreamOutput() = default;
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  Status Open(const std::string& path, bool inBackground);
  // Writes (or queues) the chunk's bytes and leaves an empty chunk in its place, a new one of
  // `capacity` bytes when one is made. The failure of an earlier write shows here at the latest.
  Status Hand(ByteChunk& chunk, std::size_t capacity);
  // Waits until what was handed is written.
  Status Drain();
  // Commits the file (standard output: nothing more to do).
  Status Finish();
  void Abandon();
  const std::string& Path() const { return m_path; }

 private:
  Status Write(std::string_view bytes);

  std::string m_path;
  bool m_stdout = false;
  std::unique_ptr<AtomicFileWriter> m_file;
  std::unique_ptr<BackgroundFileWriter> m_background;
  Status m_status = Status::Ok();
};

struct StreamCounts {
  std::int64_t written = 0;           // records written
  std::int64_t withoutUtcTime = 0;    // line protocol: left out, no UTC time (or out of range)
  std::int64_t withoutValues = 0;     // line protocol: left out, not one finite value
  std::int64_t sharedSeriesTime = 0;  // line protocol: written, but an earlier point has the
                                      // same series and time (to the nanosecond) and the
                                      // database keeps one of them (SharedPointCounter)
};

// The common part: the buffer and the output.
class RecordStream : public RecordSink {
 public:
  explicit RecordStream(bool flushEachRecord) : m_flushEachRecord(flushEachRecord) {}
  ~RecordStream() override;

  Status Open(const std::string& path);
  // Always true: the stream never refuses a record (a failed write shows in Finish).
  bool OnRecord(const Record& record) override;
  // Writes out what is buffered (and waits for the chunks still being written).
  Status Flush();
  // Writes out the rest and commits the file. A failure names the path: "<path>: <reason>".
  Status Finish();

  const StreamCounts& Counts() const { return m_counts; }
  // Sentences about records left out or overwritten, empty when there are none.
  virtual std::vector<std::string> Notices() const { return {}; }

 protected:
  // The most bytes WriteRecord may write for this origin.
  virtual std::size_t MaxRecordBytes(const RecordOrigin& origin) const = 0;
  // Writes the record's text at `out` and returns its end; counts what it leaves out.
  virtual char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) = 0;
  StreamCounts m_counts;

 private:
  // Hands the buffered text to the output without waiting for it to be written.
  Status HandOver();

  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kChunkCapacity = kChunk + 65536;
  bool m_flushEachRecord;
  StreamOutput m_output;
  ByteChunk m_chunk;
  bool m_open = false;
};

class JsonLinesStream : public RecordStream {
 public:
  using RecordStream::RecordStream;

 protected:
  std::size_t MaxRecordBytes(const RecordOrigin& origin) const override;
  char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) override;

 private:
  JsonLineWriter m_writer;
};

class LineProtocolStream : public RecordStream {
 public:
  using RecordStream::RecordStream;
  // "12 records without a UTC time left out", "3 points share their series and time with
  // another (the database keeps one of each)", ...
  std::vector<std::string> Notices() const override;

 protected:
  std::size_t MaxRecordBytes(const RecordOrigin& origin) const override;
  char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) override;

 private:
  LineProtocolWriter m_writer;
  SharedPointCounter m_shared;
};

// The notices of line protocol counts, shared by the file stream and the InfluxDB publisher.
std::vector<std::string> LineProtocolNotices(const StreamCounts& counts);

// Writes a record as line protocol at `out` (room: writer.MaxBytes) and counts it: the one
// rule for files and publishers. Returns the end of what was written.
char* WriteCountedPoint(char* out, LineProtocolWriter& writer, SharedPointCounter& shared,
                        StreamCounts& counts, const RecordOrigin& origin,
                        const ChannelValues& values);
// The same appended to a string.
void AppendCountedPoint(std::string& out, LineProtocolWriter& writer, SharedPointCounter& shared,
                        StreamCounts& counts, const RecordOrigin& origin,
                        const ChannelValues& values);

}  // namespace kestul::exporting
