// The native side of the Python module's exactness tests: plays a song
// through the C++ interface by a list of operations, writes what it rendered
// as raw float32 samples to OUT, and one line "break CALL COMMAND" on
// standard error for each breakpoint reported (CALL counts the render calls
// from 0). tests/python/module_runner.py does the same through the module,
// edit for edit.
//
//   reference OUT SONG OP...
//   SONG: a song file, "default", "rich1" or "rich4" (the benchmark songs)
//   OP:   render N | channels N | seek TICK | edit NAME | save-text PATH | save-binary PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelvor.h"
#include "songs.h"

namespace {

class ReferenceSong : public Song {
 public:
  int call = 0;  // render calls made so far

  void Break(unsigned long command) override {
    std::fprintf(stderr, "break %d %lu\n", call, command);
  }
};

FILE* out = nullptr;

void WriteSamples(const std::vector<float>& samples) {
  std::fwrite(samples.data(), sizeof(float), samples.size(), out);
}

void Render(ReferenceSong& song, unsigned long count) {
  std::vector<float> mix(count);
  song.Play(mix.data(), count);
  ++song.call;
  WriteSamples(mix);
}

// Writes the mix, then each channel's own samples.
void RenderChannels(ReferenceSong& song, unsigned long count) {
  const int channels = song.ChannelCount();
  std::vector<float> mix(count);
  std::vector<std::vector<float>> own(channels, std::vector<float>(count));
  std::vector<float*> pointers;
  for (auto& samples : own) pointers.push_back(samples.data());
  song.Play(mix.data(), count, pointers.data());
  ++song.call;
  WriteSamples(mix);
  for (const auto& samples : own) WriteSamples(samples);
}

// The edits, each as a host editor makes it through the C++ interface;
// module_runner.py's table of the same names makes them through the module.
void SetRow(Part& part, int row, uint8_t note, uint8_t ins, uint8_t eff) {
  part.rows[3 * row] = note;
  part.rows[3 * row + 1] = ins;
  part.rows[3 * row + 2] = eff;
}

const std::map<std::string, std::function<void(Song&)>> kEdits = {
    {"transpose", [](Song& s) { s.GetChannel(0)->order[1] = static_cast<uint8_t>(-5); }},
    {"rows",
     [](Song& s) {
       Part& part = *s.GetPart(0);
       part.sps = 4;
       SetRow(part, 1, 60, 1, 0x13);
       SetRow(part, 3, 72, 1, 0xA4);
     }},
    {"settings",
     [](Song& s) {
       Ins& ins = *s.GetIns(1);
       ins.sps = 2;
       ins.res = 200;
       ins.vibs = 5;
       ins.vibd = 30;
       ins.pwms = 7;
       ins.pwmd = 90;
     }},
    {"steps",
     [](Song& s) {
       Ins& ins = *s.GetIns(1);
       const uint8_t steps[6] = {13, 0x11, 1, 0x14, 25, 0x13};
       std::memcpy(ins.steps, steps, sizeof steps);
       ins.len = 0x83;
     }},
    {"envelopes",
     [](Song& s) {
       Ins& ins = *s.GetIns(1);
       const uint8_t adsr[6] = {2, 255, 10, 120, 30, 0};
       const uint8_t fadsr[4] = {1, 40, 20, 255};
       std::memcpy(ins.adsr, adsr, sizeof adsr);
       ins.adsrLen = 3;
       std::memcpy(ins.fadsr, fadsr, sizeof fadsr);
       ins.fadsrLen = 2;
     }},
    {"new_records",
     [](Song& s) {
       const int ins = s.NewIns(s.GetIns(1));
       s.GetIns(ins)->steps[1] = 0x14;  // the first step plays noise
       const int part = s.NewPart(s.GetPart(0));
       SetRow(*s.GetPart(part), 0, 120, static_cast<uint8_t>(ins), 0);
       s.RemoveChannel(0);  // room for a channel: channel 0 stays, slot 1 is filled again
       const int channel = s.NewChannel();
       Channel& added = *s.GetChannel(static_cast<unsigned char>(channel));
       added.order[0] = static_cast<uint8_t>(part);
       added.order[1] = 3;
       added.order[2] = 0;
       added.order[3] = static_cast<uint8_t>(-12);
       added.len = 2;
       std::free(s.name);  // the song owns its name, from the C allocator
       s.name = strdup("Edited");
       s.SetPos(0);
     }},
    {"remove_records",
     [](Song& s) {
       s.RemoveChannel(0);
       s.RemovePart(0);
       s.SetPos(0);
     }},
    {"breakpoints",
     [](Song& s) {
       s.NewBreakPoint(3, 0x11);
       s.NewBreakPoint(40, 0x22);
       s.NewBreakPoint(41, 0x33);
       s.NewBreakPoint(20, 0x44);
       s.RemoveBreakPoint(40);
       s.SetBreakPointByIndex(0, 0x55);
     }},
};

bool Open(ReferenceSong& song, const std::string& name) {
  if (name == "default") {
    song.AllocDefSong();
  } else if (name == "rich1" || name == "rich4") {
    bench::BuildRichSong(song, name == "rich1" ? 1 : 4);
  } else {
    song.Load(name.c_str());
  }
  return song.InitCheck() == 0;
}

int Fail(const char* what, const char* argument) {
  std::fprintf(stderr, "reference: %s %s\n", what, argument);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage:", "reference OUT SONG OP...");
  out = std::fopen(argv[1], "wb");
  if (!out) return Fail("cannot write", argv[1]);
  ReferenceSong song;
  if (!Open(song, argv[2])) return Fail("cannot open", argv[2]);
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string op = argv[i];
    const char* value = argv[i + 1];
    if (op == "render") {
      Render(song, std::strtoul(value, nullptr, 10));
    } else if (op == "channels") {
      RenderChannels(song, std::strtoul(value, nullptr, 10));
    } else if (op == "seek") {
      song.SetPos(std::strtoul(value, nullptr, 10));
    } else if (op == "edit" && kEdits.count(value)) {
      kEdits.at(value)(song);
    } else if (op == "save-text" || op == "save-binary") {
      song.Save(value, op == "save-binary");
    } else {
      return Fail("unknown operation", argv[i]);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
