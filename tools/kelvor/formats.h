// The audio file formats render writes through libsndfile, and which of
// them this machine's libsndfile can write at a rate.
#ifndef KELVOR_TOOL_FORMATS_H
#define KELVOR_TOOL_FORMATS_H

#include <sndfile.h>

#include <string>
#include <vector>

namespace tool {

// An audio file format the render command writes, mono or stereo.
struct AudioFormat {
  const char* name;       // as --format takes it
  const char* extension;  // given to a name made from the song's
  const char* alias;      // another extension that asks for it; "" for none
  int sndfileFormat;

  SF_INFO Info(int rate, int channels = 1) const;
  bool IsRaw() const;
  bool IsLossy() const;
  // Why the installed libsndfile cannot write it at `rate` Hz; "" when it can.
  std::string WhyNotWritable(int rate) const;
};

constexpr int kOpusRate = 48000;  // Hz: what Opus takes in place of 44100

// The rate an output in `format` is written at when `rate` is asked for:
// Opus, which cannot run at 44100 Hz, takes kOpusRate in its place.
int WritableRate(const AudioFormat& format, int rate);

// Every name --format takes; the same as a phrase ("wav, wav16, ... or
// raw"); and those the installed libsndfile writes at `rate` Hz, or the rate
// WritableRate gives for each ("wav, wav16, flac, ..."), checked when the
// tool runs.
std::vector<std::string> FormatNames();
std::string FormatChoices();
std::string WritableFormatNames(int rate);
// True when the extension of `path` (in any case) is one that chooses an
// audio format: ".wav", ".flac", ...
bool NamesAudio(const std::string& path);
// --format's choice, else the one the output's extension names in any case
// ("-" is raw; no extension: float WAV). Throws Failure (exit status 2) for
// an extension or a format this machine cannot write at `rate` Hz (or at
// the rate WritableRate gives for it).
const AudioFormat& ChooseFormat(const std::string& option, const std::string& out, int rate);

}  // namespace tool

#endif  // KELVOR_TOOL_FORMATS_H
