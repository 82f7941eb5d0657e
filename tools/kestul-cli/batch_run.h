// kestul-cli's batch run: reads the FILEs in the file list's order and streams the CSV export,
// the TLM report and the frame log, with the summary on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

namespace kestul::cli {

// Sorts paths into the file order of the window's list (by their absolute paths), keeping
// each as it was given.
void SortLikeFileList(std::vector<std::string>& paths);

// Runs a parsed command line with the files to read; writes to `out` and `err`. Returns the
// exit code: 0 success, 1 a file could not be read or written, 2 the request does not fit.
int Run(const Options& options, std::FILE* out, std::FILE* err);

// Checks that no output of the command line (the CSV export, the report, the frame log, the
// live capture) reaches one of `files` or another output. Files are compared, not names:
// "./a.csv", a link to it and /dev/stdout when standard output is a.csv all reach one file;
// one not made yet is its resolved folder and name. Only the null device may take several
// outputs. Returns 2 after telling the first clash, else 0.
int CheckOutputsApart(const std::vector<std::string>& files, const Options& options, std::FILE* out,
                      std::FILE* err);

// Has SIGINT and SIGTERM remove the temporary files of unfinished outputs before they end the
// program as they would have anyway. A signal that was ignored at the start stays ignored.
void InstallTemporaryCleanup();

}  // namespace kestul::cli
