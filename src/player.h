// The sequencer of one channel: walks the order list and parts, applies rows
// and effects, slides amplitude, frequency and cutoff, and drives its voice.
#ifndef KELVOR_PLAYER_H
#define KELVOR_PLAYER_H

#include <cstdint>

class Song;
class InsPly;
struct Channel;
struct Part;
namespace kelvor {
struct PlayerState;
}

// The part that an order entry names. A number at or past the song's part
// count names no part: it reads as an empty part (no rows, sps 0, len 0).
const Part& OrderPart(const Song* song, uint8_t index);

class Player {
 public:
  InsPly* voice;  // owned
  Song* song;
  uint8_t* order;        // the channel's order list
  Channel* channel;      // its len is read at every wrap
  const uint8_t* row;    // current row {note, ins, eff}
  const Part* part;      // part of the current order entry
  uint8_t orderIndex;    // current order entry
  uint8_t rowIndex;      // row read at the next row start
  uint8_t playingEntry;  // order entry of the row last read, or of the row
  uint8_t playingRow;    // JumpPos placed the channel on; shown to hosts
  int32_t rowTicksLeft;  // ticks until the next row start; 0 = this tick
  float amp;             // amplitude level, 0 to 1
  float ampSlide;        // added to amp every tick
  float freq;            // channel frequency, on the noteFreq scale
  float freqFactor;      // multiplies freq every tick
  float cutoff;          // filter cutoff level, 0 to 1
  float cutoffFactor;    // multiplies cutoff every tick

  Player(Song* song, unsigned char channel);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Back to the state of a new player, at the top of the order list.
  void Reset();
  void PAL();    // one tick
  float Next();  // one sample, -1 to 1
  // Places the channel `tick` ticks into row `row` of order entry `entry`.
  void JumpPos(unsigned char entry, unsigned char row, unsigned char tick);
  // Between ticks: a channel due for a row shows that row as its position,
  // as JumpPos does, in place of the row it read last.
  void ShowRowDue();
  // The player's state and its voice's into a state record and back; parts
  // as slot numbers. Restore expects every number within the song's tables.
  void Save(kelvor::PlayerState& state) const;
  void Restore(const kelvor::PlayerState& state);
  // Diagnostic listings on standard error.
  void DumpIns(unsigned char ins);
  void DumpPart(unsigned char part);

 private:
  const Part& EntryPart(uint8_t entry) const;
  void StartRow();
  void ApplyEffect(uint8_t eff);
  void NextEntry();
};

#endif  // KELVOR_PLAYER_H
