// The batch decoder's command line, file order and run, apart from main() so that tests can
// call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "load/load_observer.h"

namespace kestul::cli {

// kByFile: the reader that ChooseReader picks for each file.
enum class ReaderChoice { kByFile, kKiss, kSatnogs };

struct Options {
  std::vector<std::string> files;
  std::optional<std::string> csvPath;     // "-" for standard output
  std::int64_t reportRecord = 0;          // 0: no report
  std::optional<std::string> reportPath;  // default (and "-"): standard output
  bool log = false;
  ReaderChoice reader = ReaderChoice::kByFile;
  std::optional<char> decimalSeparator;  // default: the locale's
  std::int64_t maxRecords = -1;          // below 0: no limit
  bool help = false;
  bool version = false;
  std::optional<std::string> kissTcp;      // live mode: HOST:PORT of a TNC's KISS port
  std::optional<std::string> capturePath;  // live mode: KISS capture of everything received
  bool reconnect = false;                  // live mode: connect again when the TNC goes
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is usable
};

// The summary line of what a run skipped and why, when it skipped anything.
void PrintSkipped(const LoadCounts& total, std::FILE* err);

// Reads the arguments after the program name.
ParseResult ParseArguments(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

// Sorts paths into the file order of the window's list (by their absolute paths), keeping
// each as it was given.
void SortLikeFileList(std::vector<std::string>& paths);

// The decimal point of the user's LC_NUMERIC locale as a single byte ('.' when it is none);
// the process's numeric locale is "C" again afterwards.
char LocaleDecimalPoint();

// Runs a parsed command line with the files to read; writes to `out` and `err`. Returns the
// exit code: 0 success, 1 a file could not be read or written, 2 the request does not fit.
int Run(const Options& options, std::FILE* out, std::FILE* err);

// Has SIGINT and SIGTERM remove the temporary files of unfinished outputs before they end the
// program as they would have anyway. A signal that was ignored at the start stays ignored.
void InstallTemporaryCleanup();

// The whole program: parses, prints help or version, or runs. Running out of memory anywhere
// ends it with a message and status 1.
int Main(int argc, char** argv);
int MainUnguarded(int argc, char** argv);

}  // namespace kestul::cli
