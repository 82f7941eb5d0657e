// Where an output's bytes go: the one way every output of the program is written, by the batch
// and live runs of kestul-cli, the record streams and the window's exports.
//
// A path of "-" is standard output, written as it goes (each write flushed); any other path is
// a file written in one of these ways:
//
// - whole (kWholeFile): the bytes go into a temporary file that replaces the target only at
//   Finish (AtomicFileWriter); a failure or Abandon leaves the old file as it was;
// - whole, in the background (kWholeFileInBackground): the same, with the chunks written by a
//   thread of their own (BackgroundFileWriter: 1 MiB chunks, at most three in flight) while
//   the caller fills the next one;
// - live (kLiveFile): each write goes into the file and is flushed at once. The file is opened
//   for appending at the first write, so that a run that writes nothing leaves it as it was and
//   a new run continues an earlier one; the prefix (a CSV heading) goes just before the first
//   bytes;
// - live from the start (kLiveFileFromStart): the same, but the file is created (or emptied) at
//   Open;
// - live, appended from the start (kLiveFileAppended): opened for appending at Open, so that an
//   unwritable path is told at once (the window's live capture, told when the link is started).
//
// A failure is told as a Status naming the output and the system's reason ("out.csv: No space
// left on device", "standard output: Input/output error"). The first one stays: every later
// step fails with it and writes nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "export/background_writer.h"
#include "export/file_writer.h"
#include "frame/status.h"

namespace kestul::exporting {

enum class SinkKind {
  kWholeFile,
  kWholeFileInBackground,
  kLiveFile,
  kLiveFileFromStart,
  kLiveFileAppended,
};

// The kinds written and flushed write by write, with a prefix before their first bytes.
inline bool IsLive(SinkKind kind) {
  return kind == SinkKind::kLiveFile || kind == SinkKind::kLiveFileFromStart ||
         kind == SinkKind::kLiveFileAppended;
}

class ByteSink {
 public:
  ByteSink();
  // Abandons a whole file that was not finished; closes a live file.
  ~ByteSink();
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Opens `path` ("-": `standardOutput`) as an output of `kind`. A whole file's temporary is
  // made now, so that an unwritable path is told before anything else happens; a live file is
  // left alone until its first write.
  Status Open(const std::string& path, SinkKind kind, std::FILE* standardOutput = stdout);
  // Live kinds: bytes written just before the first ones, once (a heading). The other kinds
  // leave the prefix aside: their first bytes are given by the caller.
  void SetPrefix(std::string prefix) { m_prefix = std::move(prefix); }

  // Writes (or, in the background, queues) the bytes. Writing nothing does nothing, and does
  // not open a live file.
  Status Write(std::string_view bytes);
  // Writes the chunk's bytes and leaves it empty; in the background the chunk is queued and an
  // empty one put in its place, a new one of `capacity` bytes when one is made. A sink in the
  // background takes either chunks or Write, not both (Write's bytes go out at Finish).
  Status Hand(ByteChunk& chunk, std::size_t capacity);
  // Waits until what was handed is written.
  Status Drain();
  // Completes the output: a whole file replaces its target, a live file is closed, standard
  // output is flushed. A whole file that cannot be completed is abandoned.
  Status Finish();
  // Drops a whole file's bytes, leaving the target as it was; closes a live file (what was
  // written stays). Standard output keeps what it was given.
  void Abandon();

  // The whole file at `path` with `bytes`, at once: Open, Write and Finish.
  Status WriteWhole(const std::string& path, std::string_view bytes);

  bool ToStandardOutput() const { return m_toStandardOutput; }
  // The path as given ("-" for standard output).
  const std::string& Path() const { return m_path; }
  // The output as messages name it: the path, or "standard output".
  std::string Where() const;
  // The first failure ("<where>: <reason>"), or Ok.
  const Status& Failure() const { return m_failure; }
  // The system's reason of the first failure alone, or empty: for a caller that names the
  // file its own way.
  const std::string& SystemReason() const { return m_reason; }

 private:
  Status Fail(std::string reason);
  Status FailWithErrno(int errorNumber);
  Status Check(const Status& step);
  Status WriteToStream(std::string_view bytes);
  bool CloseStream();

  std::string m_path;
  bool m_open = false;
  bool m_toStandardOutput = false;
  bool m_live = false;
  std::unique_ptr<AtomicFileWriter> m_file;
  std::unique_ptr<BackgroundFileWriter> m_background;
  std::FILE* m_stream = nullptr;  // standard output, or a live file once opened
  bool m_ownsStream = false;
  std::string m_prefix;
  std::string m_reason;
  Status m_failure = Status::Ok();
};

}  // namespace kestul::exporting
