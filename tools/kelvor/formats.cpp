// Audio file formats: which ones the installed libsndfile writes, and the
// one an output's name or --format asks for.
#include "formats.h"

#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "failures.h"
#include "files.h"
#include "tool.h"

namespace tool {

namespace {

// WAV before wav16, so that ".wav" means float WAV.
const AudioFormat kFormats[] = {
    {"wav", ".wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"wav16", ".wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"flac", ".flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg", ".ogg", ".oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", ".opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", ".mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"raw", ".raw", "", SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_CPU},
};

// A write-only file that keeps nothing, for trying a format without a file.
struct Discard {
  sf_count_t position = 0;
  sf_count_t length = 0;
};

SF_VIRTUAL_IO DiscardingIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return static_cast<Discard*>(user)->length; };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    Discard& d = *static_cast<Discard*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d.position : d.length;
    return d.position = base + offset;
  };
  io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.write = [](const void*, sf_count_t count, void* user) {
    Discard& d = *static_cast<Discard*>(user);
    d.position += count;
    d.length = std::max(d.length, d.position);
    return count;
  };
  io.tell = [](void* user) { return static_cast<Discard*>(user)->position; };
  return io;
}

}  // namespace

SF_INFO AudioFormat::Info(int rate, int channels) const {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = sndfileFormat;
  return info;
}

bool AudioFormat::IsRaw() const {
  return (sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
}

bool AudioFormat::IsLossy() const {
  const int sub = sndfileFormat & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS || sub == SF_FORMAT_MPEG_LAYER_III;
}

// Opened for real on a sink, since libsndfile's own check passes settings
// that opening refuses (Opus at 44100 Hz).
std::string AudioFormat::WhyNotWritable(int rate) const {
  SF_INFO info = Info(rate);
  if (!sf_format_check(&info)) return "this libsndfile cannot write it";
  Discard sink;
  SF_VIRTUAL_IO io = DiscardingIo();
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (!file) {
    const std::string why = sf_strerror(nullptr);
    const std::string prefix = "Error : ";  // libsndfile's, on some messages
    return why.compare(0, prefix.size(), prefix) == 0 ? why.substr(prefix.size()) : why;
  }
  sf_close(file);
  return "";
}

// Opus runs at 48000 Hz and some lower rates, never at the song's 44100.
int WritableRate(const AudioFormat& format, int rate) {
  const bool opus = (format.sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
  return opus && rate == static_cast<int>(kSampleRate) ? kOpusRate : rate;
}

std::string WritableFormatNames(int rate) {
  std::string names;
  for (const AudioFormat& format : kFormats) {
    if (format.WhyNotWritable(WritableRate(format, rate)).empty())
      names += (names.empty() ? "" : ", ") + std::string(format.name);
  }
  return names;
}

// ".wav, .flac, .ogg, ..." of the formats written here, each once.
std::string WritableExtensions(int rate) {
  std::vector<std::string> listed;
  std::string list;
  for (const AudioFormat& format : kFormats) {
    if (!format.WhyNotWritable(WritableRate(format, rate)).empty()) continue;
    for (const std::string extension : {format.extension, format.alias}) {
      if (extension.empty() || std::count(listed.begin(), listed.end(), extension)) continue;
      listed.push_back(extension);
      list += (list.empty() ? "" : ", ") + extension;
    }
  }
  return list;
}

std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (const AudioFormat& format : kFormats) names.push_back(format.name);
  return names;
}

std::string FormatChoices() {
  const std::vector<std::string> names = FormatNames();
  std::string phrase = names.front();
  for (size_t i = 1; i < names.size(); ++i) {
    phrase += (i + 1 < names.size() ? ", " : " or ") + names[i];
  }
  return phrase;
}

bool NamesAudio(const std::string& path) {
  const std::string extension = LowerCaseExtension(path);
  for (const AudioFormat& format : kFormats) {
    if (!extension.empty() && (extension == format.extension || extension == format.alias))
      return true;
  }
  return false;
}

// --format wins; else "-" is raw; else the output's extension in any case;
// a name with no extension (a device, "/dev/fd/3") is float WAV.
const AudioFormat& ChooseFormat(const std::string& option, const std::string& out, int rate) {
  const std::string extension = out == "-" ? ".raw" : LowerCaseExtension(out);
  const AudioFormat* chosen = option.empty() && extension.empty() ? &kFormats[0] : nullptr;
  for (const AudioFormat& format : kFormats) {
    const bool named = option.empty() ? extension == format.extension || extension == format.alias
                                      : option == format.name;
    if (!chosen && named) chosen = &format;
  }
  if (!chosen) {
    throw Failure(out,
                  "cannot write audio as \"" + extension + "\"; give --format or one of " +
                      WritableExtensions(rate),
                  kExitUsage);
  }
  const std::string why = chosen->WhyNotWritable(WritableRate(*chosen, rate));
  if (!why.empty()) {
    throw Failure(out,
                  std::string("cannot write ") + chosen->name + ": " + why +
                      " (formats written here: " + WritableFormatNames(rate) + ")",
                  kExitUsage);
  }
  return *chosen;
}

}  // namespace tool
