// kelvor play: songs on the audio output, with a display and keys on a
// terminal.
#ifndef KELVOR_TOOL_PLAY_H
#define KELVOR_TOOL_PLAY_H

#include <string>
#include <vector>

#include "tool.h"

namespace tool {

struct PlayOptions {
  std::vector<std::string> songs;            // played in turn; none: the built-in song
  Length length;                             // none given: until q on a terminal, else one pass
  long long start = 0;                       // tick
  int rate = static_cast<int>(kSampleRate);  // Hz of the audio output
  OutputShape shape;
  std::string device;  // name or number; empty: the default output
  bool listDevices = false;
};

// Returns the exit status, or throws Failure, UsageError or AudioFailure.
int RunPlay(const PlayOptions& options);

}  // namespace tool

#endif  // KELVOR_TOOL_PLAY_H
