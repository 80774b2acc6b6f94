// The native side of the web player's, the Python module's and the C
// interface's comparisons: plays a song through the C++ interface by a list
// of steps and writes what it rendered, for the other interface's run of the
// same steps to match byte for byte.
//
//   kelvor_reference_host [-o OUT] SONG STEP...
//
// SONG  a song file in either form, "-" for the built-in song, or a song that
//       bench/songs.h builds by name ("default", "rich1", "rich4", ...)
// STEP  render N               N samples of the mix, in one Play call
//       channels N             N samples of the mix, then each channel's own
//       channel C N            channel C's own N samples, instead of the mix
//       skip N                 N samples rendered and not written (calls of 4096)
//       seek TICK              SetPos
//       seek-exact TICK        SeekExact
//       own-noise              SetOwnNoise(true)
//       save-state             SaveState, into the host's one state
//       restore-state          RestoreState from it; writes its result (int32)
//       breakpoint TICK CMD    NewBreakPoint
//       edit NAME              an edit as a host editor makes it (kEdits)
//       edits PATH             the edits listed in PATH, one a line (kLineEdits)
//       save-text PATH         Save in the text form
//       save-binary PATH       Save in the binary form
//       commands               every command Break received so far
//       position               the position, GetPos
//
// Numbers are decimal or 0x hexadecimal. Samples are raw float32, commands
// and the position uint32, all written to OUT (standard output by default).
// Each breakpoint reported also gives a line "break CALL COMMAND" on standard
// error, CALL counting the render steps from 0; the library's messages go to
// standard error line by line. Exit status: 0; 1 when the song does not load
// (OUT then holds "failed: " and the library's last message); 2 for a usage
// or write error. One song a process: the noise generator is process-wide.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvor.h"
#include "record_edits.h"
#include "songs.h"

namespace {

class HostSong : public Song {
 public:
  int calls = 0;                   // render steps made so far
  std::vector<uint32_t> commands;  // every command Break received, in order

  void Break(unsigned long command) override {
    std::fprintf(stderr, "break %d %lu\n", calls, command);
    commands.push_back(static_cast<uint32_t>(command));
  }
};

// The song and where its output goes.
struct Run {
  HostSong song;
  kelvor::PlayState state = {};
  std::FILE* out = stdout;
  bool written = true;  // false once a write to out failed

  template <typename Value>
  void Put(const Value* values, size_t count) {
    if (count > 0 && std::fwrite(values, sizeof(Value), count, out) != count) written = false;
  }
};

std::string lastMessage;  // the library's last line, the reason of a failed load

void ForwardLog(void* user, const char* line) {
  static_cast<std::string*>(user)->assign(line);
  std::fprintf(stderr, "%s\n", line);
}

bool Number(const char* text, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 0);
  return text[0] >= '0' && text[0] <= '9' && *end == '\0' && errno == 0;
}

// The edits, each as a host editor makes it through the C++ interface;
// tests/python/module_runner.py's table of the same names makes them through
// the module.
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
       // The first step plays noise.
       s.GetIns(ins)->steps[1] = kelvor::kStepRelative | kelvor::kFormNoise;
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

// The web editor's commands (web/editor/commands.js) as lines of words: the
// kind, then the numbers of what it sets, its new values only. A group is
// its commands, one a line. Blank lines and lines from '#' are skipped.
//   row PART ROW NOTE INS EFF
// and those of arranging and instruments that record_edits.h lists.
using LineEdit = bool (*)(Song&, const std::vector<unsigned long>& numbers);

bool IsByte(unsigned long value) {
  return value <= 0xFF;
}

bool EditRow(Song& song, const std::vector<unsigned long>& n) {
  Part* part = n[0] <= 0xFF ? song.GetPart(static_cast<unsigned char>(n[0])) : nullptr;
  if (!part || n[1] >= static_cast<unsigned long>(kelvor::kPartRows)) return false;
  if (!IsByte(n[2]) || !IsByte(n[3]) || !IsByte(n[4])) return false;
  SetRow(*part, static_cast<int>(n[1]), static_cast<uint8_t>(n[2]), static_cast<uint8_t>(n[3]),
         static_cast<uint8_t>(n[4]));
  return true;
}

struct LineEditKind {
  const char* name;
  size_t numbers;
  LineEdit apply;
};

const LineEditKind kLineEdits[] = {
    {"row", 5, EditRow},
};

// Applies one line; false (with a message on standard error) when it is not
// an edit that fits the song.
bool ApplyLine(Song& song, const std::string& line, int lineNumber) {
  std::istringstream words(line);
  std::string kind;
  if (!(words >> kind) || kind[0] == '#') return true;
  const reference::EditResult record = reference::ApplyRecordEdit(song, line);
  if (record == reference::EditResult::kDone) return true;
  std::vector<unsigned long> numbers;
  bool numeric = true;
  for (std::string word; words >> word;) {
    unsigned long value = 0;
    numeric = numeric && Number(word.c_str(), value);
    numbers.push_back(value);
  }
  for (const LineEditKind& edit : kLineEdits) {
    if (numeric && kind == edit.name && numbers.size() == edit.numbers &&
        edit.apply(song, numbers)) {
      return true;
    }
  }
  std::fprintf(stderr, "line %d: not an edit of this song: %s\n", lineNumber, line.c_str());
  return false;
}

// The steps. Each takes its words after the step's name and returns false
// when one of them is not what it wants.
bool Render(Run& run, char* const* words) {
  unsigned long count;
  if (!Number(words[0], count)) return false;
  std::vector<float> mix(count);
  run.song.Play(mix.data(), count);
  ++run.song.calls;
  run.Put(mix.data(), count);
  return true;
}

bool RenderChannels(Run& run, char* const* words) {
  unsigned long count;
  if (!Number(words[0], count)) return false;
  std::vector<float> mix(count);
  std::vector<std::vector<float>> own(run.song.ChannelCount(), std::vector<float>(count));
  std::vector<float*> buffers;
  for (std::vector<float>& samples : own) buffers.push_back(samples.data());
  run.song.Play(mix.data(), count, buffers.data());
  ++run.song.calls;
  run.Put(mix.data(), count);
  for (const std::vector<float>& samples : own) run.Put(samples.data(), count);
  return true;
}

bool RenderChannel(Run& run, char* const* words) {
  unsigned long channel, count;
  if (!Number(words[0], channel) || !Number(words[1], count)) return false;
  if (channel >= static_cast<unsigned long>(kelvor::kChannelSlots)) return false;
  std::vector<float> mix(count);
  std::vector<float> own(count);
  std::vector<float*> buffers(kelvor::kChannelSlots, nullptr);
  buffers[channel] = own.data();
  run.song.Play(mix.data(), count, buffers.data());
  ++run.song.calls;
  run.Put(own.data(), count);
  return true;
}

bool Seek(Run& run, char* const* words) {
  unsigned long tick;
  if (!Number(words[0], tick)) return false;
  run.song.SetPos(tick);
  return true;
}

bool Skip(Run& run, char* const* words) {
  unsigned long count;
  if (!Number(words[0], count)) return false;
  std::vector<float> dropped(4096);
  for (unsigned long done = 0; done < count; done += dropped.size()) {
    run.song.Play(dropped.data(), std::min<unsigned long>(dropped.size(), count - done));
    ++run.song.calls;
  }
  return true;
}

bool SeekExact(Run& run, char* const* words) {
  unsigned long tick;
  if (!Number(words[0], tick)) return false;
  run.song.SeekExact(tick);
  return true;
}

bool OwnNoise(Run& run, char* const*) {
  run.song.SetOwnNoise(true);
  return true;
}

bool SaveState(Run& run, char* const*) {
  run.song.SaveState(run.state);
  return true;
}

bool RestoreState(Run& run, char* const*) {
  const int32_t result = run.song.RestoreState(run.state);
  run.Put(&result, 1);
  return true;
}

bool AddBreakPoint(Run& run, char* const* words) {
  unsigned long tick, command;
  if (!Number(words[0], tick) || !Number(words[1], command)) return false;
  run.song.NewBreakPoint(tick, command);
  return true;
}

bool Edit(Run& run, char* const* words) {
  const auto edit = kEdits.find(words[0]);
  if (edit == kEdits.end()) return false;
  edit->second(run.song);
  return true;
}

bool Edits(Run& run, char* const* words) {
  std::ifstream file(words[0]);
  if (!file) return false;
  int lineNumber = 0;
  for (std::string line; std::getline(file, line);) {
    if (!ApplyLine(run.song, line, ++lineNumber)) return false;
  }
  return true;
}

bool SaveText(Run& run, char* const* words) {
  run.song.Save(words[0], false);
  return true;
}

bool SaveBinary(Run& run, char* const* words) {
  run.song.Save(words[0], true);
  return true;
}

bool Commands(Run& run, char* const*) {
  run.Put(run.song.commands.data(), run.song.commands.size());
  return true;
}

bool Position(Run& run, char* const*) {
  const uint32_t position = static_cast<uint32_t>(run.song.GetPos());
  run.Put(&position, 1);
  return true;
}

struct StepKind {
  const char* name;
  int words;  // after the name
  bool (*perform)(Run&, char* const* words);
};

const StepKind kSteps[] = {
    {"render", 1, Render},
    {"channels", 1, RenderChannels},
    {"channel", 2, RenderChannel},
    {"skip", 1, Skip},
    {"seek", 1, Seek},
    {"seek-exact", 1, SeekExact},
    {"own-noise", 0, OwnNoise},
    {"save-state", 0, SaveState},
    {"restore-state", 0, RestoreState},
    {"breakpoint", 2, AddBreakPoint},
    {"edit", 1, Edit},
    {"save-text", 1, SaveText},
    {"save-binary", 1, SaveBinary},
    {"commands", 0, Commands},
    {"position", 0, Position},
    {"edits", 1, Edits},
};

const StepKind* FindStep(const char* name) {
  for (const StepKind& kind : kSteps) {
    if (std::strcmp(kind.name, name) == 0) return &kind;
  }
  return nullptr;
}

bool Open(Song& song, const char* name) {
  if (std::strcmp(name, "-") == 0) {
    song.AllocDefSong();
    return true;
  }
  return bench::BuildSong(song, name) || song.Load(name) == 0;
}

int Usage(const char* problem, const char* word) {
  std::fprintf(stderr,
               "kelvor_reference_host: %s %s\n"
               "usage: kelvor_reference_host [-o OUT] SONG STEP...\n",
               problem, word);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* outPath = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    outPath = argv[2];
    first = 3;
  }
  if (first >= argc) return Usage("no song", "given");
  std::FILE* out = outPath ? std::fopen(outPath, "wb") : stdout;
  if (!out) return Usage("cannot write", outPath);
  kelvor::SetLog(ForwardLog, &lastMessage);
  Run run;
  run.out = out;
  if (!Open(run.song, argv[first])) {
    std::fprintf(out, "failed: %s", lastMessage.c_str());
    return std::fclose(out) == 0 ? 1 : 2;
  }
  for (int i = first + 1; i < argc;) {
    const StepKind* kind = FindStep(argv[i]);
    if (!kind) return Usage("unknown step", argv[i]);
    if (i + kind->words >= argc) return Usage("too few words after", argv[i]);
    if (!kind->perform(run, argv + i + 1)) return Usage("bad words after", argv[i]);
    i += 1 + kind->words;
  }
  const bool closed = std::fclose(out) == 0;
  return run.written && closed ? 0 : 2;
}
