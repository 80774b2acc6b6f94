// The records' fingerprint: their bytes, eight at a time, through a
// multiply-and-fold mix.
#include "fingerprint.h"

#include <cstring>
#include <iterator>

#include "kelvor.h"
#include "song.h"
#include "songfields.h"

namespace kelvor {
namespace {

uint64_t Mix(uint64_t h, uint64_t value) {
  h = (h ^ value) * 0x9E3779B97F4A7C15u;
  return h ^ h >> 29;
}

class Hash {
 public:
  void Value(uint64_t value) { h_ = Mix(h_, value); }

  // `count` bytes at `bytes`; a missing buffer counts as a mark of its own.
  // Runs of 32 bytes go through four independent mixes, so that the
  // multiplications need not wait on each other.
  void Bytes(const void* bytes, size_t count) {
    if (!bytes) return Value(0xB1A4CEu);
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    size_t i = 0;
    if (count >= 32) {
      uint64_t lanes[4] = {h_, h_ ^ 1, h_ ^ 2, h_ ^ 3};
      for (; i + 32 <= count; i += 32) {
        for (int k = 0; k < 4; ++k) {
          uint64_t word;
          std::memcpy(&word, p + i + 8 * k, sizeof word);
          lanes[k] = Mix(lanes[k], word);
        }
      }
      for (const uint64_t lane : lanes) Value(lane);
    }
    for (; i + 8 <= count; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      Value(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, count - i);
    Value(tail ^ static_cast<uint64_t>(count) << 56);  // the length, so that zeros at the end count
  }

  uint64_t Result() const { return h_; }

 private:
  uint64_t h_ = 0x6B656C766F72u;
};

// Entries, rows and steps in use, or the first one.
size_t AtLeastOne(int count) {
  return count > 0 ? static_cast<size_t>(count) : 1;
}

void HashChannel(Hash& hash, const Channel& channel) {
  hash.Value(channel.len);
  hash.Bytes(channel.order, 2 * AtLeastOne(channel.len));
}

void HashPart(Hash& hash, const Part& part) {
  hash.Value(part.sps | part.len << 8);
  hash.Bytes(part.rows, 3 * AtLeastOne(part.len));
}

// Instrument 0, the placeholder, holds one step and one point per envelope.
void HashIns(Hash& hash, const Ins& ins, bool placeholder) {
  const int steps = placeholder ? 1 : kInsSteps;
  const int points = placeholder ? 1 : kEnvelopePoints;
  const int stepsUsed = ins.len & KELVOR_STEPS_MASK;
  // The settings as the song file's table lists them, so that a setting
  // added there counts here too, then the envelopes' lengths.
  constexpr size_t kSettings = std::size(kInsSettings);
  constexpr size_t kEnvelopes = std::size(kInsEnvelopes);
  uint8_t settings[kSettings + kEnvelopes];
  for (size_t k = 0; k < kSettings; ++k) settings[k] = ins.*kInsSettings[k].field;
  for (size_t e = 0; e < kEnvelopes; ++e) settings[kSettings + e] = ins.*kInsEnvelopes[e].length;
  hash.Bytes(settings, sizeof settings);
  hash.Bytes(ins.steps, 2 * AtLeastOne(stepsUsed < steps ? stepsUsed : steps));
  for (const EnvelopeField& envelope : kInsEnvelopes) {
    const int used = ins.*envelope.length;
    hash.Bytes(ins.*envelope.points, 2 * static_cast<size_t>(used < points ? used : points));
  }
}

}  // namespace

uint64_t RecordsFingerprint(const Song& song) {
  Hash hash;
  const int channels = PlayedChannels(song);
  hash.Value(song.spspal | static_cast<uint64_t>(channels) << 16 |
             static_cast<uint64_t>(song.partCount) << 24 |
             static_cast<uint64_t>(song.insCount) << 32);
  hash.Bytes(song.noteFreq, kNoteCount * sizeof(float));
  hash.Bytes(song.noteRatio, kNoteCount * sizeof(float));
  if (song.channels) {
    for (int c = 0; c < channels; ++c) HashChannel(hash, song.channels[c]);
  }
  if (song.parts) {
    for (int p = 0; p < song.partCount; ++p) HashPart(hash, song.parts[p]);
  }
  if (song.ins) {
    const int used = song.insCount > 0 ? song.insCount : 1;  // voices start on the placeholder
    for (int i = 0; i < used; ++i) HashIns(hash, song.ins[i], i == 0);
  }
  return hash.Result();
}

}  // namespace kelvor
