// What a song keeps so that it can seek exactly: checkpoints of its play
// state along its render from tick 0, and whether its own play is still on
// that render; and the song's own noise generator.
#ifndef KELVOR_PLAYTRACK_H
#define KELVOR_PLAYTRACK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvor.h"
#include "wave.h"

namespace kelvor {

// Play states in blocks, so that adding one never moves the others: a host
// renders through here on its audio thread, where a large copy would be
// heard.
class Checkpoints {
 public:
  static constexpr size_t kBlock = 64;  // states a block, about 60 KB

  size_t size() const { return size_; }
  PlayState& operator[](size_t k) { return (*blocks_[k / kBlock])[k % kBlock]; }
  // Room for one more at the end: a new block every kBlock states.
  PlayState& Append();
  // Keeps the first `count`; the blocks stay, to be filled again.
  void Truncate(size_t count) { size_ = count < size_ ? count : size_; }
  size_t Bytes() const { return blocks_.size() * sizeof(Block); }

 private:
  using Block = std::array<PlayState, kBlock>;
  std::vector<std::unique_ptr<Block>> blocks_;
  size_t size_ = 0;
};

struct PlayTrack {
  static constexpr int kScratchSamples = 4096;
  // Past this many checkpoints, every other one goes and the interval
  // doubles: under 4 MB, an hour of song time at 0.9 s apart.
  static constexpr size_t kMostCheckpoints = 4096;

  bool ownNoise = false;
  int32_t noise = kFreshNoise;  // the song's own generator value, used while ownNoise

  // states[k] is the play state at tick k × interval, before that tick's
  // first sample, of the render from tick 0 of the records whose
  // fingerprint is `records`; there is always one at tick 0.
  Checkpoints states;
  uint64_t records = 0;
  uint32_t interval = 1;  // ticks, about one second of song time

  // Whether the song's own play follows that render. A fill and a seek put
  // it there; it stays while each render begins where the one before ended
  // (the `left` fields), the records keep their fingerprint and nothing but
  // the song moves its generator.
  bool onTrack = false;
  uint32_t leftPos = 0;
  int32_t leftTickLeft = 0;
  // The generator value of that render here, as the song's last draw left
  // it. The generator itself is read only where the song draws, so that a
  // song without noise never looks at what other songs share.
  int32_t trackNoise = kFreshNoise;
  bool drawing = false;  // the render or seek going on has drawn: the generator is trackNoise's

  // Counts the seeks and restores that put the breakpoint cursor elsewhere,
  // so that a report can tell whether its Break moved the cursor.
  uint32_t cursorMoves = 0;

  float scratch[kScratchSamples];  // what a seek renders and nobody hears
};

// Why a host should not ask SeekExact(tick): it renders everything from its
// nearest checkpoint, a few seconds for each hour of song time, so a tick
// more than an hour past the last checkpoint would hold the caller for hours
// (2^32 ticks at 50 a second is 27 years of song). "" when it may.
std::string ExactSeekProblem(const Song& song, uint32_t tick);

// The generator that the song's renders use: its own, or the process-wide one.
inline int32_t* SongNoise(Song& song) {
  return song.track->ownNoise ? &song.track->noise : &noise_seed;
}

// After a fill: the checkpoints of the new records, from the fresh state.
void BeginTrack(Song& song);
// The song's play leaves the track (a seek, a restore, an edit).
void LeaveTrack(Song& song);

// The first draw of a render: whether another song moved the generator since
// the song's last draw.
inline void TakeGenerator(Song& song) {
  PlayTrack& track = *song.track;
  if (!track.onTrack || track.drawing) return;
  if (*SongNoise(song) != track.trackNoise) track.onTrack = false;
  track.drawing = true;
}
// The track's generator value now: the generator itself once the song has
// drawn in this render.
inline int32_t TrackNoise(Song& song) {
  const PlayTrack& track = *song.track;
  return track.drawing ? *SongNoise(song) : track.trackNoise;
}

// Before and after a render of the song's own play; `playsNoise` when a
// voice of the song is on the noise form now. Inline: a host that renders a
// sample a call pays for them on every sample.
inline void ResumeTrack(Song& song, bool playsNoise) {
  PlayTrack& track = *song.track;
  // Field by field: the render before stored each on its own, and a load of
  // both at once would wait for those stores to reach the cache.
  const uint32_t moved =
      (song.pos ^ track.leftPos) | static_cast<uint32_t>(song.tickLeft ^ track.leftTickLeft);
  if (moved != 0) track.onTrack = false;
  track.drawing = false;
  // A render that begins within a tick draws with the forms the voices have
  // before any tick begins.
  if (song.tickLeft > 0 && playsNoise) TakeGenerator(song);
}
inline void KeepTrack(Song& song) {
  PlayTrack& track = *song.track;
  track.leftPos = song.pos;
  track.leftTickLeft = song.tickLeft;
  track.trackNoise = TrackNoise(song);
  track.drawing = false;
}

// At a tick start within a render, before the tick begins: takes the
// checkpoint due there, if any. `checkRecords` when they may have changed
// since the last one (in a host's render, as opposed to a seek's).
void PassTickStart(Song& song, bool checkRecords);
// After a tick began: the first time in a render that a voice plays noise,
// whether another song moved the generator since the song's last draw.
void BeganTick(Song& song);

}  // namespace kelvor

#endif  // KELVOR_PLAYTRACK_H
