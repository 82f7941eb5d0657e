// Which reader reads a file when the program chooses it itself: for files named on the
// command line or dropped on the window, and for the batch decoder without a forced reader.
#pragma once

#include <string>

namespace kestul {

enum class InputKind { kKiss, kSatnogs };

// A file whose first byte is FEND (0xC0) is a KISS capture whatever its name. Otherwise the
// name decides: ".kss" or ".kiss" at its end (letter case not counting) is KISS, anything else
// a SatNOGS export. A file that cannot be read or is empty, and a pipe or device, is judged by
// its name alone.
InputKind ChooseReader(const std::string& path);
// The same choice for an input whose bytes are read from `contentPath` (a copy of a pipe) and
// whose name is that of `path`.
InputKind ChooseReader(const std::string& path, const std::string& contentPath);

}  // namespace kestul
