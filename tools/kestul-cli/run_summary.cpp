// The closing lines of a run, in the core's words.
#include "run_summary.h"

#include <string>

#include "load/load_summary.h"
#include "options.h"

namespace kestul::cli {

void PrintSkipped(const LoadCounts& total, std::FILE* err) {
  const std::string skipped = SkippedSummary(total, "--max-records");
  if (!skipped.empty()) std::fprintf(err, "%s: %s\n", kProgram, skipped.c_str());
}

}  // namespace kestul::cli
