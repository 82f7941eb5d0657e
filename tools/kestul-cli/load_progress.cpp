// The progress line of a batch read.
#include "load_progress.h"

#include <unistd.h>

#include <algorithm>

namespace kestul::cli {
namespace {

constexpr std::chrono::milliseconds kShowEvery{500};
constexpr std::size_t kNameRoom = 40;

// A count with a thin grouping for the eye: 1234567 -> "1,234,567".
std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

// The end of a long path, which names the file.
std::string ShortName(const std::string& path) {
  if (path.size() <= kNameRoom) return path;
  return "..." + path.substr(path.size() - (kNameRoom - 3));
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

LoadProgress::LoadProgress(std::FILE* err, std::size_t fileCount, bool shown)
    : m_err(err),
      m_fileCount(fileCount),
      m_shown(shown),
      m_start(std::chrono::steady_clock::now()) {}

void LoadProgress::StartFile(std::size_t index, const std::string& path, bool satnogs) {
  m_index = index;
  m_name = ShortName(path);
  m_satnogs = satnogs;
}

void LoadProgress::EndFile(std::int64_t frames) {
  m_framesBefore += frames;
  Show(std::string());
}

void LoadProgress::OnProgress(std::int64_t k) {
  if (!m_shown) return;
  const auto now = std::chrono::steady_clock::now();
  // The first at once, then at most twice a second.
  if (m_anyShown && now - m_lastShown < kShowEvery) return;
  m_anyShown = true;
  m_lastShown = now;
  std::string text = "file " + std::to_string(m_index + 1) + " of " + std::to_string(m_fileCount) +
                     " (" + m_name + "): ";
  if (m_satnogs) {
    text += Grouped(k) + " entries left";
  } else {
    const std::int64_t frames = m_framesBefore + k;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    text += Grouped(frames) + " frames";
    if (seconds > 0.05) {
      text += ", " + Grouped(static_cast<std::int64_t>(static_cast<double>(frames) / seconds)) +
              " frames/s";
    }
  }
  Show(text);
}

void LoadProgress::Show(const std::string& text) {
  if (!m_shown || (text.empty() && m_lineLength == 0)) return;
  // Carriage return, the text, blanks over the rest of the line before, and back again.
  std::string line = "\r" + text;
  if (m_lineLength > text.size()) line.append(m_lineLength - text.size(), ' ');
  if (text.empty()) line += "\r";
  std::fputs(line.c_str(), m_err);
  std::fflush(m_err);
  m_lineLength = text.size();
}

}  // namespace kestul::cli
