// The live display of a playing song: its name and state, where it is in
// time and ticks, and each channel's order entry, row and level, on one line
// each, drawn over itself a few times a second.
#ifndef KELVOR_TOOL_DISPLAY_H
#define KELVOR_TOOL_DISPLAY_H

#include <string>
#include <vector>

#include "kelvor.h"
#include "position_ring.h"

namespace tool {

class Terminal;

// What the display shows that does not change while the song plays.
struct SongFacts {
  std::string name;
  std::vector<std::string> channelNames;
  unsigned long long passSamples = 0;  // one pass at 44100 Hz; 0: a pass lasts no time
};

SongFacts FactsOf(Song& song);

// The lines that show `heard`, none wider than `columns` - 1 (so that no
// terminal wraps them). Names are shown without control characters.
std::vector<std::string> DisplayLines(const SongFacts& facts, const Snapshot& heard, bool paused,
                                      int columns);

// A name as the terminal may show it (Visible: control characters and
// bytes that are no UTF-8 as "\xNN"), cut to at most `width` characters.
std::string Printable(const std::string& name, size_t width);

class Display {
 public:
  // Draws `lines` over the lines drawn last.
  void Draw(const Terminal& terminal, const std::vector<std::string>& lines);
  // Leaves the last lines drawn on screen and the cursor below them; the
  // next Draw starts afresh there.
  void Close(const Terminal& terminal);

 private:
  int drawn = 0;  // lines on screen
};

}  // namespace tool

#endif  // KELVOR_TOOL_DISPLAY_H
