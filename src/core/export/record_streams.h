// The record streams: the CSV export, JSON Lines and line protocol, each a record sink that
// formats every record into a buffer and hands it to its ByteSink: a file written whole (it
// appears when Finish succeeds; a failed or abandoned run leaves the target as it was),
// standard output ("-"), or a live file that each record goes into as it arrives.
//
// Text collects in a 1 MiB buffer that goes out in chunks; a file's chunks are written by a
// thread of their own (BackgroundFileWriter) while the next ones are formatted. With
// `flushEachRecord` (live passes) every record goes out as it arrives, written in turn; a file
// written whole still appears only at Finish: give "-", a pipe or a live file to follow a pass
// as it happens.
//
// Use: Open, hand the stream to the load as its sink (or one of a RecordFanOut's), Finish;
// the counts and Notices say what was left out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/record_table.h"
#include "export/byte_sink.h"
#include "export/csv_export.h"
#include "export/jsonl_format.h"
#include "export/line_protocol.h"
#include "frame/status.h"
#include "load/record.h"

namespace kestul::exporting {

struct StreamCounts {
  std::int64_t written = 0;           // records written
  std::int64_t withoutUtcTime = 0;    // line protocol: left out, no UTC time
  std::int64_t timeOutOfRange = 0;    // line protocol: left out, a UTC time that nanoseconds
                                      // since 1970 cannot hold (before 1677, after 2262)
  std::int64_t withoutValues = 0;     // line protocol: left out, not one finite value
  std::int64_t sharedSeriesTime = 0;  // line protocol: written, but an earlier point has the
                                      // same series and time (to the nanosecond) and the
                                      // database keeps one of them (SharedPointCounter)
};

// A stream's formatting apart from its writing, for records formatted on other threads than
// the one that writes (kestul-cli's workers): each thread has a formatter of its own
// (RecordStream::MakeFormatter), and the stream takes the texts in the records' order
// (TakeFormatted), writing exactly the bytes OnRecord would have written and counting the same.
class RecordFormatter {
 public:
  virtual ~RecordFormatter() = default;
  // The most bytes Format may write for this origin.
  virtual std::size_t MaxBytes(const RecordOrigin& origin) const = 0;
  // Writes the record's text at `out` and returns its end.
  virtual char* Format(char* out, const RecordOrigin& origin, const ChannelValues& values) = 0;
};

// The common part: the buffer and the output.
class RecordStream : public RecordSink {
 public:
  explicit RecordStream(bool flushEachRecord) : m_flushEachRecord(flushEachRecord) {}
  ~RecordStream() override;

  // Opens `path` ("-": `standardOutput`) as a file written whole: by a thread of its own, or in
  // turn when each record goes out as it arrives.
  Status Open(const std::string& path, std::FILE* standardOutput = stdout);
  // Opens `path` as an output of `kind`. `first` (a heading) goes before the records: into a
  // whole file or standard output at once, so that it is there even without a record; into a
  // live output with the first record, since a live file may continue an earlier one (the
  // caller gives what that one needs).
  Status Open(const std::string& path, SinkKind kind, std::string_view first = {},
              std::FILE* standardOutput = stdout);
  // Always true: the stream never refuses a record (a failed write shows in Finish, and in
  // Output().Failure() at once).
  bool OnRecord(const Record& record) override;
  // A formatter of this stream's kind and settings, for any thread.
  virtual std::unique_ptr<RecordFormatter> MakeFormatter() const = 0;
  // The record's text made by a formatter of this stream, in place of OnRecord: the records
  // come in the same order as they would to OnRecord.
  void TakeFormatted(const Record& record, std::string_view text);
  // Whether the formatter's texts go out as they stand (CSV, JSON Lines): then a run of them
  // may be handed over whole, without a copy: CountFormatted for each record in place of
  // TakeFormatted, then TakeFormattedRun with their texts in order.
  virtual bool TakesRuns() const { return true; }
  void CountFormatted() {
    if (m_open) ++m_counts.written;
  }
  // Hands `run` (the texts of the records counted since the last run) to the output after what
  // the stream holds, and puts an empty chunk in its place.
  void TakeFormattedRun(ByteChunk& run);
  // Writes out what is buffered (and waits for the chunks still being written).
  Status Flush();
  // Writes out the rest and commits the file. A failure names the path as given ("-" for
  // standard output): "<path>: <reason>".
  Status Finish();
  // Leaves the target as it was (a whole file) and writes nothing more.
  void Abandon();

  const ByteSink& Output() const { return m_output; }
  const StreamCounts& Counts() const { return m_counts; }
  // Sentences about records left out or overwritten, empty when there are none.
  virtual std::vector<std::string> Notices() const { return {}; }

 protected:
  // The most bytes WriteRecord may write for this origin.
  virtual std::size_t MaxRecordBytes(const RecordOrigin& origin) const = 0;
  // Writes the record's text at `out` and returns its end; counts what it leaves out.
  virtual char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) = 0;
  // Places a formatter's text at `out` (room: text.size() + kFormattedExtra) and returns its
  // end; counts as WriteRecord does. By default the text as it stands, one record written.
  virtual char* PlaceFormatted(char* out, const RecordOrigin& origin, std::string_view text);
  static constexpr std::size_t kFormattedExtra = 32;
  StreamCounts m_counts;

 private:
  // Hands the buffered text to the output without waiting for it to be written.
  Status HandOver();
  // After a record's text: hands the buffer over when it is full or every record goes out.
  void RecordWritten();
  // Room for `bytes` more in the buffer, handing over what it holds when needed.
  void MakeRoom(std::size_t bytes);

  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kChunkCapacity = kChunk + 65536;
  bool m_flushEachRecord;
  ByteSink m_output;
  ByteChunk m_chunk;
  bool m_open = false;
};

// The CSV export's lines (csv_export.h) with the decimal separator given: the label and the 47
// values, each followed by ";", then CR LF. The heading is the `first` text of Open.
class CsvStream : public RecordStream {
 public:
  CsvStream(bool flushEachRecord, char decimalSeparator)
      : RecordStream(flushEachRecord), m_separator(decimalSeparator), m_lines(decimalSeparator) {}
  std::unique_ptr<RecordFormatter> MakeFormatter() const override;

 protected:
  std::size_t MaxRecordBytes(const RecordOrigin& origin) const override;
  char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) override;

 private:
  char m_separator;
  CsvRecordWriter m_lines;
};

class JsonLinesStream : public RecordStream {
 public:
  using RecordStream::RecordStream;
  std::unique_ptr<RecordFormatter> MakeFormatter() const override;

 protected:
  std::size_t MaxRecordBytes(const RecordOrigin& origin) const override;
  char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) override;

 private:
  JsonLineWriter m_writer;
};

class LineProtocolStream : public RecordStream {
 public:
  using RecordStream::RecordStream;
  // Its formatter writes a point without its time (LineProtocolWriter::WriteBody), or nothing
  // for a record left out; the stream adds the time as it takes the text.
  std::unique_ptr<RecordFormatter> MakeFormatter() const override;
  bool TakesRuns() const override { return false; }
  // "12 records without a UTC time left out", "2 records with a time line protocol cannot
  // carry (...) left out", "3 points share their series and time with
  // another (the database keeps one of each)", ...
  std::vector<std::string> Notices() const override;

 protected:
  std::size_t MaxRecordBytes(const RecordOrigin& origin) const override;
  char* WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) override;
  char* PlaceFormatted(char* out, const RecordOrigin& origin, std::string_view text) override;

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
