#include "audio_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "failures.h"
#include "visible.h"

namespace tool {

namespace {

// libsndfile's compression level for Vorbis and MP3, 0 (best) to 1 (smallest):
// about 0.7 on Vorbis' quality scale, near transparent.
constexpr double kLossyCompression = 0.3;

// A WAV header counts bytes in 32 bits: data that could pass 4 GiB goes into
// RF64 instead (which libsndfile still writes as plain WAV should it end
// shorter), so that a long render never gets a wrapped header. Shorter WAV
// files stay plain WAV, byte for byte what readers have always had.
int WavOrRf64(int sndfileFormat, unsigned long long samples) {
  constexpr unsigned long long kPlainWavBytes = 0xFFFFFFFFull - (1 << 20);  // headroom for chunks
  if ((sndfileFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return sndfileFormat;
  const unsigned long long bytes =
      samples * ((sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 2 : 4);
  if (bytes < kPlainWavBytes) return sndfileFormat;
  return (sndfileFormat & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
}

// What an output holds besides its samples: the song's name as its title
// and the tool as its software, in every format that carries tags (a WAV
// file's INFO chunk, the comments of FLAC, Ogg and Opus, MP3's ID3 tag).
void Tag(SNDFILE* file, const std::string& title) {
  sf_set_string(file, SF_STR_TITLE, title.c_str());
  sf_set_string(file, SF_STR_SOFTWARE, "kelvor " KELVOR_VERSION);
}

}  // namespace

AudioWriter::AudioWriter(const std::string& target, const OutputPlan& plan)
    : target(target),
      rate(plan.rate),
      channels(plan.channels),
      levels(plan.shape->gainDb,
             static_cast<unsigned long long>(plan.shape->fadeSeconds * plan.rate + 0.5),
             FramesAtRate(plan.samples, plan.rate)) {
  if (rate != static_cast<int>(kSampleRate)) {
    resampler = std::make_unique<Resampler>(rate, channels);
  }
  if (target == "-" && plan.format->IsRaw()) return;
  SF_INFO info = plan.format->Info(rate, channels);
  const double samplesToWrite =
      static_cast<double>(FramesAtRate(plan.samples, rate)) * channels + 1;
  info.format =
      WavOrRf64(plan.format->sndfileFormat, static_cast<unsigned long long>(samplesToWrite));
  file = Open(info);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // float to PCM: clip, never wrap
  // The peak chunk carries the time of writing: without it the same render
  // gives the same bytes, whenever it runs.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (plan.format->IsLossy()) {
    double compression = kLossyCompression;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
  }
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  Tag(file, plan.title);
}

AudioWriter::~AudioWriter() {
  if (file) sf_close(file);
}

void AudioWriter::Write(const float* frames, unsigned long count) {
  if (!resampler) return WriteConverted({frames, count});
  WriteConverted(resampler->Convert(frames, count));
}

void AudioWriter::Commit() {
  if (resampler) WriteConverted(resampler->Flush());
  if (!file) {
    if (std::fflush(stdout) != 0) throw Failure("standard output", SystemError("cannot write"));
    return;
  }
  const int error = sf_close(std::exchange(file, nullptr));
  const int system = sink ? sink->Close() : 0;  // every write the encoder made, and the close
  if (system != 0) throw Failure(Shown(), SystemReason("cannot write", system));
  if (error != 0) throw Failure(Shown(), std::string("cannot write: ") + sf_error_number(error));
  if (pending) pending->Commit();
}

std::string AudioWriter::Shown() const {
  return target == "-" ? "standard output" : target;
}

void AudioWriter::SayWritten() const {
  std::fprintf(stderr, "wrote %s: %llu samples (%.10g s)\n", Visible(Shown()).c_str(), written,
               static_cast<double>(written) / rate);
}

// libsndfile writes FLAC and Ogg to a pipe as it goes. WAV needs to seek
// back to its header, and MP3 on a pipe loses its last fraction of a
// second: those are written whole first.
SNDFILE* AudioWriter::Open(SF_INFO& info) {
  const int type = info.format & SF_FORMAT_TYPEMASK;
  const bool stream =
      target == "-" && IsStream(STDOUT_FILENO) && (type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG);
  if (stream) {
    sink = std::make_unique<CheckedDescriptor>(dup(STDOUT_FILENO));
  } else {
    pending = std::make_unique<PendingFile>(target == "-" ? "/dev/stdout" : target, Shown());
    sink = std::make_unique<CheckedDescriptor>(pending->ReleaseDescriptor());
  }
  SNDFILE* opened = sink->Open(info);
  if (!opened) throw Failure(Shown(), std::string("cannot write: ") + sf_strerror(nullptr));
  return opened;
}

void AudioWriter::WriteConverted(Samples frames) {
  const float* data = frames.data;
  if (levels.Changes()) {
    shaped.assign(data, data + frames.count * channels);
    levels.Apply(shaped.data(), static_cast<unsigned long>(frames.count), channels);
    data = shaped.data();
  }
  written += frames.count;
  if (!file) return WriteStandardOutput(data, frames.count * channels);
  const sf_count_t count = static_cast<sf_count_t>(frames.count);
  const sf_count_t put = sf_writef_float(file, data, count);
  if (sink && sink->Error() != 0) {
    throw Failure(Shown(), SystemReason("cannot write", sink->Error()));
  }
  if (put != count) throw Failure(Shown(), std::string("cannot write: ") + sf_strerror(file));
}

// In the machine's byte order, as libsndfile writes raw files. Standard
// output may be a pipe or a file opened for appending, which libsndfile
// does not take.
void AudioWriter::WriteStandardOutput(const float* samples, unsigned long count) {
  if (std::fwrite(samples, sizeof *samples, count, stdout) != count) {
    throw Failure("standard output", SystemError("cannot write"));
  }
}

}  // namespace tool
