/*
 * Builds the songs the benchmarks render. Each builder starts from the default song, directly or
 * through BuildRichSong, then adds instruments, puts the returned indices into part rows, and puts
 * the part indices into the channels' order lists. The order of these steps matters, because every
 * level refers to the one below it by a one-byte index. The order lists are edited in place, so a
 * builder that changes them ends with a seek to tick 0. The two songs with generated content use a
 * fixed seed, so the number and sequence of draws are part of the song.
 */
#include "songs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelvor.h"
#include "song_builder.h"

namespace bench {
namespace {

using song_builder::InsPlan;
using song_builder::Point;

// Narrows the index to a byte, the width in which a row stores its instrument.
uint8_t AddIns(Song& song, const InsPlan& plan) {
  return static_cast<uint8_t>(song_builder::AddIns(song, plan));
}

// The fields stand in the order of a part's three bytes per row. A note of 0 lets the sounding
// note go on, and a note with instrument 0 changes the pitch without a new strike.
struct Row {
  uint8_t note, ins, eff;
};

// The template gives only the ticks per row and the row count; its pointers are null, so the rows
// are written into the new part afterwards. The count is stored in a byte, so `rows` may hold at
// most 255.
uint8_t AddPart(Song& song, uint8_t sps, const std::vector<Row>& rows) {
  Part tmpl = {nullptr, nullptr, sps, static_cast<uint8_t>(rows.size())};
  const int n = song.NewPart(&tmpl);
  for (size_t r = 0; r < rows.size(); ++r) {
    song.parts[n].rows[3 * r] = rows[r].note;
    song.parts[n].rows[3 * r + 1] = rows[r].ins;
    song.parts[n].rows[3 * r + 2] = rows[r].eff;
  }
  return static_cast<uint8_t>(n);
}

// Channel c plays the four parts from part c on, and the song starts.
void PlayInTurn(Song& song, const uint8_t (&order)[4], int channels) {
  while (song.ChannelCount() < channels) song.NewChannel();
  for (int c = 0; c < channels; ++c) {
    Channel& channel = song.channels[c];
    channel.len = 4;
    for (int e = 0; e < 4; ++e) {
      // The index wraps, so channel 2 gets order[2], order[3], order[0], order[1]. With four
      // channels, each of the four parts is therefore sounding once at any entry.
      channel.order[2 * e] = order[(c + e) % 4];
      channel.order[2 * e + 1] = 0;
    }
  }
  song.SetPos(0);  // the players take their edited order lists
}

}  // namespace

// Parts of equal length (4 rows of 3 ticks) keep the channels in step: all of them change part
// every 12 ticks and the loop closes after 48.
void BuildRichSong(Song& song, int channels) {
  song.AllocDefSong();
  // Pulse, double pulse with a high and with a low partner; vibrato, a deep
  // pulse-width sweep, resonance.
  const uint8_t pulses = AddIns(song, {{1, 0x12, 13, 0x16, 1, 0x18, 8, 0x12},
                                       2,
                                       0x84,
                                       {{1, 255}, {30, 150}},
                                       {{1, 255}, {20, 80}},
                                       150,
                                       40,
                                       20,
                                       30,
                                       200});
  // Noise at three absolute pitches: a draw every 15, 9 and 6 samples.
  const uint8_t noise = AddIns(song, {{150, 0x04, 160, 0x04, 170, 0x04},
                                      2,
                                      0x83,
                                      {{1, 255}, {8, 60}},
                                      {{1, 230}},
                                      20,
                                      0,
                                      0,
                                      0,
                                      0});
  // Saws with a high and a low partner, triangle, plain saw; strong resonance
  // and a filter envelope that closes and opens.
  const uint8_t saws = AddIns(song, {{1, 0x15, 1, 0x17, 13, 0x13, 1, 0x11},
                                     3,
                                     0x84,
                                     {{2, 255}, {20, 180}},
                                     {{1, 255}, {12, 30}, {12, 200}},
                                     220,
                                     60,
                                     10,
                                     0,
                                     0});
  // Noise pitched by the channel's note, alternating with double pulses.
  const uint8_t mixed = AddIns(
      song,
      {{1, 0x14, 13, 0x12, 1, 0x14, 1, 0x16}, 3, 0x84, {{1, 255}}, {{1, 255}}, 60, 20, 8, 50, 120});

  // Four rows of 3 ticks each; effects: 1n/2n pitch slides, 7n/8n cutoff
  // slides, 9n cutoff level, An/Bn amplitude slides, Cn amplitude level.
  uint8_t order[4];
  // Each part strikes its instrument in the first row only. The later rows leave the instrument 0,
  // so their slides and level changes act on a note that is already sounding.
  order[0] = AddPart(song, 3, {{100, pulses, 0x13}, {0, 0, 0x74}, {103, 0, 0x25}, {0, 0, 0xA2}});
  order[1] = AddPart(song, 3, {{160, noise, 0x00}, {0, 0, 0x21}, {150, 0, 0xC9}, {0, 0, 0x12}});
  order[2] = AddPart(song, 3, {{88, saws, 0x85}, {0, 0, 0x11}, {93, 0, 0x9C}, {0, 0, 0xB3}});
  order[3] = AddPart(song, 3, {{165, mixed, 0x2F}, {0, 0, 0x00}, {158, 0, 0x1F}, {0, 0, 0xA5}});

  PlayInTurn(song, order, channels);
}

void BuildFormSong(Song& song, int form) {
  song.AllocDefSong();
  // The step is relative to the played note (0x10) with the form in the low bits, so form 4 gives
  // 0x14, noise that follows the note. The length 0x81 is one step with the high bit set, as 0x84
  // above is four.
  const uint8_t lead = AddIns(song, {{1, static_cast<uint8_t>(0x10 | (form & 0x0F))},
                                     2,
                                     0x81,
                                     {{1, 255}, {30, 150}},
                                     {{1, 255}, {20, 80}},
                                     150,
                                     40,
                                     20,
                                     30,
                                     200});
  // The effects are those of the rich song's first and third parts, joined into one part of 24
  // ticks.
  const uint8_t part = AddPart(song, 3,
                               {{100, lead, 0x13},
                                {0, 0, 0x74},
                                {160, 0, 0x25},
                                {0, 0, 0xA2},
                                {88, 0, 0x85},
                                {0, 0, 0x11},
                                {130, 0, 0x9C},
                                {0, 0, 0xB3}});
  // PlayInTurn takes exactly four entries, so the one part fills them all and its rotation changes
  // nothing.
  const uint8_t order[4] = {part, part, part, part};
  PlayInTurn(song, order, 1);
}

void BuildNoiseSong(Song& song) {
  song.AllocDefSong();
  // The rich song's high noise, and noise pitched by the channel's note and
  // an octave above it.
  const uint8_t high = AddIns(song, {{150, 0x04, 160, 0x04, 170, 0x04},
                                     2,
                                     0x83,
                                     {{1, 255}, {8, 60}},
                                     {{1, 230}},
                                     20,
                                     0,
                                     0,
                                     0,
                                     0});
  const uint8_t pitched = AddIns(song, {{1, 0x14, 13, 0x14},
                                        3,
                                        0x82,
                                        {{1, 255}, {20, 120}},
                                        {{1, 255}, {12, 60}, {12, 200}},
                                        120,
                                        30,
                                        10,
                                        0,
                                        0});
  // Two parts use each instrument, so the rotation always leaves two channels on the absolute
  // pitches and two on the pitched noise.
  uint8_t order[4];
  order[0] = AddPart(song, 3, {{160, high, 0x00}, {0, 0, 0x21}, {150, 0, 0xC9}, {0, 0, 0x12}});
  order[1] = AddPart(song, 3, {{165, pitched, 0x2F}, {0, 0, 0x00}, {158, 0, 0x1F}, {0, 0, 0xA5}});
  order[2] = AddPart(song, 3, {{140, pitched, 0x85}, {0, 0, 0x11}, {150, 0, 0x9C}, {0, 0, 0xB3}});
  order[3] = AddPart(song, 3, {{170, high, 0x13}, {0, 0, 0x74}, {155, 0, 0x25}, {0, 0, 0xA2}});
  PlayInTurn(song, order, 4);
}

// Edits the finished rich song in place, so parts, envelopes, effects and order lists stay the
// same and only the wave form differs.
void BuildTonalSong(Song& song) {
  BuildRichSong(song, 4);
  for (int i = 0; i < song.InsCount(); ++i) {
    uint8_t* steps = song.ins[i].steps;
    // Goes through every step slot, not just those within the instrument's length. A step is two
    // bytes, pitch then mask.
    for (int s = 0; s < kelvor::kInsSteps; ++s) {
      uint8_t& mask = steps[2 * s + 1];
      if ((mask & kelvor::kStepForm) == kelvor::kFormNoise) {
        // Replaces only the form bits. The relative flag survives, so a step of 0x14 still follows
        // the note and one of 0x04 keeps its absolute pitch.
        mask = static_cast<uint8_t>((mask & ~kelvor::kStepForm) | kelvor::kFormTriangle);
      }
    }
  }
}

void BuildLongSong(Song& song) {
  BuildRichSong(song, 4);  // instruments 2 to 5
  uint32_t state = 2024;   // a small fixed generator, so the song is the same every run
  auto next = [&state](int range) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The result is taken
    // from the upper 16 bits because the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<uint32_t>(range));
  };
  const uint8_t effects[] = {0x00, 0x13, 0x21, 0x74, 0x85, 0x9C, 0xA2, 0xB3, 0xC9, 0x00};
  // 225 entries of 50 rows of 8 ticks make the 90000 ticks, so changing one of these, or the 8
  // passed to AddPart, changes the length of the pass.
  constexpr int kParts = 8, kRows = 50, kEntries = 225;
  uint8_t parts[kParts];
  for (int p = 0; p < kParts; ++p) {
    std::vector<Row> rows(kRows);
    for (Row& row : rows) {
      const bool note = next(3) == 0;
      // Braces evaluate their items from left to right, which fixes the sequence of draws. One row
      // in three, on average, strikes a note from 80 to 169 on an instrument from 2 to 5; the
      // others carry only an effect.
      row = {static_cast<uint8_t>(note ? 80 + next(90) : 0),
             static_cast<uint8_t>(note ? 2 + next(4) : 0), effects[next(sizeof effects)]};
    }
    parts[p] = AddPart(song, 8, rows);
  }
  for (int c = 0; c < 4; ++c) {
    Channel& channel = song.channels[c];
    channel.len = kEntries;
    for (int e = 0; e < kEntries; ++e) {
      // Channel c advances c + 1 parts an entry, plus a random 0 to 2. For c = 2, e = 5 and a draw
      // of 1 that is (15 + 1) % 8, so parts[0].
      channel.order[2 * e] = parts[(e * (c + 1) + next(3)) % kParts];
      // Transposes by -6 to 6 semitones; a negative value is stored as its byte, so -5 becomes
      // 251.
      channel.order[2 * e + 1] = static_cast<uint8_t>(next(13) - 6);
    }
  }
  // The seek inside BuildRichSong used the short order lists, so the players must be placed again.
  song.SetPos(0);
}

bool BuildSong(Song& song, const char* name) {
  if (std::strcmp(name, "default") == 0) {
    song.AllocDefSong();
  } else if (std::strcmp(name, "rich1") == 0) {
    BuildRichSong(song, 1);
  } else if (std::strcmp(name, "rich4") == 0) {
    BuildRichSong(song, 4);
  } else if (std::strcmp(name, "noise4") == 0) {
    BuildNoiseSong(song);
  } else if (std::strcmp(name, "tonal4") == 0) {
    BuildTonalSong(song);
  } else if (std::strcmp(name, "long4") == 0) {
    BuildLongSong(song);
  } else if (std::strcmp(name, "large") == 0) {
    BuildLargeSong(song);
  } else if (std::strncmp(name, "form", 4) == 0 && name[4] >= '1' && name[4] <= '8' &&
             name[5] == '\0') {
    // The tests run left to right: name[5] is read only once name[4] is a digit from 1 to 8, so a
    // shorter name is not read past its end, and "form12" is refused.
    BuildFormSong(song, name[4] - '0');
  } else {
    return false;
  }
  return true;
}

void BuildLargeSong(Song& song) {
  song.AllocDefSong();
  uint32_t state = 12345;  // a small fixed generator, so the song is the same every run
  auto next = [&state](int range) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<uint32_t>(range));
  };
  char name[32];

  // Copies instrument 1 until NewIns returns a negative index, so the table's own limit ends the
  // loop.
  while (song.NewIns(song.GetIns(1)) >= 0) {
  }
  for (int i = 1; i < song.InsCount(); ++i) {
    Ins& ins = song.ins[i];
    ins.len = 0x80 | 127;
    for (int s = 0; s < 2 * 127; ++s) ins.steps[s] = static_cast<uint8_t>(next(256));
    // The instrument owns its envelope buffers, so the old ones are released before the pointers
    // are replaced.
    std::free(ins.adsr);
    std::free(ins.fadsr);
    ins.adsr = static_cast<uint8_t*>(CALLOC(2 * kelvor::kEnvelopePoints, 1));
    ins.fadsr = static_cast<uint8_t*>(CALLOC(2 * kelvor::kEnvelopePoints, 1));
    for (int p = 0; p < 2 * kelvor::kEnvelopePoints; ++p) {
      ins.adsr[p] = static_cast<uint8_t>(next(256));
      ins.fadsr[p] = static_cast<uint8_t>(next(256));
    }
    // Counts points, not bytes: each point takes two bytes, time and level.
    ins.adsrLen = ins.fadsrLen = kelvor::kEnvelopePoints;
    ins.sps = static_cast<uint8_t>(1 + next(8));
    ins.res = static_cast<uint8_t>(next(256));
    ins.vibs = static_cast<uint8_t>(next(100));
    ins.vibd = static_cast<uint8_t>(next(100));
    ins.pwms = static_cast<uint8_t>(next(100));
    ins.pwmd = static_cast<uint8_t>(next(256));
    std::snprintf(name, sizeof name, "Instrument %d", i);
    ins.SetName(name);
  }

  Part full = {nullptr, nullptr, 6, 255};
  while (song.NewPart(&full) >= 0) {
  }
  for (int p = 0; p < song.PartCount(); ++p) {
    Part& part = song.parts[p];
    // The loop starts at part 0, so parts that were there before the filling get the full length
    // too.
    part.len = 255;
    for (int r = 0; r < 255; ++r) {
      // The second draw happens only when the first is not 0, so a change to either condition
      // shifts every value after it.
      part.rows[3 * r] = static_cast<uint8_t>(next(3) ? next(200) : 0);
      part.rows[3 * r + 1] = static_cast<uint8_t>(next(4) ? 0 : next(song.InsCount()));
      part.rows[3 * r + 2] = static_cast<uint8_t>(next(256));
    }
    std::snprintf(name, sizeof name, "Part %d", p);
    part.SetName(name);
  }

  while (song.ChannelCount() < kelvor::kChannelSlots) song.NewChannel();
  for (int c = 0; c < kelvor::kChannelSlots; ++c) {
    Channel& channel = song.channels[c];
    channel.len = 255;
    for (int e = 0; e < 255; ++e) {
      channel.order[2 * e] = static_cast<uint8_t>(next(song.PartCount()));
      channel.order[2 * e + 1] = static_cast<uint8_t>(next(25) - 12);
    }
    std::snprintf(name, sizeof name, "Channel %d", c);
    channel.SetName(name);
  }

  song.breakPointCount = 0;
  for (int b = 0; b < kelvor::kBreakPointSlots - 1; ++b) {
    // Positions rise by 100 from tick 7 (7, 107, 207), so the directly written table is in tick
    // order.
    song.breakPoints[b] = {static_cast<uint32_t>(100 * b + 7),
                           static_cast<uint32_t>(next(1 << 30))};
    ++song.breakPointCount;
  }
  song.SetPos(0);
}

}  // namespace bench
