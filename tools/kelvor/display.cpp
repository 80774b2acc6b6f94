/*
 * Turns a snapshot of the playing song into lines of text and paints them over the previous frame.
 * FactsOf gathers what stays fixed during play; DisplayLines joins it with the snapshot and the
 * listener's settings, then cuts each line to the terminal's width. Display keeps only how many
 * lines its frame takes up, so the cursor must stay where Draw left it until the next Draw or
 * Close.
 */
#include "display.h"

#include <algorithm>
#include <cstdio>

#include "info.h"
#include "terminal.h"
#include "tool.h"
#include "visible.h"

namespace tool {

namespace {

constexpr int kMeterWidth = 16;    // characters of a channel's level meter
constexpr size_t kNameWidth = 16;  // characters of a channel's name
constexpr int kViewRows = 7;       // rows of the view of each channel's part, the heard one amid
const char* const kKeyLines[] = {
    "keys: space pause  left/right seek 5 s  Home start  1-4 mute  s1-s4 solo",
    "      [ ] previous/next order entry  n p next/previous file  + - gain  ? h keys  q quit",
};
const char kClearToEnd[] = "\033[K";

// "m:ss.d"
std::string Clock(unsigned long long samples) {
  // Whole tenths, rounded down: at 44100 Hz, 2910600 samples are 660 tenths, shown as "1:06.0".
  const unsigned long long tenths = samples * 10 / static_cast<unsigned long long>(kSampleRate);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// Elapsed time within the current pass, the pass length, which pass, the tick.
std::string TimeLine(const SongFacts& facts, const Snapshot& heard) {
  const unsigned long tick = heard.tick ? heard.tick - 1 : 0;  // the tick playing
  // A pass of no length has no position or number, and would divide by zero below.
  if (facts.passSamples == 0) return Clock(heard.songSample) + "  tick " + std::to_string(tick);
  // With passes of 441000 samples, sample 1000000 is 118000 into the third: "0:02.6 / 0:10.0  pass
  // 3".
  const unsigned long long pass = heard.songSample / facts.passSamples;
  return Clock(heard.songSample % facts.passSamples) + " / " + Clock(facts.passSamples) +
         "  pass " + std::to_string(pass + 1) + "  tick " + std::to_string(tick);
}

std::string ChannelLine(const SongFacts& facts, const Snapshot& heard, int c) {
  char text[96];
  std::snprintf(text, sizeof text, "%d %-*s entry %02X  row %02X  ", c + 1,
                static_cast<int>(kNameWidth),
                Printable(facts.channelNames[static_cast<size_t>(c)], kNameWidth).c_str(),
                heard.where[c].entry, heard.where[c].row);
  std::string line = text;
  // Bit c of `muted` stands for channel c, counted from 0; a muted channel shows the word in place
  // of its meter.
  if (heard.muted >> c & 1) return line + "muted";
  // Rounds to the nearest character: a level of 0.72 gives 11.52, so 12 marks and 4 spaces.
  const int bars = static_cast<int>(heard.level[c] * kMeterWidth + 0.5f);
  return line + "|" + std::string(static_cast<size_t>(bars), '#') +
         std::string(static_cast<size_t>(kMeterWidth - bars), ' ') + "|";
}

// "harbour-lights.klt (1/2)  Harbour Lights  [paused]  -6 dB  (? keys)"
std::string TitleLine(const SongFacts& facts, const PlayerState& state) {
  std::string line;
  if (!facts.file.empty()) line = Printable(facts.file, kNameWidth * 4) + "  ";
  if (facts.count > 1) {
    line += "(" + std::to_string(facts.number) + "/" + std::to_string(facts.count) + ")  ";
  }
  line += Printable(facts.name, kNameWidth * 4) + (state.paused ? "  [paused]" : "");
  if (state.gainDb != 0) {
    char gain[32];
    std::snprintf(gain, sizeof gain, "  %+.0f dB", state.gainDb);
    line += gain;
  }
  return line + (state.keys ? "" : "  (? keys)");
}

// Each channel's part around the row heard, side by side, in the tracker
// notation of info --rows: a header, then kViewRows lines, the heard row
// marked ">".
std::vector<std::string> RowsView(Song& song, const Snapshot& heard) {
  std::vector<std::string> view(1 + kViewRows);
  for (int c = 0; c < heard.channels; ++c) {
    const Channel* channel = song.GetChannel(static_cast<unsigned char>(c));
    const int entry = heard.where[c].entry, row = heard.where[c].row;
    // An order entry takes two places, the part's number first: entry 3 is read at order[6].
    // Without a channel or part, the header shows "--" and the cells stay blank.
    const Part* part = channel ? song.GetPart(channel->order[2 * entry]) : nullptr;
    char header[32];
    std::snprintf(
        header, sizeof header, "%-16s",
        ("  " + std::to_string(c + 1) + "  part " + (part ? Hex(channel->order[2 * entry]) : "--"))
            .c_str());
    view[0] += header;
    for (int k = 0; k < kViewRows; ++k) {
      // The heard row falls on the middle line, k = 3: row 5 shows rows 2 to 8. Near a part's
      // ends, rows outside it are blank, so the heard row keeps its place.
      const int r = row + k - kViewRows / 2;
      const bool inPart = part && part->rows && r >= 0 && r < part->len;
      const std::string text = inPart ? RowLine(*part, r) : "";
      char cell[32];
      std::snprintf(cell, sizeof cell, "%s%-14s", r == row ? ">" : " ", text.c_str());
      view[1 + k] += cell;
    }
  }
  return view;
}

// Cut to `width` characters; the lines are ASCII but for the names, which
// Printable has made valid UTF-8 (an escape may be cut in its middle).
std::string Fit(const std::string& line, int width) {
  int characters = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((line[i] & 0xC0) == 0x80) continue;  // a continuation byte
    // Cuts only where a further character starts, so a multibyte character stays whole: "aéb" at
    // width 2 keeps "aé", three bytes.
    if (characters++ == width) return line.substr(0, i);
  }
  return line;
}

}  // namespace

SongFacts FactsOf(Song& song) {
  SongFacts facts;
  facts.name = song.name ? song.name : "";
  for (int c = 0; c < song.ChannelCount(); ++c) {
    const char* name = song.GetChannel(static_cast<unsigned char>(c))->name;
    // A channel without a name still gets an entry, since ChannelLine looks names up by channel
    // number.
    facts.channelNames.push_back(name ? name : "");
  }
  facts.passSamples = song.PassTicks() * song.spspal;
  return facts;
}

std::string Printable(const std::string& name, size_t width) {
  // Visible goes first, so the width counts characters as they will be shown.
  return Fit(Visible(name), static_cast<int>(width));
}

std::vector<std::string> DisplayLines(Song& song, const SongFacts& facts, const Snapshot& heard,
                                      const PlayerState& state, int columns, int lines) {
  std::vector<std::string> shown{TitleLine(facts, state), TimeLine(facts, heard)};
  for (int c = 0; c < heard.channels; ++c) shown.push_back(ChannelLine(facts, heard, c));
  if (state.keys) shown.insert(shown.end(), std::begin(kKeyLines), std::end(kKeyLines));
  // The view needs its header, its rows and one line to spare: four channels without the keys make
  // 6 lines, so it appears from 15 lines up.
  if (static_cast<int>(shown.size()) + 1 + kViewRows < lines) {
    const std::vector<std::string> view = RowsView(song, heard);
    shown.insert(shown.end(), view.begin(), view.end());
  }
  // Cut last, once every line is in, so the view's rows are held to the width as well.
  for (std::string& line : shown) line = Fit(line, columns - 1);
  return shown;
}

void Display::Draw(const Terminal& terminal, const std::vector<std::string>& lines) {
  std::string frame = "\r";
  // The cursor rests on the last line drawn, so a frame of 8 lines goes up 7. One line needs no
  // move, and terminals commonly take a count of 0 as 1.
  if (drawn > 1) frame += "\033[" + std::to_string(drawn - 1) + "A";
  for (size_t i = 0; i < lines.size(); ++i) {
    frame += lines[i] + kClearToEnd + (i + 1 < lines.size() ? "\n" : "");
  }
  // Going from 15 lines to 7 blanks the 8 below and leaves the cursor on the fifteenth.
  for (int extra = static_cast<int>(lines.size()); extra < drawn; ++extra) {
    frame += std::string("\n") + kClearToEnd;  // lines left from a longer frame
  }
  terminal.Write(frame);
  // Stays at the larger count, because the cursor is still at the bottom of the longer frame; the
  // smaller one would make the next Draw start too low.
  drawn = std::max(drawn, static_cast<int>(lines.size()));
}

void Display::Close(const Terminal& terminal) {
  if (drawn) terminal.Write("\n");
  // With 0 the next Draw does not move up over the lines left behind.
  drawn = 0;
}

}  // namespace tool
