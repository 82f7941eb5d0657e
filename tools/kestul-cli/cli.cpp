// The program's entry: usage errors, help, version, key lists, then a live or a batch run.
#include "cli.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "channel_list.h"
#include "live_run.h"
#include "satnogs_run.h"

namespace kestul::cli {

// Only std::bad_alloc is caught here; any other exception passes on to the caller.
int Main(int argc, char** argv) {
  try {
    return MainUnguarded(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: not enough memory\n", kProgram);
    return 1;
  }
}

// A parse error exits with 2 before anything is printed. After that the first match wins, in this
// order: help, version, key lists, SatNOGS fetch, share, live, batch.
int MainUnguarded(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseArguments(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 parsed.error.c_str(), kProgram);
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (options.listChannels || options.listLamps) {
    // With both list options given, one text holds the channels first and then the lamps, and it
    // goes out in one write.
    const std::string text = (options.listChannels ? ChannelListText() : std::string()) +
                             (options.listLamps ? LampListText() : std::string());
    return PrintList(text, stdout, stderr);
  }
  if (options.fetchSatnogs) return RunFetch(options, stdout, stderr);
  // Share together with a KISS TCP source goes to the live run instead.
  if (options.share && !options.kissTcp) return RunShare(options, stdout, stderr);
  if (options.kissTcp) return RunLive(options, stdout, stderr);
  // The signal cleanup is installed only for the batch run, just before it starts.
  InstallTemporaryCleanup();
  return Run(options, stdout, stderr);
}

}  // namespace kestul::cli
