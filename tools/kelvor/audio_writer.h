// One audio output of a render: a file written through libsndfile whole or
// not at all, or standard output, at the rate asked for, with the gain and
// the fade applied.
#ifndef KELVOR_TOOL_AUDIO_WRITER_H
#define KELVOR_TOOL_AUDIO_WRITER_H

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "checked_io.h"
#include "formats.h"
#include "levels.h"
#include "pending_file.h"
#include "resampler.h"
#include "tool.h"

namespace tool {

// Everything an output needs to know before its first sample.
struct OutputPlan {
  const AudioFormat* format;
  unsigned long long samples;  // the song gives, at 44100 Hz
  int rate;                    // Hz of the output
  int channels;                // 1, or 2 for stereo
  const OutputShape* shape;
  std::string title;  // the song's name
};

// One audio output at `rate` Hz: a file written through libsndfile under a
// temporary name and renamed into place by Commit, or standard output for
// "-" (raw samples as they come; a format that can stream, to a pipe, as it
// is written; anything else from a temporary file once it is whole). Takes
// the song's frames at 44100 Hz, converts them when `rate` differs, then
// applies the gain and the fade. Throws Failure naming the output.
class AudioWriter {
 public:
  AudioWriter(const std::string& target, const OutputPlan& plan);
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  ~AudioWriter();

  // `count` frames of `channels` interleaved samples.
  void Write(const float* frames, unsigned long count);
  // The last frames, then the file put in place; unless it runs, nothing is.
  void Commit();
  // "wrote song.wav: 52920 samples (1.2 s)" on standard error.
  void SayWritten() const;

 private:
  SNDFILE* Open(SF_INFO& info);
  std::string Shown() const;  // the output as messages name it
  void WriteConverted(Samples frames);
  void WriteStandardOutput(const float* samples, unsigned long count);

  std::string target;
  int rate;                                 // Hz
  int channels;                             // interleaved in each frame
  Levels levels;                            // at `rate`
  unsigned long long written = 0;           // frames, at `rate`
  std::unique_ptr<Resampler> resampler;     // null at 44100 Hz: the song's frames as they are
  std::vector<float> shaped;                // the frames after the gain and the fade
  std::unique_ptr<PendingFile> pending;     // null for raw samples or a stream on standard output
  std::unique_ptr<CheckedDescriptor> sink;  // the pending file or the pipe
  SNDFILE* file = nullptr;                  // null for raw samples on standard output
};

}  // namespace tool

#endif  // KELVOR_TOOL_AUDIO_WRITER_H
