// The lines of a SatNOGS export, read in bounded memory: a push splitter fed pieces of any size
// in file order, and file readers that go forward or from the end of the file towards its
// beginning. Whatever the input (a line of a gigabyte, an endless device, a file of only line
// ends), no more than the first kLineHeadKept bytes of a line and one read block are held.
//
// Line rules: a line ends with LF, and a CR right before that LF is dropped; a lone CR is text.
// The last line counts even without a line end, while the empty text after a final line end is
// no line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/status.h"

namespace kestul {

// Bytes of a line kept as text. The longest line that can hold a frame has 19 time characters,
// a separator, 1025 hexadecimal digits and perhaps more fields after a `|`; longer lines are
// only ever passed over, so their first bytes, length and hash tell them apart well enough.
constexpr std::size_t kLineHeadKept = 4096;

// Bytes read from a file at a time.
constexpr std::size_t kLineBlockBytes = std::size_t{1} << 20;

// One line as handed to a LineSink. The views are valid only during the call.
struct TextLine {
  std::string_view head;     // the whole line, or its first kLineHeadKept bytes when longer
  std::uint64_t length = 0;  // the line's full length in bytes, line end not included
  std::uint64_t hash = 0;    // LineHash of all the line's bytes, whichever way it was read
};

// A 64-bit hash of a line's bytes (a polynomial modulo 2^61 - 1). Lines of different length
// may share a value; SameLine compares the lengths too.
std::uint64_t LineHash(std::string_view bytes);

// Whether two lines are equal: exact for lines of up to kLineHeadKept bytes, and for longer
// ones by length, hash and first bytes.
bool SameLine(const TextLine& a, const TextLine& b);

// A copy of a TextLine that outlives the call that handed it over, in a fixed buffer, so that
// remembering the previous line allocates nothing.
class KeptLine {
 public:
  void Assign(const TextLine& line);
  TextLine View() const {
    return {std::string_view(m_head.data(), m_headLength), m_length, m_hash};
  }

 private:
  std::array<char, kLineHeadKept> m_head{};
  std::size_t m_headLength = 0;
  std::uint64_t m_length = 0;
  std::uint64_t m_hash = 0;
};

// Receives the lines, one call per line.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void OnLine(const TextLine& line) = 0;
  // Asked after every line: true ends the reading there (the user stopped the load).
  virtual bool StopRequested() const { return false; }
  // After each block the file readers read, with the bytes read so far (in either direction),
  // so that a file of few lines, or of one long line, can still show progress and be stopped.
  // StopRequested is asked right after.
  virtual void OnBytesRead(std::uint64_t /*bytes*/) {}
};

// Splits text fed in pieces of any size, in file order, into lines.
class SatnogsLineSplitter {
 public:
  explicit SatnogsLineSplitter(LineSink& sink) : m_sink(sink) {}

  // Hands over every line that the piece completes. Ignored once the sink has stopped.
  void Feed(std::string_view piece);
  // The end of the text: hands over the last line when it has no line end.
  void Finish();

  std::uint64_t LineEnds() const { return m_lineEnds; }  // LF bytes seen
  std::uint64_t Bytes() const { return m_bytes; }        // bytes fed
  bool Stopped() const { return m_stopped; }
  // Bytes of an unfinished line copied and held between pieces; at most kLineHeadKept.
  std::size_t HeldBytes() const { return m_headLength; }

 private:
  void Append(std::string_view text);
  void AddBytes(std::string_view bytes);
  void Deliver(const TextLine& line);
  void Reset();

  LineSink& m_sink;
  std::array<char, kLineHeadKept> m_head{};
  std::size_t m_headLength = 0;
  std::uint64_t m_length = 0;
  std::uint64_t m_hash = 0;
  bool m_open = false;     // bytes of an unfinished line have been seen
  bool m_heldCr = false;   // the unfinished line ends in a CR not yet counted as text
  bool m_stopped = false;  // the sink asked for no more lines
  std::uint64_t m_lineEnds = 0;
  std::uint64_t m_bytes = 0;
};

// The outcome of reading a file's lines.
struct LineReadResult {
  Status status = Status::Ok();  // failed with the system's text, such as "Is a directory"
  std::uint64_t lineEnds = 0;    // LF bytes read
  std::uint64_t bytes = 0;       // bytes read
  bool stopped = false;          // the sink stopped the reading
  // Forward reading: the hash of every byte read (the passed-over ones too) and their number.
  std::uint64_t contentHash = 0;
  std::uint64_t contentSize = 0;
};

// Reads the file in file order. Pipes and devices are read too, as far as they go. The first
// `start` bytes are passed over as if the file began after them (a byte-order mark).
LineReadResult ReadLinesForward(const std::string& path, LineSink& sink,
                                std::size_t blockSize = kLineBlockBytes, std::uint64_t start = 0);

// Reads the file from its end towards its beginning and hands over its lines last first, each
// with the same values as ReadLinesForward gives it. Only regular files can be read this way.
// The first `start` bytes are passed over as ReadLinesForward does.
LineReadResult ReadLinesBackward(const std::string& path, LineSink& sink,
                                 std::size_t blockSize = kLineBlockBytes, std::uint64_t start = 0);

}  // namespace kestul
