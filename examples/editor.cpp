// An example host: builds a three-channel song with the editing operations,
// starting from the built-in song, and saves it in both file forms.
//
//   editor TEXT_OUT BINARY_OUT
//
// It prints the breakpoints it placed, then reads each file back to check
// that it loads. Exit status: 0 when both files were written and load, 1 when
// not, 2 for a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelvor.h"

namespace {

// A copy of `text` from the allocator the song releases its names with.
char* CopyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(CALLOC(static_cast<int>(size), 1));
  std::memcpy(copy, text, size);
  return copy;
}

// An envelope buffer for the song to own: 32 points of {time in ticks,
// level 0-255}, of which the first `count` are given.
uint8_t* Envelope(const uint8_t* points, int count) {
  uint8_t* buffer = static_cast<uint8_t*>(CALLOC(kelvor::kEnvelopePoints, 2));
  std::memcpy(buffer, points, 2 * static_cast<size_t>(count));
  return buffer;
}

// Step masks: kStepRelative makes the note a pitch ratio against the played
// note (noteRatio), clear it picks an absolute pitch (noteFreq); the low bits
// are the wave form.
using kelvor::kFormNoise;
using kelvor::kFormTriangle;
using kelvor::kStepRelative;

// A bass: one triangle step at the played pitch, a quick attack that decays
// to a held level, and a filter that closes over 40 ticks.
int AddBass(Song& song) {
  uint8_t steps[2] = {1,
                      kStepRelative | kFormTriangle};  // noteRatio entry 1 is 1.0: the played pitch
  Ins tmpl{};
  tmpl.steps = steps;
  tmpl.sps = 1;
  tmpl.len = 1;  // one step, no loop
  const int index = song.NewIns(&tmpl);
  if (index < 0) return index;

  // NewIns gives a step table only; envelopes and settings are the host's.
  Ins* bass = song.GetIns(static_cast<unsigned char>(index));
  const uint8_t amplitude[] = {1, 240, 24, 90};
  const uint8_t filter[] = {1, 180, 40, 60};
  bass->adsr = Envelope(amplitude, 2);
  bass->adsrLen = 2;
  bass->fadsr = Envelope(filter, 2);
  bass->fadsrLen = 2;
  bass->res = 60;
  bass->SetName("Bass");
  return index;
}

// A hi-hat: noise at a fixed high pitch with a five-tick decay.
int AddHat(Song& song) {
  // noteFreq entry 190 is about 59000: a new noise value every 1.5 samples.
  uint8_t steps[2] = {190, kFormNoise};
  Ins tmpl{};
  tmpl.steps = steps;
  tmpl.sps = 1;
  tmpl.len = 1;
  const int index = song.NewIns(&tmpl);
  if (index < 0) return index;

  Ins* hat = song.GetIns(static_cast<unsigned char>(index));
  const uint8_t amplitude[] = {1, 200, 5, 0};
  const uint8_t filter[] = {1, 255};
  hat->adsr = Envelope(amplitude, 2);
  hat->adsrLen = 2;
  hat->fadsr = Envelope(filter, 1);
  hat->fadsrLen = 1;
  hat->SetName("Hat");
  return index;
}

// Eight rows of six ticks from a template; rows are {note, ins, eff}.
int AddBassLine(Song& song, uint8_t bass) {
  uint8_t rows[3 * 8] = {
      88, bass, 0x00,  // E, about 82 Hz
      0,  0,    0x00,  // the note sounds on
      0,  0,    0xA3,  // amplitude slides down by 4/128 per tick
      95, bass, 0x00,  // B, struck again: the slide stops
      0,  0,    0x00,  //
      93, bass, 0x21,  // A, its frequency sliding down by 2/1024 per tick
      0,  0,    0xC8,  // amplitude set to 8/15
      91, 0,    0x11,  // G without a new strike, sliding up
  };
  Part tmpl{};
  tmpl.rows = rows;
  tmpl.sps = 6;
  tmpl.len = 8;
  const int index = song.NewPart(&tmpl);
  if (index < 0) return index;
  song.GetPart(static_cast<unsigned char>(index))->SetName("Bass line");
  return index;
}

// Sixteen rows of three ticks, edited in place in a part made without a
// template: a hat on every other row, the off-beats quieter.
int AddHats(Song& song, uint8_t hat) {
  const int index = song.NewPart(nullptr);
  if (index < 0) return index;
  Part* part = song.GetPart(static_cast<unsigned char>(index));
  part->sps = 3;
  part->len = 16;
  for (int row = 0; row < part->len; row += 2) {
    uint8_t* bytes = &part->rows[3 * row];
    bytes[1] = hat;
    if (row % 4 != 0) bytes[2] = 0xC6;  // amplitude 6/15; a strike alone sets it to 1
  }
  part->rows[3 * 8 + 2] = 0x96;  // row 8: cutoff to (7/16)^2, a darker hat
  part->SetName("Hats");
  return index;
}

// Adds a channel playing `entries` order entries {part, transpose}. Returns
// false when the song has no free channel slot.
bool AddChannel(Song& song, const char* name, const uint8_t* entries, int count) {
  const int before = song.ChannelCount();
  const int index = song.NewChannel();
  if (song.ChannelCount() == before) return false;  // 0 is also a valid index
  Channel* channel = song.GetChannel(static_cast<unsigned char>(index));
  std::memcpy(channel->order, entries, 2 * static_cast<size_t>(count));
  channel->len = static_cast<uint8_t>(count);  // NewChannel leaves len as the slot had it
  channel->SetName(name);
  return true;
}

// Breakpoints for a host to synchronise with, by tick. The fourth lands
// between two others, the fifth replaces the command at tick 96.
void AddBreakPoints(Song& song) {
  song.NewBreakPoint(0, 0x10);   // the start
  song.NewBreakPoint(48, 0x20);  // the second bar
  song.NewBreakPoint(96, 0x30);
  song.NewBreakPoint(72, 0x28);
  song.NewBreakPoint(96, 0x40);  // the loop point of the lead and bass
}

bool Build(Song& song) {
  song.AllocDefSong();
  std::free(song.name);  // the song releases its name with free
  song.name = CopyText("Editor Demo");

  // Channel 0 of the built-in song plays part 0; a second entry plays it a
  // fourth higher.
  Channel* lead = song.GetChannel(0);
  lead->order[2] = 0;  // part
  lead->order[3] = 5;  // transpose, semitones
  lead->len = 2;
  lead->SetName("Lead");

  const int bass = AddBass(song);
  const int hat = AddHat(song);
  if (bass < 0 || hat < 0) return false;
  const int bassLine = AddBassLine(song, static_cast<uint8_t>(bass));
  const int hats = AddHats(song, static_cast<uint8_t>(hat));
  if (bassLine < 0 || hats < 0) return false;

  // The bass line, then again a fourth lower (transpose -5 as a byte).
  const uint8_t bassOrder[] = {static_cast<uint8_t>(bassLine), 0, static_cast<uint8_t>(bassLine),
                               0xFB};
  const uint8_t hatOrder[] = {static_cast<uint8_t>(hats), 0};
  if (!AddChannel(song, "Bass", bassOrder, 2) || !AddChannel(song, "Hats", hatOrder, 1)) {
    return false;
  }
  AddBreakPoints(song);
  // A new channel's player starts on part 0 whatever its order list says
  // now; seeking places every player by its list, should the host play next.
  song.SetPos(0);
  return song.InitCheck() == 0;
}

void PrintBreakPoints(Song& song) {
  for (int i = 0; i < song.BreakPointCount(); ++i) {
    const unsigned char index = static_cast<unsigned char>(i);
    std::printf("breakpoint: command 0x%lx at tick %lu\n", song.GetBreakPointByIndex(index),
                static_cast<unsigned long>(song.breakPoints[i].pos));
  }
}

// Reads a saved file back and compares its counts with the song's.
bool LoadsBack(Song& song, const char* path) {
  Song copy(path);
  if (copy.InitCheck() != 0) return false;
  return copy.ChannelCount() == song.ChannelCount() && copy.PartCount() == song.PartCount() &&
         copy.InsCount() == song.InsCount() && copy.BreakPointCount() == song.BreakPointCount();
}

bool SaveAndCheck(Song& song, const char* path, bool binary) {
  song.Save(path, binary);  // reports nothing: the read-back tells
  if (!LoadsBack(song, path)) {
    std::fprintf(stderr, "editor: %s was not written as a loadable song\n", path);
    return false;
  }
  std::printf("wrote %s (%s form)\n", path, binary ? "binary" : "text");
  return true;
}

}  // namespace

// The library exports a main of its own; a host always defines its main.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: editor TEXT_OUT BINARY_OUT\n");
    return 2;
  }
  Song song;
  if (!Build(song)) {
    std::fprintf(stderr, "editor: the song could not be built\n");
    return 1;
  }
  PrintBreakPoints(song);
  const bool text = SaveAndCheck(song, argv[1], false);
  const bool binary = SaveAndCheck(song, argv[2], true);
  return text && binary ? 0 : 1;
}
