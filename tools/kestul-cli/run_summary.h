// The lines on standard error that close a run of kestul-cli.
#pragma once

#include <cstdio>

#include "load/load_observer.h"

namespace kestul::cli {

// The line of what a run skipped and why, when it skipped anything.
void PrintSkipped(const LoadCounts& total, std::FILE* err);

}  // namespace kestul::cli
