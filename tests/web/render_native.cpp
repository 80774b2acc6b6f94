// The browser tests' reference: what the native library renders and saves.
//
//   web_render_native render SONG [--channel C] STEP...   raw 32-bit floats on standard output
//   web_render_native save SONG text|binary OUT           the song file as Song::Save writes it
//
// SONG is a song file in either form, or "-" for the built-in song. A STEP
// is N (render N samples in one Play call) or @T (seek to tick T). With
// --channel, the samples written are channel C's own instead of the mix.
// Exit status: 0, 1 when the song does not load (the library's message on
// standard error), 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelvor.h"

namespace {

std::unique_ptr<Song> LoadSong(const char* path) {
  std::unique_ptr<Song> song(new Song(nullptr));
  if (std::strcmp(path, "-") == 0) {
    song->AllocDefSong();
    return song;
  }
  if (song->Load(path) != 0) return nullptr;
  return song;
}

bool RenderSteps(Song& song, int channel, char** steps, int count) {
  for (int i = 0; i < count; ++i) {
    const char* step = steps[i];
    if (step[0] == '@') {
      song.SetPos(std::strtoul(step + 1, nullptr, 10));
      continue;
    }
    const unsigned long samples = std::strtoul(step, nullptr, 10);
    std::vector<float> mix(samples);
    std::vector<float> own(samples);
    std::vector<float*> channels(kelvor::kChannelSlots, nullptr);
    if (channel >= 0) channels[channel] = own.data();
    song.Play(mix.data(), samples, channels.data());
    const std::vector<float>& out = channel >= 0 ? own : mix;
    if (std::fwrite(out.data(), sizeof(float), samples, stdout) != samples) return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: web_render_native render SONG [--channel C] STEP...\n"
               "       web_render_native save SONG text|binary OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::unique_ptr<Song> song = LoadSong(argv[2]);
  if (!song) return 1;
  if (command == "save" && argc == 5) {
    song->Save(argv[4], std::strcmp(argv[3], "binary") == 0);
    return 0;
  }
  if (command != "render") return Usage();
  int first = 3;
  int channel = -1;
  if (argc > 4 && std::strcmp(argv[3], "--channel") == 0) {
    channel = std::atoi(argv[4]);
    if (channel < 0 || channel >= kelvor::kChannelSlots) return Usage();
    first = 5;
  }
  return RenderSteps(*song, channel, argv + first, argc - first) ? 0 : 1;
}
