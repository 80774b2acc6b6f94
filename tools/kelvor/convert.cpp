#include "convert.h"

#include "files.h"

namespace tool {

namespace {

// --text or --binary; else the output's extension (.klt text, .klv binary);
// else the other form than the input's.
bool WritesBinary(const ConvertOptions& options, bool binaryIn) {
  if (options.text || options.binary) return options.binary;
  const std::string extension = LowerCaseExtension(options.out);
  if (extension == ".klt" || extension == ".klv") return extension == ".klv";
  return !binaryIn;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
  const std::string bytes = ReadSongFile(options.in);
  RefuseToReplaceInput(options.in, options.out);
  RefuseSongUnderAudioName(options.out, options.force);
  RefuseToReplaceSong(options.out, options.force);
  Song song;
  LoadSongBytes(song, options.in, bytes);
  const bool binaryIn = IsBinarySong(bytes);
  SaveSong(song, options.out, WritesBinary(options, binaryIn));
  return 0;
}

}  // namespace tool
