// Fuzz target for the SatNOGS CSV reader. Besides surviving any input, the reader must
// deliver exactly the telemetry frames, labels, counts and summary lines that a plain, slow
// reading of the same text finds, and fill the record table up to 1000 only.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "intake/satnogs_reader.h"
#include "load/decoder_state.h"
#include "load/file_loads.h"
#include "telemetry_collector.h"

namespace {

using kestul::FrameBuffer;
using kestul::fuzz::CollectingSink;
using kestul::fuzz::Telemetry;

class ProgressObserver : public kestul::LoadObserver {
 public:
  void OnProgress(std::int64_t k) override { progress.push_back(k); }
  std::vector<std::int64_t> progress;
};

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

struct Expected {
  std::vector<Telemetry> telemetry;
  std::string summary;
  std::vector<std::int64_t> progress;
  std::int64_t frames = 0;
  std::int64_t tooLong = 0;
  std::int64_t unreadable = 0;
  std::int64_t headings = 0;
};

// The label as stored: ';', CR, LF and NUL become spaces.
std::string Label(const std::string& line) {
  std::string label = line.substr(0, 19);
  for (char& c : label) {
    if (c == ';' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return label;
}

Expected ReadPlainly(std::string_view text) {
  Expected expected;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);

  // A data line begins with a time text: 10 digits or more in its first 19 characters.
  auto isData = [](const std::string& l) {
    const std::string time = l.substr(0, 19);
    return std::count_if(time.begin(), time.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) >= 10;
  };
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && !isData(lines[0])) {
      if (!lines[0].empty()) ++expected.headings;
      continue;
    }
    if (kept.empty() || kept.back() != lines[i]) kept.push_back(lines[i]);
  }
  // The summary counts line ends, and what de-duplication keeps of lines 1..U with the text
  // after the last line end.
  long count = -1;
  long keptCount = -1;
  if (!text.empty()) {
    std::vector<std::string> literal = lines;
    if (text.back() == '\n') literal.push_back("");
    count = static_cast<long>(literal.size()) - 1;
    keptCount = count;
    if (count >= 1) {
      keptCount = 1;
      for (std::size_t i = 2; i < literal.size(); ++i) {
        if (literal[i] != literal[i - 1]) ++keptCount;
      }
    }
  }
  expected.summary = "records from SatNOGS: " + std::to_string(count) +
                     "\r\nafter removing duplicates: " + std::to_string(keptCount) + "\r\n";

  std::string label;
  for (std::size_t k = kept.size(); k >= 1; --k) {
    if (k % 100 == 0) expected.progress.push_back(static_cast<std::int64_t>(k));
    const std::string& entry = kept[k - 1];
    ++expected.frames;
    label = Label(entry);
    const std::string rest = entry.size() > 20 ? entry.substr(20) : "";
    const std::string hex = rest.substr(0, rest.find('|'));
    // Rounding half to even: 2m + 1 characters give m bytes for an even m, m + 1 for odd.
    std::size_t n = hex.size() / 2;
    if (hex.size() % 2 == 1 && n % 2 == 1) ++n;
    if (hex.empty() && !rest.empty()) {
      ++expected.unreadable;
      continue;
    }
    if (n > 512) {
      ++expected.tooLong;
      continue;
    }
    std::string usedHex = hex.substr(0, std::min(hex.size(), 2 * n));
    if (!std::all_of(usedHex.begin(), usedHex.end(), IsHex)) {
      ++expected.unreadable;
      continue;
    }
    if (n == 90) {
      std::string dump = "00 ";
      for (std::size_t i = 0; i < 89; ++i) {
        std::string pair = usedHex.substr(2 * i, 2);
        for (char& c : pair) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        dump += pair + " ";
      }
      expected.telemetry.push_back({label, dump});
    }
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Expected expected = ReadPlainly(text);

  static kestul::DecoderState sinkState;
  static kestul::DecoderState tableState;

  {
    kestul::DecoderState& state = sinkState;
    state.frame = FrameBuffer();
    CollectingSink sink;
    state.telemetrySink = &sink;
    std::string log;
    state.log.SetSink([&log](std::string_view part) { log.append(part); });
    ProgressObserver observer;
    const kestul::LoadCounts counts = kestul::ReadSatnogsText(text, state, observer);
    KESTUL_FUZZ_CHECK(log.compare(0, expected.summary.size(), expected.summary) == 0);
    KESTUL_FUZZ_CHECK(sink.frames == expected.telemetry);
    KESTUL_FUZZ_CHECK(observer.progress == expected.progress);
    KESTUL_FUZZ_CHECK(counts.frames == expected.frames);
    KESTUL_FUZZ_CHECK(counts.linesTooLong == expected.tooLong);
    KESTUL_FUZZ_CHECK(counts.framesTooLong == 0);
    KESTUL_FUZZ_CHECK(counts.linesUnreadable == expected.unreadable);
    KESTUL_FUZZ_CHECK(counts.headingsSetAside == expected.headings);
    KESTUL_FUZZ_CHECK(counts.recordsStored == static_cast<std::int64_t>(sink.frames.size()));
    state.telemetrySink = nullptr;
    state.log.SetSink(nullptr);
  }
  {
    kestul::DecoderState& state = tableState;
    state.frame = FrameBuffer();
    state.table.Reset();
    state.log.SetEnabled(false);
    kestul::LoadObserver observer;
    const kestul::LoadCounts counts = kestul::ReadSatnogsText(text, state, observer);
    kestul::fuzz::CheckTableReading(state, counts, expected.telemetry);
  }
  return 0;
}
