/*
 * Plays 32-bit float frames through PortAudio with blocking writes instead of a callback. An
 * AudioSystem must exist first, as it holds the library's initialization; an AudioOutput then
 * picks a device, opens a stream on it and starts it at once. Write feeds the stream, and Queued
 * estimates what is still unplayed from the free room measured at the start. Drain and Abort both
 * stop the stream but leave it open, so Start can run it again. Failures surface as AudioFailure.
 */
#include "audio_output.h"

#include <algorithm>
#include <cstdlib>

#include "failures.h"
#include "stderr_capture.h"
#include "tool.h"

namespace tool {

namespace {

constexpr double kLatency = 0.1;  // seconds the device is asked to hold: room for a slow moment

// The device that `wanted` names: its number, or its exact name.
PaDeviceIndex FindDevice(const std::vector<OutputDevice>& devices, const std::string& wanted) {
  char* end = nullptr;
  const long number = std::strtol(wanted.c_str(), &end, 10);
  // The whole text must parse, so "3" is an index but "3 Speakers" is a name. A device whose name
  // is just digits can't be picked by that name.
  const bool isNumber = !wanted.empty() && *end == '\0';
  for (const OutputDevice& device : devices) {
    if (isNumber ? device.index == number : device.name == wanted) return device.index;
  }
  return paNoDevice;
}

}  // namespace

AudioSystem::AudioSystem() {
  PaError error = paNoError;
  CaptureStderr([&] { error = Pa_Initialize(); });
  // Throwing here means the destructor never runs, so Pa_Terminate is not called for an
  // initialization that failed.
  if (error != paNoError) {
    throw AudioFailure(std::string("audio output: ") + Pa_GetErrorText(error));
  }
}

AudioSystem::~AudioSystem() {
  CaptureStderr([] { Pa_Terminate(); });
}

// The unused parameter makes the caller hold an AudioSystem, because these queries need PortAudio
// initialized.
std::vector<OutputDevice> OutputDevices(const AudioSystem& /*system*/) {
  std::vector<OutputDevice> devices;
  const PaDeviceIndex fallback = Pa_GetDefaultOutputDevice();
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    // Skips input-only devices; the kept ones retain PortAudio's index, so the numbers listed may
    // have gaps.
    if (!info || info->maxOutputChannels < 1) continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    devices.push_back(
        {i, info->name, api ? api->name : "", info->defaultSampleRate, i == fallback});
  }
  return devices;
}

AudioOutput::AudioOutput(const AudioSystem& system, const std::string& device, int rate,
                         int channels) {
  const std::vector<OutputDevice> devices = OutputDevices(system);
  const PaDeviceIndex index =
      device.empty() ? Pa_GetDefaultOutputDevice() : FindDevice(devices, device);
  if (index == paNoDevice && device.empty()) throw AudioFailure(kNoAudioOutput);
  if (index == paNoDevice) {
    throw AudioFailure("--device " + device +
                       ": no such audio output (kelvor play --list-devices lists them)");
  }
  name = Pa_GetDeviceInfo(index)->name;
  PaStreamParameters parameters{};
  parameters.device = index;
  parameters.channelCount = channels;
  parameters.sampleFormat = paFloat32;
  parameters.suggestedLatency =
      std::max(kLatency, Pa_GetDeviceInfo(index)->defaultHighOutputLatency);
  PaError error = paNoError;
  CaptureStderr([&] {
    error = Pa_OpenStream(&stream, nullptr, &parameters, rate, paFramesPerBufferUnspecified,
                          paClipOff | paDitherOff, nullptr, nullptr);
  });
  if (error != paNoError) {
    stream = nullptr;
    throw AudioFailure(name + ": cannot play " + std::to_string(rate) +
                       " Hz: " + Pa_GetErrorText(error));
  }
  Start();
  const signed long room = Pa_GetStreamWriteAvailable(stream);
  // Nothing has been written yet, so the free room now stands for the whole buffer.
  capacity = room > 0 ? static_cast<unsigned long>(room) : 0;
}

AudioOutput::~AudioOutput() {
  if (!stream) return;
  CaptureStderr([this] {
    if (running) Pa_AbortStream(stream);
    Pa_CloseStream(stream);
  });
}

void AudioOutput::Write(const float* frames, unsigned long count) {
  const PaError error = Pa_WriteStream(stream, frames, count);
  if (error != paOutputUnderflowed) Check(error, "cannot play");  // a gap is no failure
}

unsigned long AudioOutput::Queued() const {
  const signed long room = Pa_GetStreamWriteAvailable(stream);
  // With a capacity of 4410 and room for 1000, 3410 frames are queued; an error code or room
  // beyond the capacity counts as none.
  if (room < 0 || static_cast<unsigned long>(room) >= capacity) return 0;
  return capacity - static_cast<unsigned long>(room);
}

void AudioOutput::Drain() {
  if (!running) return;
  // Cleared before the check, so a failed stop that throws still leaves the stream marked as
  // stopped. Pa_StopStream waits for the queued frames to play, whereas Pa_AbortStream drops them.
  running = false;
  Check(Pa_StopStream(stream), "cannot stop");
}

void AudioOutput::Start() {
  if (running) return;
  Check(Pa_StartStream(stream), "cannot start");
  running = true;
}

void AudioOutput::Abort() {
  if (!running) return;
  running = false;
  Pa_AbortStream(stream);
}

void AudioOutput::Check(PaError error, const char* what) const {
  if (error != paNoError) throw AudioFailure(name + ": " + what + ": " + Pa_GetErrorText(error));
}

}  // namespace tool
