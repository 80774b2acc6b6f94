// Play states, exact seeks and the song's own noise generator: the Song
// members that save, restore and seek, and the checkpoints that a song's
// render from tick 0 leaves along the way.
#include "playtrack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "blockcache.h"
#include "fingerprint.h"
#include "insply.h"
#include "log.h"
#include "player.h"
#include "shown.h"
#include "song.h"

using namespace kelvor;

namespace {

constexpr uint32_t kSampleRate = KELVOR_SAMPLE_RATE;

uint32_t TickSamples(const Song& song) {
  return song.spspal ? song.spspal : 1;  // as BeginTick: a tick lasts a sample at least
}

// A little under a second of song time, in whole ticks (45 at 50 ticks a
// second): a seek renders at most that from its checkpoint, less than the
// second that its cost is held to.
uint32_t CheckpointInterval(const Song& song) {
  const uint32_t ticks = kSampleRate * 9 / 10 / TickSamples(song);
  return ticks ? ticks : 1;
}

// Puts the whole state back, and drops what the block renderer kept from
// the state before: its lanes were built from other voices, its noise draws
// from another generator value.
void ApplyState(Song& song, const PlayState& state) {
  song.pos = state.pos;
  song.tickLeft = state.tickLeft;
  song.nextBreakPoint = state.nextBreakPoint;
  *SongNoise(song) = state.noise;
  for (int c = 0; c < state.channels; ++c) {
    if (song.players[c]) song.players[c]->Restore(state.players[c]);
  }
  song.blockCache->Forget();
  ++song.track->cursorMoves;
}

// The state with `noise` as the generator value.
void Capture(const Song& song, int32_t noise, PlayState& state) {
  std::memset(&state, 0, sizeof state);  // padding and unused players too, so states compare whole
  state.pos = song.pos;
  state.tickLeft = song.tickLeft;
  state.nextBreakPoint = song.nextBreakPoint;
  state.noise = noise;
  const int channels = PlayedChannels(song);
  state.channels = static_cast<uint8_t>(channels);
  for (int c = 0; c < channels; ++c) {
    if (song.players[c]) song.players[c]->Save(state.players[c]);
  }
}

// The state a fresh process has when it has filled the song: new players,
// tick 0, the generator's first value. Becomes the track's only checkpoint.
void RestartTrack(Song& song, uint64_t records) {
  PlayTrack& track = *song.track;
  song.pos = 0;
  song.tickLeft = 0;
  song.nextBreakPoint = 0;
  for (int c = 0; c < PlayedChannels(song); ++c) song.players[c]->Reset();
  *SongNoise(song) = kFreshNoise;
  song.blockCache->Forget();
  track.records = records;
  track.interval = CheckpointInterval(song);
  track.states.Truncate(0);
  Capture(song, kFreshNoise, track.states.Append());
}

void CaptureTrackState(Song& song, PlayState& state) {
  Capture(song, TrackNoise(song), state);
}

// Every other checkpoint, twice as far apart.
void Thin(PlayTrack& track) {
  const size_t kept = (track.states.size() + 1) / 2;
  for (size_t k = 1; k < kept; ++k) track.states[k] = track.states[2 * k];
  track.states.Truncate(kept);
  track.interval *= 2;
}

int AtLeastOne(int count) {
  return count > 0 ? count : 1;
}

// Why a player's state does not fit channel c of the song, or "".
std::string PlayerMisfit(const Song& song, int c, const PlayerState& p) {
  const std::string channel = ShownChannel(c) + ": ";
  const int entries = AtLeastOne(song.channels[c].len);
  for (const int entry : {p.orderIndex, p.playingEntry}) {
    if (entry >= entries)
      return channel + "order entry " + ShownIndex(entry) + " is past its order list";
  }
  if (p.part < -1 || p.part >= song.partCount) {
    return channel + "part " + ShownIndex(p.part) + " is past the part count";
  }
  const int rows = p.part < 0 ? 1 : AtLeastOne(song.parts[p.part].len);
  if (p.rowIndex >= rows) return channel + "row " + ShownIndex(p.rowIndex) + " is past its part";
  const VoiceState& v = p.voice;
  if (v.ins != 0 && (v.ins >= song.insCount || !song.ins[v.ins].steps)) {
    return channel + "instrument " + ShownIndex(v.ins) + " is past the instrument count";
  }
  const int steps = v.ins == 0 ? 1 : kInsSteps;  // the placeholder holds one step
  if (v.stepPos >= steps || v.step >= steps || v.step < -1) {
    return channel + "step " + ShownIndex(v.stepPos) + " is past its step table";
  }
  // Before its first tick a voice has read no step, and the tick reads one.
  if (v.step < 0 && v.stepTicks > 0) return channel + "the voice has read no step yet";
  if (v.adsrPos < 0 || v.fadsrPos < 0 || v.adsrPos > kEnvelopePoints ||
      v.fadsrPos > kEnvelopePoints) {
    return channel + "an envelope point is past its envelope";
  }
  return "";
}

std::string Misfit(const Song& song, const PlayState& state) {
  const int channels = PlayedChannels(song);
  if (state.channels != channels) {
    return "it has " + std::to_string(state.channels) + " channels, the song " +
           std::to_string(channels);
  }
  for (int c = 0; c < channels; ++c) {
    if (!song.players[c]) return ShownChannel(c) + " has no player";
    const std::string why = PlayerMisfit(song, c, state.players[c]);
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace

namespace kelvor {

PlayState& Checkpoints::Append() {
  if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<Block>());
  return (*this)[size_++];
}

std::string ExactSeekProblem(const Song& song, uint32_t tick) {
  constexpr uint64_t kSamplesPerHour = uint64_t{kSampleRate} * 3600;
  const PlayTrack& track = *song.track;
  uint64_t from = 0;  // edited records start again from tick 0
  if (track.states.size() > 0 && RecordsFingerprint(song) == track.records) {
    const uint64_t last = track.states.size() - 1;
    from = std::min<uint64_t>(tick / track.interval, last) * track.interval;
  }
  const uint64_t samples = (tick - from) * TickSamples(song);
  if (samples <= kSamplesPerHour) return "";
  char hours[32];
  std::snprintf(hours, sizeof hours, "%.1f", static_cast<double>(samples) / kSamplesPerHour);
  return "tick " + std::to_string(tick) + " lies " + hours +
         " hours of song past the song's checkpoints; an exact seek goes at most an hour past "
         "them (play or seek there in steps)";
}

void BeginTrack(Song& song) {
  PlayTrack& track = *song.track;
  track.noise = kFreshNoise;
  track.records = RecordsFingerprint(song);
  track.interval = CheckpointInterval(song);
  track.states.Truncate(0);
  Capture(song, kFreshNoise, track.states.Append());
  // If other songs have moved a shared generator, the first draw sees it.
  track.onTrack = true;
  track.leftPos = 0;
  track.leftTickLeft = 0;
  track.trackNoise = kFreshNoise;
  track.drawing = false;
}

void LeaveTrack(Song& song) {
  song.track->onTrack = false;
}

void BeganTick(Song& song) {
  const PlayTrack& track = *song.track;
  if (track.onTrack && !track.drawing && VoicesPlayNoise(song)) TakeGenerator(song);
}

void PassTickStart(Song& song, bool checkRecords) {
  PlayTrack& track = *song.track;
  if (!track.onTrack || song.tickLeft != 0) return;
  if (song.pos != track.states.size() * static_cast<uint64_t>(track.interval)) return;
  if (checkRecords && RecordsFingerprint(song) != track.records) {
    // Edited since the last checkpoint: the play is no longer the render of
    // any records, and the checkpoints are not those of the new ones.
    track.onTrack = false;
    track.states.Truncate(0);
    return;
  }
  if (track.states.size() == PlayTrack::kMostCheckpoints) {
    Thin(track);
    if (song.pos % track.interval != 0) return;
  }
  CaptureTrackState(song, track.states.Append());
}

}  // namespace kelvor

// ---------------------------------------------------------------------------
// The Song members

void Song::SaveState(PlayState& state) const {
  Capture(*this, track->ownNoise ? track->noise : noise_seed, state);
}

int Song::RestoreState(const PlayState& state) {
  const std::string why = Misfit(*this, state);
  if (!why.empty()) {
    LogFailure("play state does not fit the song: %s\n", why.c_str());
    return -1;
  }
  ApplyState(*this, state);
  LeaveTrack(*this);
  return 0;
}

void Song::SeekExact(unsigned long tick) {
  PlayTrack& t = *track;
  NoiseScope noise(SongNoise(*this));
  const uint32_t target = static_cast<uint32_t>(tick);
  const uint64_t records = RecordsFingerprint(*this);
  if (records != t.records || t.states.size() == 0) RestartTrack(*this, records);
  const size_t nearest = target / t.interval;
  ApplyState(*this, t.states[nearest < t.states.size() ? nearest : t.states.size() - 1]);
  t.onTrack = true;
  t.drawing = true;  // the seek has set the generator: it is the track's
  // Whole ticks a call where they fit the scratch buffer: a call that ends
  // within a tick splits that tick's block in two.
  const unsigned long samples = TickSamples(*this);
  const unsigned long chunk = samples <= PlayTrack::kScratchSamples
                                  ? PlayTrack::kScratchSamples / samples * samples
                                  : PlayTrack::kScratchSamples;
  for (uint64_t left = static_cast<uint64_t>(target - pos) * samples; left > 0;) {
    const unsigned long block = left < chunk ? static_cast<unsigned long>(left) : chunk;
    RenderSamples(*this, t.scratch, block, nullptr, false);
    left -= block;
  }
  nextBreakPoint = FindBreakPoint(*this, target);
  // The render stopped before tick `target`: shown, like a seek, is the row it plays.
  for (int c = 0; c < PlayedChannels(*this); ++c) {
    if (players[c]) players[c]->ShowRowDue();
  }
  KeepTrack(*this);
}

void Song::SetOwnNoise(bool on) {
  if (on && !track->ownNoise) track->noise = kFreshNoise;
  track->ownNoise = on;
}

bool Song::OwnNoise() const {
  return track->ownNoise;
}
