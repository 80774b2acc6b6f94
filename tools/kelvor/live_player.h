// A song played live: a thread of its own renders it block by block, mixes
// what is not muted, converts the rate when asked to and writes to the sound
// device, whose blocking write keeps it just ahead of what is heard. Other
// threads steer it (pause, seek, mute) and read what is being heard; the
// thread alone touches the song once started.
#ifndef KELVOR_TOOL_LIVE_PLAYER_H
#define KELVOR_TOOL_LIVE_PLAYER_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_output.h"
#include "kelvor.h"
#include "levels.h"
#include "mixer.h"
#include "position_ring.h"
#include "resampler.h"
#include "tool.h"

namespace tool {

class LivePlayer {
 public:
  static constexpr unsigned long long kEndless = ~0ull;  // a total that plays until Quit

  // Plays `song` from where it stands on `output` at `rate` Hz, for `total`
  // samples of the song (at 44100 Hz), shaped (gain, fade, pans) by `shape`.
  LivePlayer(Song& song, AudioOutput& output, int rate, unsigned long long total,
             const OutputShape& shape);
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;
  ~LivePlayer();  // quits and waits for the thread

  void TogglePause();
  // Moves by `ticks` from where rendering stands (not below tick 0).
  void SeekBy(long long ticks);
  void SeekTo(unsigned long tick);
  void ToggleMute(int channel);
  // Mutes every channel but `channel`; again, unmutes them all.
  void ToggleSolo(int channel);
  // The gain of what is heard, from kLeastGainDb to kMostGainDb.
  void SetGainDb(double db);
  double GainDb() const { return gainDb; }
  // Stops at once, dropping what the device still holds.
  void Quit();

  // True once the song has played to its end (and the device has played it
  // all), or on Quit or a failure.
  bool Done() const { return done; }
  bool Paused() const;
  MuteMask Muted() const { return muted; }
  // The failure that ended the thread, or "" when none did.
  std::string Failed() const;
  // The block being heard now; false before the first one.
  bool Heard(Snapshot& snapshot) const;

 private:
  void Run();
  bool WaitWhilePaused();
  bool Quitting() const;
  void ApplySeek();
  void RenderBlock(unsigned long count);
  // The stereo frames of the block just rendered, muted channels left out.
  const float* PanUnmuted(MuteMask mask, unsigned long count);
  // The frames heard, at 44100 Hz, converted when asked to and written out.
  void Send(const float* frames, unsigned long count);
  // Frames at the output's rate, shaped, to the device.
  void WriteOut(const float* frames, unsigned long count);

  Song& song;
  AudioOutput& output;
  unsigned long long total;
  std::unique_ptr<Resampler> resampler;  // null at 44100 Hz
  int outputChannels;                    // 1, or 2 with pans
  std::vector<float> pans;               // each channel slot's
  Levels levels;                         // at the output's rate

  // The thread's own: buffers sized once, the song's clock in samples.
  std::vector<float> mix, remix, stereo, silence, shaped;
  std::vector<std::vector<float>> channel;
  std::vector<float*> channelPointers;
  unsigned long long written = 0;  // output samples handed to the device

  // Steering, under `lock`.
  mutable std::mutex lock;
  std::condition_variable wake;
  bool paused = false;
  bool quit = false;
  bool seekPending = false;
  bool seekRelative = false;
  long long seekTicks = 0;
  std::string failure;

  std::atomic<MuteMask> muted{0};
  std::atomic<double> gainDb{0.0};
  std::atomic<bool> done{false};
  std::atomic<unsigned long long> heard{0};  // output samples played
  PositionRing positions;
  std::thread thread;
};

}  // namespace tool

#endif  // KELVOR_TOOL_LIVE_PLAYER_H
