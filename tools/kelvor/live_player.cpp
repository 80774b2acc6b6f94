/*
 * Runs a playback thread that, block by block, waits while paused, applies a pending seek, renders
 * and writes to the device. Other threads leave requests for it: pause, seek and quit under the
 * mutex, mutes and gain in atomics. RenderBlock stamps a snapshot of each block with its output
 * position, and Heard looks one up by the position the device has reached. Audio is resampled
 * before the levels are applied, so the fade counts frames at the output's rate.
 */
#include "live_player.h"

#include <algorithm>

#include "stereo.h"
#include "tool.h"

namespace tool {

namespace {

constexpr unsigned long long kLastTick = 0xFFFFFFFF;  // the song's tick clock is 32 bits

// Samples of the song's clock from tick 0 to where it stands.
unsigned long long SongSample(Song& song) {
  const unsigned long long begun = static_cast<unsigned long long>(song.GetPos()) * song.spspal;
  // At tick 3 with 882 samples a tick and 100 left, this gives 2646 - 100 = 2546. The min keeps
  // the unsigned subtraction from wrapping near tick 0.
  return begun - std::min<unsigned long long>(begun, std::max(song.tickLeft, 0));
}

}  // namespace

LivePlayer::LivePlayer(Song& song, AudioOutput& output, int rate, unsigned long long total,
                       const OutputShape& shape)
    : song(song),
      output(output),
      total(total),
      outputChannels(shape.Stereo() ? 2 : 1),
      pans(shape.SlotPans()),
      levels(shape.gainDb, static_cast<unsigned long long>(shape.fadeSeconds * rate + 0.5),
             total == kEndless ? Levels::kNoEnd : FramesAtRate(total, rate)),
      gainDb(shape.gainDb) {
  if (rate != static_cast<int>(kSampleRate)) {
    resampler = std::make_unique<Resampler>(rate, outputChannels);
  }
  const unsigned long block = BlockSamples(song);
  mix.resize(block);
  remix.resize(block);
  if (shape.Stereo()) stereo.resize(2 * block), silence.resize(block);
  channel.assign(static_cast<size_t>(song.ChannelCount()), std::vector<float>(block));
  // These pointers go into each channel's own buffer, so the buffers must not be resized
  // afterwards.
  for (std::vector<float>& samples : channel) channelPointers.push_back(samples.data());
  // Started last, because Run uses the buffers and pointers set up above at once.
  thread = std::thread(&LivePlayer::Run, this);
}

LivePlayer::~LivePlayer() {
  // Quit wakes a paused thread, without which join would wait forever.
  Quit();
  thread.join();
}

void LivePlayer::TogglePause() {
  std::lock_guard<std::mutex> hold(lock);
  paused = !paused;
  wake.notify_all();
}

void LivePlayer::SeekBy(long long ticks) {
  std::lock_guard<std::mutex> hold(lock);
  // The first request since the last seek starts a new sum, so two calls of 10 make 20. After
  // SeekTo(100), SeekBy(-150) lands on 0, while a relative sum may stay negative until ApplySeek.
  if (!seekPending) seekRelative = true, seekTicks = 0;
  seekTicks += ticks;  // on top of a seek not yet made
  if (!seekRelative) seekTicks = std::max(seekTicks, 0LL);
  seekPending = true;
}

void LivePlayer::SeekTo(unsigned long tick) {
  std::lock_guard<std::mutex> hold(lock);
  seekPending = true;
  seekRelative = false;
  seekTicks = static_cast<long long>(tick);
}

void LivePlayer::ToggleMute(int c) {
  muted ^= 1u << c;
}

void LivePlayer::ToggleSolo(int c) {
  // With four channels and c = 1 this is 1111 without bit 1, or 1101 in binary. If that is already
  // the mask, solo is on and everything is unmuted.
  const MuteMask others = ((1u << channel.size()) - 1) & ~(1u << c);
  muted = muted == others ? 0 : others;
}

void LivePlayer::SetGainDb(double db) {
  gainDb = std::clamp(db, kLeastGainDb, kMostGainDb);
}

void LivePlayer::Quit() {
  std::lock_guard<std::mutex> hold(lock);
  quit = true;
  wake.notify_all();
}

bool LivePlayer::Paused() const {
  std::lock_guard<std::mutex> hold(lock);
  return paused;
}

std::string LivePlayer::Failed() const {
  std::lock_guard<std::mutex> hold(lock);
  return failure;
}

bool LivePlayer::Heard(Snapshot& snapshot) const {
  return positions.At(heard, snapshot);
}

bool LivePlayer::Quitting() const {
  std::lock_guard<std::mutex> hold(lock);
  return quit;
}

void LivePlayer::Run() {
  try {
    output.Start();  // after the song before, which left it stopped
    const unsigned long block = static_cast<unsigned long>(mix.size());
    unsigned long long rendered = 0;
    while (WaitWhilePaused() && rendered < total) {
      ApplySeek();
      const unsigned long count =
          static_cast<unsigned long>(std::min<unsigned long long>(block, total - rendered));
      // The last block is cut to what remains, so that exactly `total` samples are rendered.
      RenderBlock(count);
      rendered += count;
    }
    if (!Quitting()) {
      if (resampler) {
        const Samples rest = resampler->Flush();
        WriteOut(rest.data, static_cast<unsigned long>(rest.count));
      }
      output.Drain();  // the end of the song is heard, not cut off
      heard = written;
    }
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> hold(lock);
    failure = e.what();
  }
  output.Abort();
  // Set after `failure` and the Abort, so that whoever sees Done can read the final Failed and
  // finds the device stopped.
  done = true;
}

// While paused the device plays out what it holds and stops; false on Quit.
bool LivePlayer::WaitWhilePaused() {
  std::unique_lock<std::mutex> hold(lock);
  if (!paused || quit) return !quit;
  // The lock is dropped while the device drains, so that other threads can still steer. The wait
  // tests its condition first, so a resume made meanwhile is not missed.
  hold.unlock();
  output.Drain();
  heard = written;
  hold.lock();
  wake.wait(hold, [this] { return !paused || quit; });
  if (quit) return false;
  hold.unlock();
  output.Start();
  return true;
}

void LivePlayer::ApplySeek() {
  long long ticks;
  bool relative;
  {
    // The request is copied and cleared under the lock, and the seek itself is made outside it, so
    // callers never wait for the song to move.
    std::lock_guard<std::mutex> hold(lock);
    if (!seekPending) return;
    seekPending = false;
    ticks = seekTicks;
    relative = seekRelative;
  }
  const long long from = relative ? static_cast<long long>(song.GetPos()) : 0;
  const long long target = std::max(from + ticks, 0LL);
  song.SeekExact(static_cast<unsigned long>(std::min<unsigned long long>(target, kLastTick)));
}

void LivePlayer::RenderBlock(unsigned long count) {
  Snapshot snapshot;
  // Both positions are taken before Play and Send advance them, so they mark the block's start.
  snapshot.sample = written;
  snapshot.songSample = SongSample(song);
  snapshot.channels = static_cast<int>(channel.size());
  song.Play(mix.data(), count, channelPointers.data());

  // The mask is read once, so that the mix and the snapshot agree even if a key changes it midway.
  const MuteMask mask = muted;
  const float* heardMix = mix.data();  // Play's own mix when nothing is muted
  if (!stereo.empty()) {
    heardMix = PanUnmuted(mask, count);
  } else if (mask) {
    MixUnmuted(channelPointers.data(), snapshot.channels, mask, count, remix.data());
    heardMix = remix.data();
  }
  snapshot.tick = song.GetPos();
  snapshot.muted = mask;
  for (int c = 0; c < snapshot.channels; ++c) {
    song.GetPlayPosition(static_cast<unsigned char>(c), snapshot.where[c]);
    snapshot.level[c] = Peak(channel[c].data(), count);
  }
  positions.Push(snapshot);
  Send(heardMix, count);
}

// A muted channel is panned as silence, so that the others keep their
// loudness.
const float* LivePlayer::PanUnmuted(MuteMask mask, unsigned long count) {
  const float* sources[kelvor::kChannelSlots] = {};
  for (size_t c = 0; c < channel.size(); ++c) {
    sources[c] = mask >> c & 1 ? silence.data() : channel[c].data();
  }
  kelvor::PanStereo(sources, static_cast<int>(channel.size()), pans.data(), stereo.data(), count);
  return stereo.data();
}

void LivePlayer::Send(const float* frames, unsigned long count) {
  if (!resampler) return WriteOut(frames, count);
  const Samples converted = resampler->Convert(frames, count);
  WriteOut(converted.data, static_cast<unsigned long>(converted.count));
}

void LivePlayer::WriteOut(const float* frames, unsigned long count) {
  levels.SetGainDb(gainDb);
  if (levels.Changes()) {
    shaped.assign(frames, frames + count * outputChannels);
    levels.Apply(shaped.data(), count, outputChannels);
    frames = shaped.data();
  }
  output.Write(frames, count);
  written += count;
  // What the device still holds has not been heard: 4096 written with 1024 queued gives 3072.
  heard = written - std::min<unsigned long long>(written, output.Queued());
}

}  // namespace tool
