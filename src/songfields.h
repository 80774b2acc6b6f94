// Each record's fields as the song file carries them, in file order: the one
// statement of that order, walked by the file's reader and writer, by the
// tool's checker, and (for the instrument settings) by the C interface and
// the Python module. Files and peers rely on the form: an entry added here
// is a value more in every file written from then on, and in every file read.
#ifndef KELVOR_SONGFIELDS_H
#define KELVOR_SONGFIELDS_H

#include <cstdint>

#include "kelvor.h"
#include "kelvor_c.h"

namespace kelvor {

// A byte field of a record. `number` and `help` are the instrument settings'
// face to hosts: the KELVOR_INS_* number and the Python docstring.
template <typename Record>
struct ByteField {
  uint8_t Record::*field;
  const char* name;     // as the checker's findings name it
  const char* comment;  // the text form's comment line before it, or null
  int number = -1;
  const char* help = nullptr;
};

// One byte of an entry of a record's table: where it stands in the entry in
// memory, and its name in findings.
struct EntryByte {
  int offset;
  const char* name;
};

// A table of fixed-size entries (an order list, rows, envelope points,
// steps): the bytes of each entry in file order.
struct EntryLayout {
  int size;                // bytes an entry takes, in memory and in the file
  const EntryByte* bytes;  // `size` of them
  const char* entry;       // what findings call one entry
  const char* comment;     // the text form's comment line before the table, or null
};

// An instrument's envelope: its table, its count, and the host's number.
struct EnvelopeField {
  uint8_t* Ins::*points;
  uint8_t Ins::*length;
  const char* name;     // as the checker's findings name it
  const char* comment;  // the text form's comment line before the count
  int number;           // KELVOR_ENVELOPE_*
};

// A 32-bit field of a breakpoint.
struct WordField {
  uint32_t BreakPoint::*field;
  const char* name;
};

// Entry bytes, in file order; rows and steps are not in memory order.
inline constexpr EntryByte kOrderEntryBytes[] = {{0, "part"}, {1, "transpose"}};
inline constexpr EntryByte kRowBytes[] = {{1, "instrument"}, {2, "effect"}, {0, "note"}};
inline constexpr EntryByte kPointBytes[] = {{0, "time"}, {1, "level"}};
inline constexpr EntryByte kStepBytes[] = {{1, "mask"}, {0, "note"}};

// The widest entry, a row.
inline constexpr int kMostEntryBytes = 3;

inline constexpr EntryLayout kOrderLayout = {2, kOrderEntryBytes, "entry", "// part-transp\n"};
inline constexpr EntryLayout kRowLayout = {3, kRowBytes, "row", "// ins - eff - note\n"};
inline constexpr EntryLayout kPointLayout = {2, kPointBytes, "point", nullptr};
inline constexpr EntryLayout kStepLayout = {2, kStepBytes, "step", "// track mask - note\n"};

// Each byte of an entry stands once in the file: its offsets are 0 to size - 1.
constexpr bool EachByteOnce(const EntryLayout& layout) {
  if (layout.size > kMostEntryBytes) return false;
  bool seen[kMostEntryBytes] = {};
  for (int b = 0; b < layout.size; ++b) {
    const int offset = layout.bytes[b].offset;
    if (offset < 0 || offset >= layout.size || seen[offset]) return false;
    seen[offset] = true;
  }
  return true;
}
static_assert(EachByteOnce(kOrderLayout) && EachByteOnce(kRowLayout) &&
                  EachByteOnce(kPointLayout) && EachByteOnce(kStepLayout),
              "an entry's bytes in the file are not its bytes in memory");

// A channel: its length, then its order entries.
inline constexpr ByteField<Channel> kChannelFields[] = {
    {&Channel::len, "length", "\n// len\n"},
};

// A part: its row length in ticks and its length, then its rows.
inline constexpr ByteField<Part> kPartFields[] = {
    {&Part::sps, "sps", "\n// sps & len\n"},
    {&Part::len, "length", nullptr},
};

// An instrument: the filter envelope, the amplitude envelope, the settings,
// then (len & KELVOR_STEPS_MASK) steps. The file's order is not the record's.
inline constexpr EnvelopeField kInsEnvelopes[] = {
    {&Ins::fadsr, &Ins::fadsrLen, "filter envelope", "\n// points - fadsr time-lev\n",
     KELVOR_ENVELOPE_FILTER},
    {&Ins::adsr, &Ins::adsrLen, "amplitude envelope", "// points - adsr time-lev\n",
     KELVOR_ENVELOPE_AMP},
};

inline constexpr ByteField<Ins> kInsSettings[] = {
    {&Ins::vibs, "vibs", "// vibs, vibd, pwms, pwmd\n", KELVOR_INS_VIBS,
     "Vibrato speed, 0 to 255."},
    {&Ins::vibd, "vibd", nullptr, KELVOR_INS_VIBD, "Vibrato depth, 0 to 255."},
    {&Ins::pwms, "pwms", nullptr, KELVOR_INS_PWMS, "Pulse-width modulation speed, 0 to 255."},
    {&Ins::pwmd, "pwmd", nullptr, KELVOR_INS_PWMD,
     "Pulse-width modulation depth, 0 to 255; 0: none."},
    {&Ins::res, "res", "// res\n", KELVOR_INS_RES, "Filter resonance, 0 to 255."},
    {&Ins::sps, "sps", "// sps\n", KELVOR_INS_SPS, "Ticks per step, 0 to 255."},
    {&Ins::len, "len", "// len bit 7 means loop\n", KELVOR_INS_LEN,
     "Bits 0-6: steps in use; bit 7: the step table loops (see steps and loops)."},
};

// A breakpoint: its tick, then its command.
inline constexpr WordField kBreakPointFields[] = {
    {&BreakPoint::pos, "tick"},
    {&BreakPoint::command, "command"},
};

}  // namespace kelvor

#endif  // KELVOR_SONGFIELDS_H
