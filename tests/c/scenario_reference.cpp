// The scenario through the C++ interface: `scenario_reference SONG OUT`, where
// SONG "-" is the built-in song. One song a process, for the noise generator.
#include <cstdio>
#include <string>
#include <vector>

#include "kelvor.h"
#include "scenario.h"

namespace {

class RecordingSong : public Song {
 public:
  std::vector<uint32_t> commands;
  // Narrowed to 32 bits so a command takes four bytes in the output even where unsigned long has
  // eight.
  void Break(unsigned long command) override { commands.push_back(static_cast<uint32_t>(command)); }
};

// `user` is main's failure string. Assigning replaces its text, so only the latest log line is
// kept for the "failed: " output.
void KeepFailure(void* user, const char* line) {
  static_cast<std::string*>(user)->assign(line);
}

template <typename Value>
void Put(std::FILE* out, const Value* values, size_t count) {
  // A render of 0 samples gives empty vectors, whose data() may be null.
  if (count > 0) std::fwrite(values, sizeof(Value), count, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string path = argv[1];
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 2;
  std::string failure;
  kelvor::SetLog(KeepFailure, &failure);  // also swallows the breakpoint traces
  RecordingSong song;
  // AllocDefSong reports no status here; the comma expression supplies the 0 that means loaded.
  const int loaded = path == "-" ? (song.AllocDefSong(), 0) : song.Load(path.c_str());
  if (loaded != 0) {
    std::fprintf(out, "failed: %s", failure.c_str());
    // A song that fails to load is still a valid result, so it exits 0; 2 is left for bad
    // arguments and file errors.
    return std::fclose(out) == 0 ? 0 : 2;
  }
  for (const scenario_breakpoint& b : kScenarioBreakpoints) song.NewBreakPoint(b.tick, b.command);

  const int channels = song.ChannelCount();
  for (const scenario_step& step : kScenarioSteps) {
    if (step.kind == SCENARIO_SEEK) {
      song.SetPos(step.value);
      continue;
    }
    std::vector<float> mix(step.value);
    std::vector<std::vector<float>> each(channels, std::vector<float>(step.value));
    std::vector<float*> pointers;
    // The pointers stay valid through Play because `each` is not resized after this.
    for (std::vector<float>& channel : each) pointers.push_back(channel.data());
    song.Play(mix.data(), step.value, pointers.data());
    // With one channel, a render of 777 writes 777 mix floats, then 777 channel floats.
    Put(out, mix.data(), mix.size());
    for (const std::vector<float>& channel : each) Put(out, channel.data(), channel.size());
  }
  Put(out, song.commands.data(), song.commands.size());
  const uint32_t position = static_cast<uint32_t>(song.GetPos());
  Put(out, &position, 1);
  return std::fclose(out) == 0 ? 0 : 2;
}
