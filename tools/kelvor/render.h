// kelvor render: songs to audio files, each song of several in a process
// of its own.
#ifndef KELVOR_TOOL_RENDER_H
#define KELVOR_TOOL_RENDER_H

#include <string>
#include <vector>

#include "formats.h"
#include "tool.h"

namespace tool {

struct RenderOptions {
  std::vector<std::string> songs;  // as named on the command line; several: each on its own
  int jobs = 0;                    // songs rendered at once; 0: one per processor
  std::string song;                // the one rendered; empty: the built-in song
  std::string out;                 // empty: named after the song
  std::string format;              // empty: by the output's name
  Length length;
  long long start = 0;                       // tick
  int rate = static_cast<int>(kSampleRate);  // Hz of the output
  OutputShape shape;
  bool stems = false;
  bool force = false;  // write audio over a song file
  bool breaks = false;
  bool quiet = false;    // no line saying what was written
  bool progress = true;  // a progress line on a terminal
};

// Renders one song (`song`, or the only one of `songs`), or several, each in a
// process of its own (RenderEach), since the noise generator is shared by all
// songs of a process. Returns the exit status, or throws Failure or
// UsageError.
int RunRender(const RenderOptions& options);
int RenderEach(const RenderOptions& options);
// Output names of a render: the mix, then channel c's stem at c + 1.
std::vector<std::string> OutputNames(const std::string& song, const std::string& out,
                                     const AudioFormat& format, int stems);

}  // namespace tool

#endif  // KELVOR_TOOL_RENDER_H
