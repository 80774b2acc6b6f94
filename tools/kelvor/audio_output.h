// The sound device, through PortAudio's blocking write interface: mono
// 32-bit float samples, written as they are rendered.
#ifndef KELVOR_TOOL_AUDIO_OUTPUT_H
#define KELVOR_TOOL_AUDIO_OUTPUT_H

#include <portaudio.h>

#include <string>
#include <vector>

namespace tool {

// PortAudio from Pa_Initialize to Pa_Terminate. The messages that the sound
// systems under it print while they look for devices are swallowed.
class AudioSystem {
 public:
  AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;
  ~AudioSystem();
};

struct OutputDevice {
  int index;  // PortAudio's device number, as --device takes it
  std::string name;
  std::string api;     // the host API: ALSA, JACK, ...
  double defaultRate;  // Hz
  bool isDefault;
};

// The devices that can play at least one channel.
std::vector<OutputDevice> OutputDevices(const AudioSystem& system);

// Why play and --list-devices fail on a machine without a sound card, and
// what works there instead.
inline constexpr char kNoAudioOutput[] =
    "no audio output device (kelvor render writes the song to a file instead)";

class AudioOutput {
 public:
  // Opens `device` (a name or number from OutputDevices; empty: the default
  // output) for `rate` Hz and `channels` channels (1 or 2) and starts it. Throws AudioFailure,
  // whose message is kNoAudioOutput when there is none.
  AudioOutput(const AudioSystem& system, const std::string& device, int rate, int channels = 1);
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  ~AudioOutput();

  // Blocks until the device has taken all `count` frames (interleaved).
  // Throws AudioFailure.
  void Write(const float* frames, unsigned long count);
  // Frames written but not yet played.
  unsigned long Queued() const;
  // Lets the device play what it holds and stops it; Start resumes.
  void Drain();
  void Start();
  // Stops at once; what the device held is dropped.
  void Abort();

 private:
  void Check(PaError error, const char* what) const;
  std::string name;
  PaStream* stream = nullptr;
  unsigned long capacity = 0;  // samples the device holds when full
  bool running = false;
};

}  // namespace tool

#endif  // KELVOR_TOOL_AUDIO_OUTPUT_H
