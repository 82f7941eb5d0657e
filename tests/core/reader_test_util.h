// Small helpers shared by the reader tests: an observer that records its calls, telemetry
// frames with known contents and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "load/load_observer.h"

namespace kestul::readertest {

// Records every observer call as a word: "start", "done" or the progress number.
class RecordingObserver : public LoadObserver {
 public:
  void OnFileStart() override { calls.push_back("start"); }
  void OnProgress(std::int64_t k) override { calls.push_back(std::to_string(k)); }
  void OnFileDone() override { calls.push_back("done"); }
  std::vector<std::string> calls;
};

// A telemetry frame: command byte 0 and 90 frame bytes that differ with `seed`. The bytes
// include 0xC0 and 0xDB so that a KISS file of it needs transpositions.
inline std::vector<std::uint8_t> TelemetryFrame(unsigned seed) {
  std::vector<std::uint8_t> frame(91);
  frame[0] = 0x00;
  for (std::size_t i = 1; i < frame.size(); ++i) {
    frame[i] = static_cast<std::uint8_t>((i * 37 + seed * 101 + 11) & 0xFF);
  }
  frame[20] = 0xC0;
  frame[21] = 0xDB;
  frame[22] = 0xDC;
  return frame;
}

// A file under the test's temporary folder, removed again at the end of the test.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& contents)
      : m_path(std::string(::testing::TempDir()) + name) {
    std::ofstream out(m_path, std::ios::binary);
    out << contents;
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace kestul::readertest
