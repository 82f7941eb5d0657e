// kestul-cli's program: reads the command line and hands it to the run it asks for. The
// options, the batch run and the live run are parts of their own; this header brings the
// options and the batch run along for whoever runs the program in-process.
#pragma once

#include "batch_run.h"
#include "options.h"

namespace kestul::cli {

// The whole program: parses, prints help, version or a key list, or runs. Running out of
// memory anywhere ends it with a message and status 1.
int Main(int argc, char** argv);
int MainUnguarded(int argc, char** argv);

}  // namespace kestul::cli
