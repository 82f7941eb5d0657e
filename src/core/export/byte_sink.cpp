// The byte sink: whole files through AtomicFileWriter (in turn or by a thread of their own),
// live files and standard output through the C library's streams, flushed at every write.
#include "export/byte_sink.h"

#include <cerrno>
#include <cstring>

namespace kestul::exporting {

ByteSink::ByteSink() = default;

ByteSink::~ByteSink() { Abandon(); }

std::string ByteSink::Where() const { return m_toStandardOutput ? "standard output" : m_path; }

// Only the first failure is kept. While m_failure is still Ok, it becomes "<where>: <reason>" and
// the bare reason goes to m_reason; any later call returns the stored failure unchanged.
Status ByteSink::Fail(std::string reason) {
  if (m_failure) {
    m_failure = Status::Failure(Where() + ": " + reason);
    m_reason = std::move(reason);
  }
  return m_failure;
}

// An errno of 0, from a call that failed without setting it, is reported as EIO.
Status ByteSink::FailWithErrno(int errorNumber) {
  return Fail(std::strerror(errorNumber != 0 ? errorNumber : EIO));
}

// A successful step still returns m_failure, so an earlier failure keeps being told; a failed step
// is recorded with its own reason.
Status ByteSink::Check(const Status& step) { return step ? m_failure : Fail(step.Reason()); }

Status ByteSink::Open(const std::string& path, SinkKind kind, std::FILE* standardOutput) {
  // Abandon first rolls back an unfinished whole file or closes an owned live file left from an
  // earlier Open, before the fields are reset.
  Abandon();
  m_stream = nullptr;
  m_file.reset();
  m_background.reset();
  m_path = path;
  m_open = true;
  // A path of "-" goes to the given stream whatever the kind. The kind still sets m_live, so a
  // live kind on standard output writes the prefix too.
  m_toStandardOutput = path == "-";
  m_live = IsLive(kind);
  m_prefix.clear();
  m_reason.clear();
  m_failure = Status::Ok();
  if (m_toStandardOutput) {
    m_stream = standardOutput;
    return m_failure;
  }
  switch (kind) {
    case SinkKind::kWholeFile:
      m_file = std::make_unique<AtomicFileWriter>();
      return Check(m_file->Open(path));
    case SinkKind::kWholeFileInBackground:
      m_background = std::make_unique<BackgroundFileWriter>();
      return Check(m_background->Open(path));
    case SinkKind::kLiveFile:
      return m_failure;  // opened at the first write
    case SinkKind::kLiveFileFromStart:
    case SinkKind::kLiveFileAppended:
      errno = 0;
      m_stream = std::fopen(path.c_str(), kind == SinkKind::kLiveFileAppended ? "ab" : "wb");
      if (m_stream == nullptr) return FailWithErrno(errno);
      m_ownsStream = true;
      return m_failure;
  }
  return m_failure;
}

Status ByteSink::WriteToStream(std::string_view bytes) {
  // A kLiveFile is first opened here, for appending, so a run that never writes leaves the file
  // untouched.
  if (m_stream == nullptr) {
    errno = 0;
    m_stream = std::fopen(m_path.c_str(), "ab");
    if (m_stream == nullptr) return FailWithErrno(errno);
    m_ownsStream = true;
  }
  errno = 0;
  // The prefix goes out once, just before the first bytes, and is then cleared; non-live kinds
  // never write it.
  if (m_live && !m_prefix.empty()) {
    if (std::fwrite(m_prefix.data(), 1, m_prefix.size(), m_stream) != m_prefix.size()) {
      return FailWithErrno(errno);
    }
    m_prefix.clear();
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size() ||
      std::fflush(m_stream) != 0) {
    return FailWithErrno(errno);
  }
  return m_failure;
}

Status ByteSink::Write(std::string_view bytes) {
  if (!m_failure || bytes.empty()) return m_failure;
  if (!m_open) return Fail("not open");
  if (m_file) return Check(m_file->Write(bytes));
  if (m_background) return Check(m_background->Write(bytes));
  return WriteToStream(bytes);
}

Status ByteSink::Hand(ByteChunk& chunk, std::size_t capacity) {
  // Only a background sink that has not failed passes the chunk on. Every other case writes the
  // bytes through Write, which returns any stored failure without writing, and the chunk is
  // emptied so it can be filled again.
  if (m_background && m_failure) return Check(m_background->Hand(chunk, capacity));
  const Status written = Write(std::string_view(chunk.data.get(), chunk.used));
  chunk.used = 0;
  return written;
}

Status ByteSink::Drain() {
  // Only the background writer keeps a queue, so the other kinds have nothing to wait for.
  if (m_background && m_failure) return Check(m_background->Drain());
  return m_failure;
}

Status ByteSink::Finish() {
  if (!m_open) return Fail("not open");
  if (m_file) {
    // A whole file is committed only if nothing has failed. If anything failed, before or during
    // the commit, the temporary file is dropped and the target stays as it was.
    if (m_failure) static_cast<void>(Check(m_file->Commit()));
    if (!m_failure) m_file->Abandon();
  } else if (m_background) {
    if (m_failure) static_cast<void>(Check(m_background->Commit()));
    if (!m_failure) m_background->Abandon();
  } else if (m_ownsStream) {
    errno = 0;
    // Closing an owned live file can reveal a buffered write that failed, so a failed fclose
    // counts as a failure too.
    if (!CloseStream()) static_cast<void>(FailWithErrno(errno));
  } else if (m_stream != nullptr && m_failure) {
    // A write that failed inside the stream's buffer shows only in its error flag.
    errno = 0;
    if (std::fflush(m_stream) != 0 || std::ferror(m_stream) != 0) {
      static_cast<void>(FailWithErrno(errno));
    }
  }
  return m_failure;
}

// Closes a live file opened here; standard output stays open and stays the output.
bool ByteSink::CloseStream() {
  // Standard output is not owned by the sink, so it is never closed here and the call reports
  // success.
  if (!m_ownsStream) return true;
  std::FILE* stream = m_stream;
  m_stream = nullptr;
  m_ownsStream = false;
  return std::fclose(stream) == 0;
}

void ByteSink::Abandon() {
  if (m_file) m_file->Abandon();
  if (m_background) m_background->Abandon();
  CloseStream();
}

// Any failure along the way abandons the sink, so a partly written temporary file never replaces
// the target.
Status ByteSink::WriteWhole(const std::string& path, std::string_view bytes) {
  Status status = Open(path, SinkKind::kWholeFile);
  if (status) status = Write(bytes);
  if (status) status = Finish();
  if (!status) Abandon();
  return status;
}

}  // namespace kestul::exporting
