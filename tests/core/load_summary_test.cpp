// The wording of a load's summary: every reason with its count, in a fixed order, the one and
// the many, and nothing at all when nothing was lost.
#include "load/load_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestul {
namespace {

// One row of the table: a name shown on failure, the counts fed in, and the two texts expected
// from those counts.
struct SummaryCase {
  const char* name;
  LoadCounts counts;
  std::string skipped;  // SkippedSummary(counts, "--max-records")
  std::string status;   // LoadStatusText("/caps/b.kss", counts)
};

// Sets only the reasons the table varies; every other field keeps its default, and headings
// default to zero.
LoadCounts Counts(std::int64_t tooLong, std::int64_t linesTooLong, std::int64_t unreadable,
                  std::int64_t dropped, std::int64_t headings = 0) {
  LoadCounts counts;
  counts.framesTooLong = tooLong;
  counts.linesTooLong = linesTooLong;
  counts.linesUnreadable = unreadable;
  counts.droppedTableFull = dropped;
  counts.headingsSetAside = headings;
  return counts;
}

TEST(LoadSummary, WordsEveryReasonInOneOrder) {
  // Two unreadable files, each with its problem. The expected status names only the first problem,
  // and the skipped text stays empty.
  LoadCounts unreadableFiles;
  unreadableFiles.unreadableFiles = 2;
  unreadableFiles.problems.push_back({"/caps/a.kss", Status::Failure("No such file")});
  unreadableFiles.problems.push_back({"/caps/c.kss", Status::Failure("Is a directory")});
  // In "every reason", the skipped total is 2+3+4+12 = 21. The status counts 9 frames skipped
  // (2+3+4) apart from the 12 dropped, and the heading set aside adds to neither.
  const std::vector<SummaryCase> cases = {
      {"nothing lost", Counts(0, 0, 0, 0), "", "/caps/b.kss"},
      {"one too long", Counts(1, 0, 0, 0), "skipped 1: 1 frames longer than 513 bytes",
       "/caps/b.kss - 1 frame skipped"},
      {"every reason", Counts(2, 3, 4, 12, 1),
       "skipped 21: 2 frames longer than 513 bytes, 3 SatNOGS lines with a frame longer than "
       "512 bytes, 4 SatNOGS lines with a pair that is not hexadecimal, 12 telemetry frames "
       "beyond --max-records",
       "/caps/b.kss - 9 frames skipped, 1 heading set aside, 12 frames dropped (table full)"},
      {"dropped only", Counts(0, 0, 0, 1), "skipped 1: 1 telemetry frames beyond --max-records",
       "/caps/b.kss - 1 frame dropped (table full)"},
      {"headings are no loss", Counts(0, 0, 0, 0, 2), "", "/caps/b.kss - 2 headings set aside"},
      {"unreadable files name the first", unreadableFiles, "",
       "/caps/b.kss - 2 files unreadable (/caps/a.kss: No such file)"},
  };
  // Both texts are checked for every row, and the row's name is streamed so a failure shows which
  // case broke.
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(SkippedSummary(c.counts, "--max-records"), c.skipped) << c.name;
    EXPECT_EQ(LoadStatusText("/caps/b.kss", c.counts), c.status) << c.name;
  }
}

}  // namespace
}  // namespace kestul
