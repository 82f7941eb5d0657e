// The window's run of the decoder: a load into the record table, and the prefix of the
// screenshots' file names.
#pragma once

#include <string>

#include "load/decoder_state.h"

namespace kestul {

struct WindowState : DecoderState {
  std::string ImagePath;  // prefix of screenshot file names
};

}  // namespace kestul
