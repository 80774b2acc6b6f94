// The live display of a playing song: its file, name and state, where it is
// in time and ticks, each channel's order entry, row and level on one line
// each, the keys when asked for, and the rows being played when the terminal
// has room, drawn over itself a few times a second. Channels are numbered
// from 1, order entries and rows in two hex digits.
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
  std::string file;  // as named on the command line; empty: the built-in song
  int number = 1;    // of the song among those played, from 1
  int count = 1;     // songs played
  std::string name;
  std::vector<std::string> channelNames;
  unsigned long long passSamples = 0;  // one pass at 44100 Hz; 0: a pass lasts no time
};

SongFacts FactsOf(Song& song);

// What the listener has set that the display shows.
struct PlayerState {
  bool paused = false;
  double gainDb = 0;
  bool keys = false;  // the list of keys is shown
};

// The lines that show `heard` of `song`, none wider than `columns` - 1 (so
// that no terminal wraps them) and the rows being played only when all fit
// in `lines`. Names are shown without control characters.
std::vector<std::string> DisplayLines(Song& song, const SongFacts& facts, const Snapshot& heard,
                                      const PlayerState& state, int columns, int lines);

// A name as the terminal may show it: printable ASCII and well-formed UTF-8
// above the control ranges; anything else becomes "?". At most `width`
// characters.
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
