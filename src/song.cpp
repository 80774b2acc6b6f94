// The song: records, note tables, the default song, editing, breakpoints,
// rendering and seeking. Its file is in songfile.cpp.
#include "song.h"

#include <cstdlib>
#include <cstring>

#include "block.h"
#include "blockcache.h"
#include "forms.h"
#include "kelvor.h"
#include "log.h"
#include "player.h"
#include "playtrack.h"

using namespace kelvor;

namespace {

// One semitone: the double nearest 1.0594630943593 (a little above 2^(1/12)).
constexpr double kSemitone = 1.0594630943593;

// Fills 22 octaves of 12 notes. Each octave restarts from the exactly doubled
// base, so entry 12j + k is entry k times 2^j; within an octave each note is
// the previous float times kSemitone, rounded to float.
void FillNoteTable(float* table, float base) {
  for (int octave = 0; octave < 22; ++octave) {
    float running = static_cast<float>(static_cast<double>(base) * (1 << octave));
    for (int k = 0; k < 12; ++k) {
      table[12 * octave + k] = running;
      running = static_cast<float>(static_cast<double>(running) * kSemitone);
    }
  }
}

}  // namespace

uint8_t* ZeroBytes(int count) {
  return static_cast<uint8_t*>(CALLOC(count, 1));
}

void ReplaceName(char*& field, const char* name, const char* fallback) {
  const char* source = name ? name : fallback;
  const size_t size = std::strlen(source) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (!copy) return;  // out of memory: the old name stays
  std::memcpy(copy, source, size);
  std::free(field);
  field = copy;
}

void* CALLOC(int count, int size) {
  if (count < 0 || size < 0) return nullptr;
  return std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

void Channel::SetName(const char* text) {
  ReplaceName(name, text, kChannelDefaultName);
}
void Part::SetName(const char* text) {
  ReplaceName(name, text, kPartDefaultName);
}
void Ins::SetName(const char* text) {
  ReplaceName(name, text, kInsDefaultName);
}

// ---------------------------------------------------------------------------
// Life cycle

Song::Song(const char* path)
    : name(nullptr),
      noteFreq(static_cast<float*>(CALLOC(kNoteCount, sizeof(float)))),
      noteRatio(static_cast<float*>(CALLOC(kNoteCount, sizeof(float)))),
      spspal(0),
      channelCount(0),
      partCount(0),
      insCount(0),
      breakPointCount(0),
      channels(nullptr),
      parts(nullptr),
      ins(nullptr),
      breakPoints(nullptr),
      nextBreakPoint(0),
      status(0),
      pos(0),
      tickLeft(0),
      players(nullptr),
      blockCache(NewBlockCache()),
      track(new PlayTrack) {
  FillNoteTable(noteFreq, 1.0219749f);
  FillNoteTable(noteRatio, 0.9438743f);
  if (path) Load(path);
}

Song::~Song() {
  std::free(noteFreq);
  std::free(noteRatio);
  FreeSong();
  std::free(name);
  DeleteBlockCache(blockCache);
  delete track;
}

namespace {

// Each releases every slot of its table, also those past the count: RemoveChannel
// and RemovePart leave whole records behind them, and they are still ours.
void FreeChannels(Song& song) {
  if (song.channels) {
    for (int c = 0; c < kChannelSlots; ++c) {
      if (song.players) delete song.players[c];
      std::free(song.channels[c].name);
      std::free(song.channels[c].order);
    }
  }
  std::free(song.channels);
  std::free(song.players);
  song.channels = nullptr;
  song.players = nullptr;
  song.channelCount = 0;
}

void FreeParts(Song& song) {
  if (song.parts) {
    for (int p = 0; p < kPartSlots; ++p) {
      std::free(song.parts[p].name);
      std::free(song.parts[p].rows);
    }
  }
  std::free(song.parts);
  song.parts = nullptr;
  song.partCount = 0;
}

void FreeInstruments(Song& song) {
  if (song.ins) {
    for (int i = 0; i < kInsSlots; ++i) {
      std::free(song.ins[i].name);
      std::free(song.ins[i].fadsr);
      std::free(song.ins[i].adsr);
      std::free(song.ins[i].steps);
    }
  }
  std::free(song.ins);
  song.ins = nullptr;
  song.insCount = 0;
}

}  // namespace

void Song::FreeSong() {
  LeaveTrack(*this);
  FreeChannels(*this);
  FreeParts(*this);
  FreeInstruments(*this);
  std::free(breakPoints);
  breakPoints = nullptr;
  breakPointCount = 0;
}

bool FindUnknownInstrument(const Song& song, int& part, int& row) {
  for (int p = 0; p < song.partCount; ++p) {
    const Part& record = song.parts[p];
    if (!record.rows) continue;
    for (int r = 0; r < record.len; ++r) {
      if (record.rows[3 * r + 1] >= song.insCount) {
        part = p;
        row = r;
        return true;
      }
    }
  }
  return false;
}

int Song::InitCheck() {
  int p = 0, r = 0;
  if (FindUnknownInstrument(*this, p, r)) {
    LogFailure("ERROR-Ins-# too big: part #%d - row #%d\n", p, r);
    return -1;
  }
  return status;
}

int Song::ChannelCount() {
  return channelCount;
}
int Song::PartCount() {
  return partCount;
}
int Song::InsCount() {
  return insCount;
}
int Song::BreakPointCount() {
  return breakPointCount;
}

Channel* Song::GetChannel(unsigned char i) {
  return i < channelCount ? &channels[i] : nullptr;
}
Part* Song::GetPart(unsigned char i) {
  return i < partCount ? &parts[i] : nullptr;
}
Ins* Song::GetIns(unsigned char i) {
  return i < insCount ? &ins[i] : nullptr;
}

unsigned long Song::GetPos() {
  return pos;
}

unsigned long long Song::ChannelPassTicks(unsigned char c) const {
  if (c >= channelCount || !channels) return 0;
  const Channel& channel = channels[c];
  const int entries = channel.len ? channel.len : 1;
  unsigned long long ticks = 0;
  for (int e = 0; e < entries; ++e) {
    const Part& part = OrderPart(this, channel.order[2 * e]);
    ticks += static_cast<unsigned long long>(part.sps) * part.len;
  }
  return ticks;
}

unsigned long long Song::PassTicks() const {
  unsigned long long longest = 0;
  for (int c = 0; c < channelCount; ++c) {
    const unsigned long long ticks = ChannelPassTicks(static_cast<unsigned char>(c));
    if (ticks > longest) longest = ticks;
  }
  return longest;
}

bool Song::GetPlayPosition(unsigned char c, PlayPosition& where) const {
  if (c >= PlayedChannels(*this) || !players[c]) return false;
  where = {players[c]->playingEntry, players[c]->playingRow};
  return true;
}

void Song::Break(unsigned long command) {
  Log(LogStream::Error, "Song::Break(%lx)\n", command);
}

// ---------------------------------------------------------------------------
// Filling

void AllocTables(Song& song) {
  song.channels = static_cast<Channel*>(CALLOC(kChannelSlots, sizeof(Channel)));
  song.parts = static_cast<Part*>(CALLOC(kPartSlots, sizeof(Part)));
  song.ins = static_cast<Ins*>(CALLOC(kInsSlots, sizeof(Ins)));
  song.players = static_cast<Player**>(CALLOC(kChannelSlots, sizeof(Player*)));
  song.breakPoints = static_cast<BreakPoint*>(CALLOC(kBreakPointSlots, sizeof(BreakPoint)));
}

void SetUpPlaceholder(Ins& dummy) {
  dummy.SetName("dummy");
  dummy.steps = ZeroBytes(2);
  dummy.adsr = ZeroBytes(2);
  dummy.fadsr = ZeroBytes(2);
  dummy.adsrLen = 1;
  dummy.fadsrLen = 1;
  dummy.sps = 30;
  dummy.len = 1;
}

void CreatePlayers(Song& song) {
  for (int c = 0; c < song.channelCount; ++c) {
    song.players[c] = new Player(&song, static_cast<uint8_t>(c));
  }
}

namespace {

// The default song's instrument: a two-step arpeggio (relative notes 1 and
// 13: unison and an octave up) on a pulse wave, both envelopes one point.
void SetUpDefaultLead(Ins& lead) {
  lead.fadsr = ZeroBytes(2 * kEnvelopePoints);
  lead.fadsr[0] = 1;  // {time 1, level 250}
  lead.fadsr[1] = 250;
  lead.fadsrLen = 1;
  lead.adsr = ZeroBytes(2 * kEnvelopePoints);
  lead.adsr[0] = 1;
  lead.adsr[1] = 250;
  lead.adsrLen = 1;
  lead.steps = ZeroBytes(2 * kInsSteps);
  constexpr uint8_t kRelativePulse = kStepRelative | kFormPulse;
  const uint8_t arpeggio[4] = {1, kRelativePulse, 13, kRelativePulse};
  std::memcpy(lead.steps, arpeggio, sizeof arpeggio);
  lead.res = 30;
  lead.vibs = 40;
  lead.vibd = 3;
  lead.pwms = 10;
  lead.pwmd = 40;
  lead.sps = 3;
  lead.len = 2 | KELVOR_STEPS_LOOP;  // two steps, looping
  lead.SetName("AutoInstrument");
}

// Eight rows of 6 ticks: one note (100) of instrument 1 on the first.
void SetUpDefaultPart(Part& part) {
  part.rows = ZeroBytes(3 * kPartRows);
  part.rows[0] = 100;  // note
  part.rows[1] = 1;    // ins
  part.sps = 6;
  part.len = 8;
  part.SetName("AutoPart");
}

// One order entry: part 0, not transposed.
void SetUpDefaultChannel(Channel& channel) {
  channel.len = 1;
  channel.order = ZeroBytes(2 * kOrderEntries);
  channel.SetName("AutoChannel");
}

}  // namespace

// One channel looping one part of eight rows: a single note on a two-step
// arpeggio (unison, octave) with a pulse wave.
void Song::AllocDefSong() {
  FreeSong();  // the default song replaces whatever the song held
  AllocTables(*this);
  insCount = 2;
  SetUpPlaceholder(ins[0]);
  SetUpDefaultLead(ins[1]);
  partCount = 1;
  SetUpDefaultPart(parts[0]);
  channelCount = 1;
  SetUpDefaultChannel(channels[0]);
  CreatePlayers(*this);

  nextBreakPoint = 0;
  breakPointCount = 0;
  pos = 0;
  tickLeft = 0;
  spspal = 882;
  ReplaceName(name, "AutoSong", nullptr);
  BeginTrack(*this);
}

// ---------------------------------------------------------------------------
// Editing. Slots are never moved; a New operation fills the slot at the count,
// first releasing what an earlier Remove left there.

int Song::NewChannel() {
  if (!channels || !players || channelCount >= kChannelSlots) return 0;
  const uint8_t n = channelCount;
  Channel& channel = channels[n];
  std::free(channel.order);
  channel.order = ZeroBytes(2 * kOrderEntries);  // len keeps the slot's value
  channel.SetName(nullptr);
  delete players[n];
  players[n] = new Player(this, n);
  channelCount = n + 1;
  LeaveTrack(*this);
  return n;
}

// Keeps channel 0 only; the others stay in their slots for the next NewChannel.
int Song::RemoveChannel(unsigned char /*index*/) {
  if (channelCount > 1) channelCount = 1;
  LeaveTrack(*this);
  return -1;
}

int Song::NewPart(Part* tmpl) {
  if (!parts || partCount == kPartSlots - 1) return -1;  // the 8-bit count is full
  const uint8_t n = partCount;
  Part& part = parts[n];
  uint8_t* rows = ZeroBytes(3 * kPartRows);
  uint8_t sps = 1;
  uint8_t len = 1;
  if (tmpl) {
    sps = tmpl->sps;
    len = tmpl->len;
    if (tmpl->rows) std::memcpy(rows, tmpl->rows, 3 * static_cast<size_t>(len));
  }
  std::free(part.rows);  // after the copy: the template may be this very slot
  part.rows = rows;
  part.sps = sps;
  part.len = len;
  part.SetName(nullptr);
  partCount = n + 1;
  LeaveTrack(*this);
  return n;
}

// Keeps part 0 only; order entries naming the others then play nothing.
int Song::RemovePart(unsigned char /*index*/) {
  if (partCount > 1) partCount = 1;
  LeaveTrack(*this);
  return -1;
}

int Song::NewIns(Ins* tmpl) {
  if (!ins || insCount == kInsSlots - 1) return -1;  // the 8-bit count is full
  // A file whose instrument count is 255 loads as insCount 0, the placeholder
  // outside the count. It stays in slot 0, where every voice reads its step
  // table until its first trigger; the new instrument takes slot 1.
  if (insCount == 0) insCount = 1;
  LeaveTrack(*this);
  const uint8_t n = insCount;
  Ins& slot = ins[n];
  // A slot that a removed instrument left keeps its step table, since a voice
  // may still read it: the table is cleared and used again, never released.
  if (slot.steps) {
    std::memset(slot.steps, 0, 2 * kInsSteps);
  } else {
    slot.steps = ZeroBytes(2 * kInsSteps);
  }
  if (tmpl) {
    slot.sps = tmpl->sps;
    slot.len = tmpl->len;
    if (tmpl->steps) {
      std::memcpy(slot.steps, tmpl->steps, 2 * static_cast<size_t>(tmpl->len & KELVOR_STEPS_MASK));
    }
  }
  slot.SetName(nullptr);
  insCount = n + 1;
  return n;
}

// ---------------------------------------------------------------------------
// Breakpoints: a table sorted by unsigned position, unique by position.

int FindBreakPoint(const Song& song, uint32_t at) {
  int i = 0;
  while (i < song.breakPointCount && song.breakPoints[i].pos < at) ++i;
  return i;
}

namespace {

bool HasBreakPointAt(const Song& song, int index, uint32_t at) {
  return index < song.breakPointCount && song.breakPoints[index].pos == at;
}

}  // namespace

int BreakPointAt(const Song& song, uint32_t at) {
  const int i = FindBreakPoint(song, at);
  return HasBreakPointAt(song, i, at) ? i : -1;
}

void Song::NewBreakPoint(unsigned long at, unsigned long command) {
  if (!breakPoints) return;
  Log(LogStream::Output, "NewBP\n");
  const uint32_t where = static_cast<uint32_t>(at);
  const int i = FindBreakPoint(*this, where);
  if (HasBreakPointAt(*this, i, where)) {
    Log(LogStream::Output, "case 0\n");
    breakPoints[i].command = static_cast<uint32_t>(command);
    return;
  }
  if (breakPointCount == kBreakPointSlots - 1) return;  // the 8-bit count is full
  if (i == breakPointCount) Log(LogStream::Output, "case 1\n");
  std::memmove(&breakPoints[i + 1], &breakPoints[i],
               static_cast<size_t>(breakPointCount - i) * sizeof(BreakPoint));
  breakPoints[i] = {where, static_cast<uint32_t>(command)};
  ++breakPointCount;
}

void Song::RemoveBreakPoint(unsigned long at) {
  if (!breakPoints) return;
  const uint32_t where = static_cast<uint32_t>(at);
  const int i = BreakPointAt(*this, where);
  if (i < 0) return;
  --breakPointCount;
  std::memmove(&breakPoints[i], &breakPoints[i + 1],
               static_cast<size_t>(breakPointCount - i) * sizeof(BreakPoint));
}

unsigned long Song::GetBreakPoint(unsigned long at) {
  if (!breakPoints) return 0;
  const uint32_t where = static_cast<uint32_t>(at);
  const int i = BreakPointAt(*this, where);
  return i < 0 ? 0 : breakPoints[i].command;
}

int Song::GetBreakPointIndex(unsigned long at) {
  if (!breakPoints) return 0;
  const uint32_t where = static_cast<uint32_t>(at);
  const int i = BreakPointAt(*this, where);
  return i < 0 ? 0 : i;
}

// The table has 256 slots, so every 8-bit index lies inside it.
unsigned long Song::GetBreakPointByIndex(unsigned char index) {
  return breakPoints ? breakPoints[index].command : 0;
}

void Song::SetBreakPointByIndex(unsigned char index, unsigned long command) {
  if (breakPoints) breakPoints[index].command = static_cast<uint32_t>(command);
}

// ---------------------------------------------------------------------------
// Rendering and seeking

int PlayedChannels(const Song& song) {
  if (!song.players) return 0;
  return song.channelCount < kChannelSlots ? song.channelCount : kChannelSlots;
}

namespace {

void BeginTick(Song& song) {
  ++song.pos;
  song.tickLeft = song.spspal ? song.spspal : 1;  // a tick of 0 samples would never end
  for (int c = 0; c < PlayedChannels(song); ++c) song.players[c]->PAL();
}

// At most one breakpoint per call: the next one whose tick has begun.
void ReportBreakPoint(Song& song) {
  const int next = song.nextBreakPoint;
  if (next < 0 || next >= song.breakPointCount) return;
  if (song.breakPoints[next].pos >= song.pos) return;
  const uint32_t moves = song.track->cursorMoves;
  song.Break(song.breakPoints[next].command);
  // A Break that sought exactly or restored a state has put the cursor where
  // it belongs.
  if (song.track->cursorMoves == moves) ++song.nextBreakPoint;
}

// Ticks that order entry `entry` of `channel` lasts.
uint32_t EntryTicks(const Song& song, const Channel& channel, int entry) {
  const Part& part = OrderPart(&song, channel.order[2 * entry]);
  return static_cast<uint32_t>(part.sps) * part.len;
}

}  // namespace

// Every step of every table, in use or not: a voice goes on reading a step
// past a table that was shortened under it, and a host may lengthen a table.
// The placeholder instrument 0 holds one step, every other table kInsSteps.
bool StepsSelectNoise(const Song& song) {
  if (!song.ins) return false;
  for (int i = 0; i < kInsSlots; ++i) {
    const uint8_t* steps = song.ins[i].steps;
    if (!steps) continue;
    for (int s = 0; s < (i == 0 ? 1 : kInsSteps); ++s) {
      if (DrawsNoise(steps[2 * s + 1] & kStepForm)) return true;
    }
  }
  return false;
}

bool VoicesPlayNoise(const Song& song) {
  for (int c = 0; c < PlayedChannels(song); ++c) {
    if (DrawsNoise(song.players[c]->voice->osc->form)) return true;
  }
  return false;
}

void Song::Play(float* buffer, unsigned long count) {
  Play(buffer, count, nullptr);
}

namespace {

// Below this many samples between two tick starts, rendering them one by one
// costs less than a block, which reads its voices (or lanes, checks them) and
// stores them back once a call: measured against the reference path, a block
// of two samples cost 1.07 to 1.2 times with one channel or four, one of
// three 0.9 to 1.05 times, and of four 0.72 to 0.81 times.
constexpr unsigned long kFewestBlockSamples = 3;

// Sample `i` of every channel through Player::Next, mixed: the reference.
inline void MixSample(Song& song, int channels, float* buffer, unsigned long i,
                      float* const* channelBuffers) {
  double sum = 0.0;
  for (int c = 0; c < channels; ++c) {
    const float value = song.players[c]->Next();
    sum += value;
    if (channelBuffers && channelBuffers[c]) channelBuffers[c][i] = value;
  }
  buffer[i] = channels ? static_cast<float>(sum / channels) : 0.0f;  // no channels: silence
}

// Between two tick starts the block renderer takes every channel at once;
// its samples are those of PlayReference to the bit. Inline in Play: a call
// of a worklet's quantum pays for every call it makes.
inline void RenderTicks(Song& song, float* buffer, unsigned long count,
                        float* const* channelBuffers, bool hostRender) {
  const int channels = PlayedChannels(song);
  for (unsigned long done = 0; done < count;) {
    if (song.tickLeft <= 0) {
      PassTickStart(song, hostRender);
      BeginTick(song);
      BeganTick(song);
    }
    const unsigned long tick = static_cast<unsigned long>(song.tickLeft);
    const unsigned long block = tick < count - done ? tick : count - done;
    if (block < kFewestBlockSamples) {
      for (unsigned long i = done; i < done + block; ++i)
        MixSample(song, channels, buffer, i, channelBuffers);
    } else {
      RenderBlock(song.players, channels, *song.blockCache, buffer + done, block, channelBuffers,
                  done);
    }
    song.tickLeft -= static_cast<int32_t>(block);
    done += block;
  }
}

}  // namespace

void RenderSamples(Song& song, float* buffer, unsigned long count, float* const* channelBuffers,
                   bool hostRender) {
  RenderTicks(song, buffer, count, channelBuffers, hostRender);
}

namespace {

// A call of `count` samples from here begins no tick: the voices keep their
// forms throughout.
bool WithinTick(const Song& song, unsigned long count) {
  return song.tickLeft > 0 && count <= static_cast<unsigned long>(song.tickLeft);
}

// Runs `render` with the song's generator as the thread's. Only a song with
// its own sets it: outside a render every thread's generator is the
// process-wide one (each scope puts back the one before it, and no host code
// runs inside one), and a scope costs a small call what it renders.
template <class Render>
void WithSongNoise(Song& song, const Render& render) {
  int32_t* const generator = SongNoise(song);
  if (generator != &noise_seed) {
    NoiseScope noise(generator);
    render();
  } else {
    render();
  }
}

// Fewer samples than a block is worth, within one tick: one by one, as the
// reference renders them. At a sample a call, what goes around them is what
// the call costs, so the generator is set only when a voice draws.
void PlayFew(Song& song, int channels, float* buffer, unsigned long count,
             float* const* channelBuffers) {
  const bool playsNoise = VoicesPlayNoise(song);
  ResumeTrack(song, playsNoise);
  const auto mix = [&] {
    for (unsigned long i = 0; i < count; ++i) MixSample(song, channels, buffer, i, channelBuffers);
  };
  if (playsNoise) {
    WithSongNoise(song, mix);
  } else {
    mix();
  }
  song.tickLeft -= static_cast<int32_t>(count);
  KeepTrack(song);
}

}  // namespace

// The song's own generator, if it has one, is the thread's while it renders
// (not while Break runs: that may render other songs).
void Song::Play(float* buffer, unsigned long count, float* const* channelBuffers) {
  if (WithinTick(*this, count) && count < kFewestBlockSamples) {
    PlayFew(*this, PlayedChannels(*this), buffer, count, channelBuffers);
  } else {
    WithSongNoise(*this, [&] {
      ResumeTrack(*this, tickLeft > 0 && VoicesPlayNoise(*this));
      RenderTicks(*this, buffer, count, channelBuffers, true);
      KeepTrack(*this);
    });
  }
  ReportBreakPoint(*this);
}

void PlayReference(Song& song, float* buffer, unsigned long count, float* const* channelBuffers) {
  const int channels = PlayedChannels(song);
  {
    NoiseScope noise(SongNoise(song));
    for (unsigned long i = 0; i < count; ++i) {
      if (song.tickLeft <= 0) BeginTick(song);
      --song.tickLeft;
      MixSample(song, channels, buffer, i, channelBuffers);
    }
  }
  ReportBreakPoint(song);
}

void Song::SetPos(unsigned long target) {
  LeaveTrack(*this);
  pos = static_cast<uint32_t>(target);
  for (int c = 0; c < PlayedChannels(*this); ++c) {
    const Channel& channel = channels[c];
    const int entries = channel.len ? channel.len : 1;
    const uint64_t loop = ChannelPassTicks(static_cast<unsigned char>(c));
    if (loop == 0) {  // nothing in the list lasts a tick: start from the top
      players[c]->JumpPos(0, 0, 0);
      continue;
    }
    uint64_t left = pos % loop;  // the same place as walking every loop
    int entry = 0;
    while (left >= EntryTicks(*this, channel, entry)) {
      left -= EntryTicks(*this, channel, entry);
      entry = (entry + 1) % entries;
    }
    const uint32_t sps = OrderPart(this, channel.order[2 * entry]).sps;
    players[c]->JumpPos(static_cast<uint8_t>(entry), static_cast<uint8_t>(left / sps),
                        static_cast<uint8_t>(left % sps));
  }
}
