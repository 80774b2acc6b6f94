/*
 * Turns a channel's order list, parts and rows into settings for one voice, tick by tick. PAL
 * reads a row when the previous one has run out, moves the slides one step and passes the levels
 * on before the voice's own tick. Reading a row already moves rowIndex, orderIndex and part on to
 * the row after it, which is why the position shown is kept apart. JumpPos and Restore rewrite
 * this same state from outside the tick.
 */
#include "player.h"

#include "insply.h"
#include "kelvor.h"
#include "log.h"

using kelvor::Log;
using kelvor::LogStream;

namespace {

// Recognised by its address in Save. With len 0 and sps 0, an order entry that leads here lasts a
// single tick, and its empty row triggers nothing.
const Part kNoPart = {nullptr, nullptr, 0, 0};
const uint8_t kEmptyRow[3] = {0, 0, 0};

// Row `index` of `part`; a part without a row buffer holds only empty rows.
const uint8_t* RowOf(const Part& part, uint8_t index) {
  return part.rows ? part.rows + 3 * index : kEmptyRow;
}

}  // namespace

const Part& OrderPart(const Song* song, uint8_t index) {
  return index < song->partCount ? song->parts[index] : kNoPart;
}

Player::Player(Song* song, unsigned char channelIndex)
    : voice(new InsPly(song)), song(song), channel(&song->channels[channelIndex]) {
  Reset();
}

void Player::Reset() {
  voice->Reset();
  // Must come before JumpPos at the end, which looks up the first entry's part through it.
  order = channel->order;
  row = kEmptyRow;
  part = &kNoPart;
  orderIndex = 0;
  rowIndex = 0;
  playingEntry = 0;
  playingRow = 0;
  rowTicksLeft = 0;
  amp = 1.0f;
  ampSlide = 0.0f;
  freq = 1.0f;
  freqFactor = 1.0f;
  cutoff = 1.0f;
  cutoffFactor = 1.0f;
  JumpPos(0, 0, 0);
}

Player::~Player() {
  delete voice;
}

const Part& Player::EntryPart(uint8_t entry) const {
  // An order entry is two bytes: the part number, then the transposition that StartRow adds to
  // notes.
  return OrderPart(song, order[2 * entry]);
}

void Player::PAL() {
  // Reading the row first lets its effect act within this same tick. With sps 6 the counter goes
  // from 6 to 5 below and reaches 0 after six ticks, so the seventh reads the next row.
  if (rowTicksLeft <= 0) StartRow();  // a part of sps 0 gives its rows one tick each

  const double nextCutoff = static_cast<double>(cutoff) * cutoffFactor;
  // Passing the top also ends the slide; otherwise the factor would stay above 1 and keep pushing
  // against the limit.
  if (nextCutoff > 1.0) {
    cutoff = 1.0f;
    cutoffFactor = 1.0f;
  } else {
    cutoff = static_cast<float>(nextCutoff);
  }
  freq = static_cast<float>(static_cast<double>(freq) * freqFactor);  // no upper bound
  // From 0 with a slide of 0.125, amp is exactly 1 after eight ticks; the ninth gives 1.125, which
  // is clamped and stops the slide.
  const double nextAmp = static_cast<double>(amp) + ampSlide;
  if (nextAmp < 0.0) {
    amp = 0.0f;
    ampSlide = 0.0f;
  } else if (nextAmp > 1.0) {
    amp = 1.0f;
    ampSlide = 0.0f;
  } else {
    amp = static_cast<float>(nextAmp);
  }
  --rowTicksLeft;

  voice->SetAmp(amp);
  voice->SetFreq(freq);
  voice->SetCutOff(cutoff);
  voice->PAL();
}

// Reads the row due now: instrument, then note, then effect.
void Player::StartRow() {
  // Taken from the current part before NextEntry below can replace it.
  rowTicksLeft = part->sps;
  row = RowOf(*part, rowIndex);
  const uint8_t note = row[0];
  const uint8_t ins = row[1];
  const uint8_t eff = row[2];

  // An instrument the song does not hold triggers nothing.
  if (ins != 0 && ins < song->insCount) {
    // An instrument resets amplitude and cutoff but leaves the frequency alone. As the effect is
    // applied later, an amplitude or cutoff set in the same row wins over these defaults.
    voice->TrigADSR(ins);
    amp = 1.0f;
    ampSlide = 0.0f;
    cutoff = 1.0f;
    cutoffFactor = 1.0f;
  }
  // A transposed note outside the note table is not played.
  if (note != 0) {
    // The transposition is a signed byte: 0xF4 is -12, so note 60 plays entry 48 of the table.
    const int index = note + static_cast<int8_t>(order[2 * orderIndex + 1]);
    if (index >= 0 && index < kelvor::kNoteCount) {
      freq = song->noteFreq[index];
      freqFactor = 1.0f;
    }
  }
  ApplyEffect(eff);

  // Recorded before the advance below, so that it names the row just read and not the next.
  playingEntry = orderIndex;
  playingRow = rowIndex;
  ++rowIndex;
  if (rowIndex >= part->len) {
    rowIndex = 0;
    NextEntry();
  }
}

// The high nibble chooses the effect; n, the low nibble, is its amount.
void Player::ApplyEffect(uint8_t eff) {
  // Slides change only the step per tick, while the set effects write the level and stop its
  // slide. A slide outlives its row and runs on until something replaces or stops it.
  const int n = eff & KELVOR_EFFECT_AMOUNT;
  switch (eff & KELVOR_EFFECT_MASK) {
    case KELVOR_EFFECT_FREQ_UP:
      // Amount 0 still slides, since n + 1 runs from 1 to 16: the factor lies between 1 + 1/1024
      // and 1 + 16/1024.
      freqFactor = static_cast<float>(1.0 + (n + 1) / 1024.0);
      break;
    case KELVOR_EFFECT_FREQ_DOWN:
      freqFactor = static_cast<float>(1.0 - (n + 1) / 1024.0);
      break;
    case KELVOR_EFFECT_CUTOFF_UP:
      cutoffFactor = static_cast<float>(1.0 + (n + 1) / 96.0);
      break;
    case KELVOR_EFFECT_CUTOFF_DOWN:
      cutoffFactor = static_cast<float>(1.0 - (n + 1) / 96.0);
      break;
    case KELVOR_EFFECT_CUTOFF_SET: {
      // Squared, so low amounts lie closer together: 7 gives 0.5 and a cutoff of 0.25, while 15
      // gives exactly 1.
      const double level = (n + 1) / 16.0;
      cutoff = static_cast<float>(level * level);
      cutoffFactor = 1.0f;
      break;
    }
    case KELVOR_EFFECT_AMP_DOWN:
      ampSlide = static_cast<float>(-(n + 1) / 128.0);
      break;
    case KELVOR_EFFECT_AMP_UP:
      ampSlide = static_cast<float>((n + 1) / 128.0);
      break;
    case KELVOR_EFFECT_AMP_SET:
      // Divided by 15 without adding 1, so that 0 is silence and 15 full level.
      amp = static_cast<float>(n / 15.0);
      ampSlide = 0.0f;
      break;
    default:
      break;  // 0x01-0x0F, 0x30-0x6F, 0xD0-0xFF: no effect
  }
}

// Moves to the next order entry; after the last one the list starts again.
void Player::NextEntry() {
  ++orderIndex;
  if (orderIndex >= channel->len) orderIndex = 0;
  part = &EntryPart(orderIndex);
}

void Player::JumpPos(unsigned char entry, unsigned char rowNumber, unsigned char tick) {
  // With tick 0 this stays 0, so the next PAL reads the chosen row itself.
  rowTicksLeft = 0;
  orderIndex = entry;
  rowIndex = rowNumber;
  playingEntry = entry;
  playingRow = rowNumber;
  part = &EntryPart(entry);
  row = RowOf(*part, rowNumber);
  if (tick == 0) return;

  // The row counts as read `tick` ticks ago; its bytes are not applied.
  const int sps = part->sps;
  ++rowIndex;
  if (rowIndex >= part->len) {
    rowIndex = 0;
    NextEntry();
  }
  // With sps 6 and tick 2, four ticks remain before the following row is read. sps was saved above
  // because NextEntry may have moved to a part of another speed.
  rowTicksLeft = sps - tick;
  row = RowOf(*part, rowIndex);
}

void Player::ShowRowDue() {
  if (rowTicksLeft > 0) return;
  playingEntry = orderIndex;
  playingRow = rowIndex;
}

// `row` is not kept: a row start reads its row anew before using it.
void Player::Save(kelvor::PlayerState& s) const {
  voice->Save(s.voice);
  // The pointer becomes a slot number, with -1 for the empty part, so the record does not depend
  // on where the song lies in memory.
  s.part = static_cast<int16_t>(part == &kNoPart ? -1 : part - song->parts);
  s.orderIndex = orderIndex;
  s.rowIndex = rowIndex;
  s.playingEntry = playingEntry;
  s.playingRow = playingRow;
  s.rowTicksLeft = rowTicksLeft;
  s.amp = amp;
  s.ampSlide = ampSlide;
  s.freq = freq;
  s.freqFactor = freqFactor;
  s.cutoff = cutoff;
  s.cutoffFactor = cutoffFactor;
}

void Player::Restore(const kelvor::PlayerState& s) {
  voice->Restore(s.voice);
  part = s.part < 0 ? &kNoPart : &song->parts[s.part];
  orderIndex = s.orderIndex;
  rowIndex = s.rowIndex;
  // Needs part and rowIndex restored first. The order list and channel are not in the record and
  // stay those of this player.
  row = RowOf(*part, rowIndex);
  playingEntry = s.playingEntry;
  playingRow = s.playingRow;
  rowTicksLeft = s.rowTicksLeft;
  amp = s.amp;
  ampSlide = s.ampSlide;
  freq = s.freq;
  freqFactor = s.freqFactor;
  cutoff = s.cutoff;
  cutoffFactor = s.cutoffFactor;
}

float Player::Next() {
  return voice->Next();
}

void Player::DumpIns(unsigned char index) {
  if (!song->ins) return;
  const Ins& instrument = song->ins[index];
  Log(LogStream::Error, "\n -- Ins %x --\n", index);
  Log(LogStream::Error, "Sps %d\n", instrument.sps);
  Log(LogStream::Error, "len %02x\n", instrument.len);
  if (!instrument.steps) return;
  // A step takes two bytes, of which the first is listed; the mask keeps only the step count from
  // len.
  for (int k = 0; k < (instrument.len & KELVOR_STEPS_MASK); ++k) {
    Log(LogStream::Error, "%02x- %d\n", k, instrument.steps[2 * k]);
  }
}

void Player::DumpPart(unsigned char index) {
  if (!song->parts) return;
  const Part& listed = song->parts[index];
  Log(LogStream::Error, "\n -- Part %x --\nstp ins note\n", index);
  if (!listed.rows) return;
  for (int k = 0; k < listed.len; ++k) {
    Log(LogStream::Error, "%02x - %02x %02x\n", k, listed.rows[3 * k + 1], listed.rows[3 * k]);
  }
}
