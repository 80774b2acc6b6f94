#include "new.h"

#include "files.h"

namespace tool {

// The binary form when asked for, or when the name ends in .klv, as convert
// chooses.
int RunNew(const NewOptions& options) {
  RefuseSongUnderAudioName(options.out, options.force);
  RefuseToReplaceSong(options.out, options.force);
  Song song;
  song.AllocDefSong();
  SaveSong(song, options.out, options.binary || LowerCaseExtension(options.out) == ".klv");
  return 0;
}

}  // namespace tool
