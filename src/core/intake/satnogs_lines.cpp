// Line splitting of SatNOGS exports in bounded memory, forward and from the end of the file.
//
// The line hash is a polynomial over the bytes modulo the prime 2^61 - 1, so the hash of a line
// can be built from its pieces in either order: hash(A B) = hash(A) * base^|B| + hash(B). The
// forward splitter simply goes on from the hash of what came before; the backward reader puts
// each earlier piece in front of what it already has.
#include "intake/satnogs_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "intake/content_hash.h"
#include "intake/input_file.h"

namespace kestul {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
constexpr std::uint64_t kBase = 0x1E3779B97F4A7C15 % kPrime;

// x mod kPrime for any x below 2^123.
std::uint64_t Reduce(Wide x) {
  std::uint64_t s = static_cast<std::uint64_t>(x & kPrime) + static_cast<std::uint64_t>(x >> 61);
  s = (s & kPrime) + (s >> 61);
  return s >= kPrime ? s - kPrime : s;
}

std::uint64_t MulMod(std::uint64_t a, std::uint64_t b) { return Reduce(Wide{a} * b); }

std::uint64_t PowerOfBase(std::uint64_t exponent) {
  std::uint64_t result = 1;
  std::uint64_t square = kBase;
  while (exponent != 0) {
    if ((exponent & 1) != 0) result = MulMod(result, square);
    square = MulMod(square, square);
    exponent >>= 1;
  }
  return result;
}

// base^0 .. base^8, for eight bytes at a time.
struct BasePowers {
  std::array<std::uint64_t, 9> value{};
  BasePowers() {
    value[0] = 1;
    for (std::size_t k = 1; k < value.size(); ++k) value[k] = MulMod(value[k - 1], kBase);
  }
};
const BasePowers kPowers;

// The hash of the bytes before `bytes` (as `hash`) continued over `bytes`.
std::uint64_t ContinueHash(std::uint64_t hash, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  const auto& w = kPowers.value;
  // Eight products of a byte (< 2^8) and a power (< 2^61) plus hash * base^8 (< 2^122) stay
  // below 2^123, so one reduction per eight bytes is enough.
  while (n >= 8) {
    const Wide sum = Wide{hash} * w[8] + Wide{p[0]} * w[7] + Wide{p[1]} * w[6] + Wide{p[2]} * w[5] +
                     Wide{p[3]} * w[4] + Wide{p[4]} * w[3] + Wide{p[5]} * w[2] + Wide{p[6]} * w[1] +
                     Wide{p[7]};
    hash = Reduce(sum);
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) hash = Reduce(Wide{hash} * kBase + *p);
  return hash;
}

TextLine WholeLine(std::string_view text) {
  return {text.substr(0, kLineHeadKept), text.size(), LineHash(text)};
}

// A read buffer of `size` bytes (at least one), or false when there is no memory for it.
bool MakeBuffer(std::vector<char>& buffer, std::size_t size, LineReadResult& result) {
  try {
    buffer.resize(std::max<std::size_t>(size, 1));
  } catch (const std::bad_alloc&) {
    result.status = Status::Failure("not enough memory to read the file");
    return false;
  }
  return true;
}

// A line gathered from its end towards its start, one earlier piece at a time.
class BackwardLine {
 public:
  // `ended`: the line has a line end, so a CR as its last byte is dropped.
  void Start(bool ended) {
    m_ended = ended;
    m_untouched = true;
    m_headLength = 0;
    m_length = 0;
    m_hash = 0;
    m_power = 1;
  }
  bool Ended() const { return m_ended; }
  bool Untouched() const { return m_untouched; }
  // The empty text after a final line end is no line.
  bool IsLine() const { return m_ended || m_length > 0; }

  void Prepend(std::string_view text) {
    if (text.empty()) return;
    if (m_untouched) {
      m_untouched = false;
      if (m_ended && text.back() == '\r') {
        text.remove_suffix(1);
        if (text.empty()) return;
      }
    }
    m_hash = Reduce(Wide{ContinueHash(0, text)} * m_power + m_hash);
    m_power = MulMod(m_power, PowerOfBase(text.size()));
    m_length += text.size();
    // The head is the line's first bytes: the new piece, then what is left of the old head.
    if (text.size() >= kLineHeadKept) {
      std::memcpy(m_head.data(), text.data(), kLineHeadKept);
      m_headLength = kLineHeadKept;
      return;
    }
    const std::size_t kept = std::min(m_headLength, kLineHeadKept - text.size());
    std::memmove(m_head.data() + text.size(), m_head.data(), kept);
    std::memcpy(m_head.data(), text.data(), text.size());
    m_headLength = text.size() + kept;
  }

  TextLine View() const {
    return {std::string_view(m_head.data(), m_headLength), m_length, m_hash};
  }

 private:
  std::array<char, kLineHeadKept> m_head{};
  std::size_t m_headLength = 0;
  std::uint64_t m_length = 0;
  std::uint64_t m_hash = 0;
  std::uint64_t m_power = 1;  // base^m_length
  bool m_ended = false;
  bool m_untouched = true;
};

// Reads exactly `length` bytes at `offset`.
Status ReadAt(int fd, char* buffer, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Status::Failure(ReadErrorText(errno));
    }
    if (got == 0) return Status::Failure("the file became shorter while it was read");
    buffer += got;
    length -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return Status::Ok();
}

}  // namespace

std::uint64_t LineHash(std::string_view bytes) { return ContinueHash(0, bytes); }

bool SameLine(const TextLine& a, const TextLine& b) {
  return a.length == b.length && (a.length <= kLineHeadKept || a.hash == b.hash) &&
         a.head == b.head;
}

void KeptLine::Assign(const TextLine& line) {
  m_headLength = std::min(line.head.size(), kLineHeadKept);
  std::memcpy(m_head.data(), line.head.data(), m_headLength);
  m_length = line.length;
  m_hash = line.hash;
}

void SatnogsLineSplitter::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end && !m_stopped) {
    const auto* lineEnd =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lineEnd == nullptr) {
      Append(std::string_view(p, static_cast<std::size_t>(end - p)));
      m_bytes += static_cast<std::uint64_t>(end - p);
      return;
    }
    std::string_view text(p, static_cast<std::size_t>(lineEnd - p));
    m_bytes += text.size() + 1;
    ++m_lineEnds;
    p = lineEnd + 1;
    if (!m_open) {
      // The whole line lies in this piece: handed over without a copy.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      Deliver(WholeLine(text));
      continue;
    }
    // A CR held back right before this LF is not text: Reset drops it.
    Append(text);
    Deliver({std::string_view(m_head.data(), m_headLength), m_length, m_hash});
    Reset();
  }
}

void SatnogsLineSplitter::Finish() {
  if (m_stopped || !m_open) return;
  // A CR at the very end of the text is text.
  if (m_heldCr) AddBytes("\r");
  Deliver({std::string_view(m_head.data(), m_headLength), m_length, m_hash});
  Reset();
}

// Adds text to the unfinished line. A CR at its end is held back until the next byte shows
// whether it is text or the first half of a line end.
void SatnogsLineSplitter::Append(std::string_view text) {
  if (text.empty()) return;
  m_open = true;
  if (m_heldCr) AddBytes("\r");
  m_heldCr = text.back() == '\r';
  if (m_heldCr) text.remove_suffix(1);
  AddBytes(text);
}

void SatnogsLineSplitter::AddBytes(std::string_view bytes) {
  const std::size_t copied = std::min(bytes.size(), kLineHeadKept - m_headLength);
  std::memcpy(m_head.data() + m_headLength, bytes.data(), copied);
  m_headLength += copied;
  m_hash = ContinueHash(m_hash, bytes);
  m_length += bytes.size();
}

void SatnogsLineSplitter::Deliver(const TextLine& line) {
  m_sink.OnLine(line);
  if (m_sink.StopRequested()) m_stopped = true;
}

void SatnogsLineSplitter::Reset() {
  m_headLength = 0;
  m_length = 0;
  m_hash = 0;
  m_open = false;
  m_heldCr = false;
}

LineReadResult ReadLinesForward(const std::string& path, LineSink& sink, std::size_t blockSize,
                                std::uint64_t start) {
  LineReadResult result;
  const InputFile file(path, 0);
  if (file.Fd() < 0) {
    result.status = Status::Failure(ReadErrorText(errno));
    return result;
  }
  std::vector<char> buffer;
  if (!MakeBuffer(buffer, blockSize, result)) return result;
  SatnogsLineSplitter splitter(sink);
  ContentHash content;
  for (;;) {
    const ssize_t got = ::read(file.Fd(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      result.status = Status::Failure(ReadErrorText(errno));
      result.lineEnds = splitter.LineEnds();
      result.bytes = splitter.Bytes();
      return result;
    }
    if (got == 0) break;
    content.Add(buffer.data(), static_cast<std::size_t>(got));
    const auto passed = static_cast<std::size_t>(std::min(start, static_cast<std::uint64_t>(got)));
    start -= passed;
    splitter.Feed(std::string_view(buffer.data() + passed, static_cast<std::size_t>(got) - passed));
    if (splitter.Stopped()) break;
    sink.OnBytesRead(splitter.Bytes());
    if (sink.StopRequested()) {
      result.stopped = true;
      result.lineEnds = splitter.LineEnds();
      result.bytes = splitter.Bytes();
      return result;
    }
  }
  splitter.Finish();
  result.stopped = splitter.Stopped();
  result.lineEnds = splitter.LineEnds();
  result.bytes = splitter.Bytes();
  result.contentHash = content.Value();
  result.contentSize = content.Length();
  return result;
}

LineReadResult ReadLinesBackward(const std::string& path, LineSink& sink, std::size_t blockSize,
                                 std::uint64_t start) {
  LineReadResult result;
  // Opened without waiting, so that a pipe with no writer is refused rather than waited for.
  const InputFile file(path, O_NONBLOCK);
  if (file.Fd() < 0) {
    result.status = Status::Failure(ReadErrorText(errno));
    return result;
  }
  struct stat status {};
  if (::fstat(file.Fd(), &status) != 0) {
    result.status = Status::Failure(ReadErrorText(errno));
    return result;
  }
  if (S_ISDIR(status.st_mode)) {
    result.status = Status::Failure(ReadErrorText(EISDIR));
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.status = Status::Failure("not a regular file, so it cannot be read from its end");
    return result;
  }
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  start = std::min(start, fileSize);
  const std::uint64_t size = fileSize - start;
  std::vector<char> buffer;
  if (!MakeBuffer(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size)),
                  result)) {
    return result;
  }
  const auto deliver = [&](const TextLine& line) {
    sink.OnLine(line);
    result.stopped = sink.StopRequested();
    return !result.stopped;
  };

  // The line being gathered; the first is the text after the last line end.
  BackwardLine line;
  line.Start(false);
  std::uint64_t position = size;  // from `start` on
  while (position > 0) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), position));
    position -= length;
    result.status = ReadAt(file.Fd(), buffer.data(), length, start + position);
    if (!result.status) return result;
    result.bytes += length;
    std::size_t end = length;
    for (;;) {
      const void* found = ::memrchr(buffer.data(), '\n', end);
      if (found == nullptr) {
        line.Prepend(std::string_view(buffer.data(), end));
        break;
      }
      const auto lineEnd =
          static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
      std::string_view text(buffer.data() + lineEnd + 1, end - lineEnd - 1);
      ++result.lineEnds;
      bool more = true;
      if (line.Untouched()) {
        // The whole line lies in this block: handed over without a copy.
        if (line.Ended() && !text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (line.Ended() || !text.empty()) more = deliver(WholeLine(text));
      } else {
        line.Prepend(text);
        if (line.IsLine()) more = deliver(line.View());
      }
      if (!more) {
        return result;
      }
      line.Start(true);
      end = lineEnd;
    }
    sink.OnBytesRead(result.bytes);
    if (sink.StopRequested()) {
      result.stopped = true;
      return result;
    }
  }
  // The first line of the file.
  if (line.IsLine()) deliver(line.View());
  return result;
}

}  // namespace kestul
