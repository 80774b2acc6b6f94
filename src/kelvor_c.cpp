// The C interface: a Song behind an opaque handle, every argument checked,
// failures as values with a per-thread message, rendering under one lock.
#include "kelvor_c.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kelvor.h"
#include "log.h"
#include "playtrack.h"
#include "savecheck.h"
#include "song.h"
#include "songfields.h"
#include "stereo.h"

using kelvor::LastFailure;
using kelvor::SetLastFailure;

// The handle: a Song whose Break goes to the host's handler when one is set.
struct kelvor_state {
  kelvor::PlayState state;
};

struct kelvor_song : Song {
  kelvor_break_fn breakFunction = nullptr;
  void* breakUser = nullptr;
  // Set while Play runs. Play still moves the breakpoint cursor after Break
  // returns, so a free asked for by the handler waits until Play is done.
  bool rendering = false;
  bool freeWhenRendered = false;
  std::vector<float> stereoChannels;  // each channel's samples of the last stereo call, end to end
  // StepsSelectNoise(*this), or -1 when an instrument has been edited or
  // added since it was last found.
  int stepsSelectNoise = -1;

  void Break(unsigned long command) override {
    if (breakFunction) {
      breakFunction(breakUser, static_cast<uint32_t>(command));
    } else {
      Song::Break(command);
    }
  }
};

namespace {

constexpr int kByteMax = 255;

// Held while a render draws from the process-wide noise generator.
// Recursive, so that a break handler may render another song on the same
// thread.
std::recursive_mutex& RenderLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Whether a render of `song` can draw from the shared generator; a song that
// cannot renders without the lock, at the same time as any other. A song
// with its own noise (Song::SetOwnNoise) never draws from it: its renders,
// exact seeks and state calls touch nothing shared and need no lock.
bool DrawsSharedNoise(kelvor_song& song) {
  if (song.track->ownNoise) return false;  // OwnNoise() without the call
  if (song.stepsSelectNoise < 0) song.stepsSelectNoise = StepsSelectNoise(song);
  return song.stepsSelectNoise || VoicesPlayNoise(song);
}

// The render lock, held unless `free`.
std::unique_lock<std::recursive_mutex> LockUnless(bool free) {
  std::unique_lock<std::recursive_mutex> hold(RenderLock(), std::defer_lock);
  if (!free) hold.lock();
  return hold;
}

// Sets the message and gives the failure value.
template <typename Value>
Value Fail(Value value, const std::string& message) {
  SetLastFailure(message);
  return value;
}

// The message of a NULL argument, kept out of line so that the check itself
// inlines into every call: a render of 8 samples otherwise pays a call for it.
[[gnu::cold, gnu::noinline]] bool Missing(const char* what) {
  SetLastFailure(std::string(what) + " is NULL");
  return false;
}

inline bool Present(const void* pointer, const char* what) {
  return pointer ? true : Missing(what);
}

bool InRange(int value, int low, int high, const char* what) {
  if (value >= low && value <= high) return true;
  SetLastFailure(std::string(what) + " " + std::to_string(value) + " is outside " +
                 std::to_string(low) + ".." + std::to_string(high));
  return false;
}

bool Below(int index, int count, const char* what) {
  if (index >= 0 && index < count) return true;
  SetLastFailure(std::string(what) + " " + std::to_string(index) + " is not below the count " +
                 std::to_string(count));
  return false;
}

// The record at an index below its count, or null with the message set.
Channel* ChannelAt(const kelvor_song* song, int c) {
  if (!Present(song, "song") || !Below(c, song->channelCount, "channel")) return nullptr;
  return &song->channels[c];
}
Part* PartAt(const kelvor_song* song, int p) {
  if (!Present(song, "song") || !Below(p, song->partCount, "part")) return nullptr;
  return &song->parts[p];
}
Ins* InsAt(const kelvor_song* song, int i) {
  if (!Present(song, "song") || !Below(i, song->insCount, "instrument")) return nullptr;
  return &song->ins[i];
}
// Every edit of a record that rendering reads comes through one of these:
// the song's play is then no longer its render from tick 0 of the records,
// and takes no checkpoint before an exact seek puts it back there. (A
// fingerprint of the records catches edits made behind the interface's
// back, but not one undone within a second of song time.)
Channel* EditedChannelAt(kelvor_song* song, int c) {
  Channel* record = ChannelAt(song, c);
  if (record) kelvor::LeaveTrack(*song);
  return record;
}
Part* EditedPartAt(kelvor_song* song, int p) {
  Part* record = PartAt(song, p);
  if (record) kelvor::LeaveTrack(*song);
  return record;
}
// Instrument 0 is the placeholder, whose buffers hold one step and one point.
// Every edit of an instrument comes through here, so whether a step selects
// noise is found again before the next render.
Ins* EditableInsAt(kelvor_song* song, int i) {
  if (i == 0) return Fail<Ins*>(nullptr, "instrument 0 cannot be changed");
  Ins* record = InsAt(song, i);
  if (record) {
    song->stepsSelectNoise = -1;
    kelvor::LeaveTrack(*song);
  }
  return record;
}

// A buffer the player reads anew at each use may be created on a write.
uint8_t* Filled(uint8_t*& buffer, int bytes) {
  if (!buffer) buffer = static_cast<uint8_t*>(CALLOC(bytes, 1));
  return buffer;
}

bool AllBytes(std::initializer_list<int> values) {
  for (int value : values) {
    if (!InRange(value, 0, kByteMax, "value")) return false;
  }
  return true;
}

const char* NameOf(const char* name) {
  return name ? name : "";
}

// A name that a song file would carry as it is.
bool FileName(const char* name) {
  const std::string problem = kelvor::NameProblem(name);
  if (problem.empty()) return true;
  SetLastFailure(problem);
  return false;
}

// Loads into a fresh handle; the message is the library's own line.
kelvor_song* Loaded(const std::function<int(kelvor_song&)>& load, const char* source) {
  const std::string before = LastFailure();
  SetLastFailure("");
  kelvor_song* song = new (std::nothrow) kelvor_song;
  if (!song) return Fail<kelvor_song*>(nullptr, "out of memory");
  if (load(*song) == 0) {
    SetLastFailure(before);
    return song;
  }
  delete song;
  if (LastFailure().empty()) SetLastFailure(std::string(source) + ": cannot be loaded");
  return nullptr;
}

// The song file's tables of an instrument's settings and envelopes, indexed
// by their KELVOR_INS_* and KELVOR_ENVELOPE_* numbers. A number past the
// table does not compile; a number given twice leaves a slot empty.
template <typename Field, size_t N>
constexpr std::array<const Field*, N> ByNumber(const Field (&fields)[N]) {
  std::array<const Field*, N> byNumber{};
  for (const Field& field : fields) byNumber[field.number] = &field;
  return byNumber;
}

// By the numbers alone: a sanitizer build does not fold a test of the
// table's pointers against null into a constant.
template <typename Field, size_t N>
constexpr bool EveryNumberTaken(const Field (&fields)[N]) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (fields[i].number == fields[j].number) return false;
    }
  }
  return true;
}

constexpr auto kSettings = ByNumber(kelvor::kInsSettings);
constexpr int kSettingCount = static_cast<int>(kSettings.size());
static_assert(kSettingCount == KELVOR_INS_SETTING_COUNT, "a KELVOR_INS_* number has no setting");
static_assert(EveryNumberTaken(kelvor::kInsSettings),
              "two settings have the same KELVOR_INS_* number");
static_assert(kSettings[KELVOR_INS_SPS]->field == &Ins::sps, "KELVOR_INS_SPS is not sps");
static_assert(kSettings[KELVOR_INS_RES]->field == &Ins::res, "KELVOR_INS_RES is not res");
static_assert(kSettings[KELVOR_INS_VIBS]->field == &Ins::vibs, "KELVOR_INS_VIBS is not vibs");
static_assert(kSettings[KELVOR_INS_VIBD]->field == &Ins::vibd, "KELVOR_INS_VIBD is not vibd");
static_assert(kSettings[KELVOR_INS_PWMS]->field == &Ins::pwms, "KELVOR_INS_PWMS is not pwms");
static_assert(kSettings[KELVOR_INS_PWMD]->field == &Ins::pwmd, "KELVOR_INS_PWMD is not pwmd");
static_assert(kSettings[KELVOR_INS_LEN]->field == &Ins::len, "KELVOR_INS_LEN is not len");

constexpr auto kEnvelopes = ByNumber(kelvor::kInsEnvelopes);
static_assert(EveryNumberTaken(kelvor::kInsEnvelopes),
              "two envelopes have the same KELVOR_ENVELOPE_* number");
static_assert(kEnvelopes[KELVOR_ENVELOPE_AMP]->points == &Ins::adsr,
              "KELVOR_ENVELOPE_AMP is not adsr");
static_assert(kEnvelopes[KELVOR_ENVELOPE_FILTER]->points == &Ins::fadsr,
              "KELVOR_ENVELOPE_FILTER is not fadsr");
constexpr int kEnvelopeCount = static_cast<int>(kEnvelopes.size());

// True, with the message set, inside the song's own break handler: Play
// reports the entry its cursor indexes and moves the cursor only after the
// handler returns, so a render from inside the handler would report the same
// breakpoint again, and could nest without end. Checked before a render
// touches anything of the song's that the outer render still uses. The
// message is set out of line, as Missing's is.
[[gnu::cold, gnu::noinline]] bool RefuseRender() {
  SetLastFailure("a song cannot be rendered from its own break handler");
  return true;
}
inline bool RenderRefused(const kelvor_song* song) {
  return song->rendering ? RefuseRender() : false;
}

// Play, under the lock when it can draw noise from the shared generator;
// refused from the song's own break handler. `after` runs once Play is done,
// before a free that the handler asked for.
template <typename After>
size_t PlayOnce(kelvor_song* song, float* buffer, size_t count, float* const* channels,
                After after) {
  if (RenderRefused(song)) return 0;
  const auto hold = LockUnless(!DrawsSharedNoise(*song));
  song->rendering = true;
  song->Play(buffer, static_cast<unsigned long>(count), channels);
  song->rendering = false;
  after();
  if (song->freeWhenRendered) delete song;
  return count;
}

// The render calls' checks and work, inline in each call: a call that only
// called the other would be a function of a few bytes, which a WebAssembly
// engine tiers up by the bytes it executes, so it would stay baseline code
// for about 200000 calls of every instance, a worklet's first ten minutes.
[[gnu::always_inline]] inline size_t RenderChecked(kelvor_song* song, float* mix,
                                                   float* const* channels, size_t count) {
  if (!Present(song, "song")) return 0;
  if (count > 0 && !Present(mix, "buffer")) return 0;
  return PlayOnce(song, mix, count, channels, [] {});
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// The library and life cycle

const char* kelvor_version(void) {
  return KELVOR_VERSION;
}

const char* kelvor_last_error(void) {
  return LastFailure().c_str();
}

kelvor_song* kelvor_song_new_default(void) {
  try {
    kelvor_song* song = new kelvor_song;
    song->AllocDefSong();
    return song;
  } catch (const std::bad_alloc&) {
    return Fail<kelvor_song*>(nullptr, "out of memory");
  }
}

kelvor_song* kelvor_song_load(const char* path) {
  if (!Present(path, "path")) return nullptr;
  try {
    return Loaded([path](kelvor_song& song) { return song.Load(path); }, path);
  } catch (const std::bad_alloc&) {
    return Fail<kelvor_song*>(nullptr, "out of memory");
  }
}

kelvor_song* kelvor_song_load_memory(const void* data, size_t size) {
  if (!Present(data, "data")) return nullptr;
  if (size == 0) return Fail<kelvor_song*>(nullptr, "song data: empty");
  try {
    return Loaded(
        [data, size](kelvor_song& song) {
          return song.LoadMemory(data, static_cast<unsigned long>(size));
        },
        "song data");
  } catch (const std::bad_alloc&) {
    return Fail<kelvor_song*>(nullptr, "out of memory");
  }
}

void kelvor_song_free(kelvor_song* song) {
  if (song && song->rendering) {
    song->freeWhenRendered = true;
    return;
  }
  delete song;
}

// ---------------------------------------------------------------------------
// Rendering, seeking, timing

size_t kelvor_song_render(kelvor_song* song, float* out, size_t count) {
  return RenderChecked(song, out, nullptr, count);
}

size_t kelvor_song_render_channels(kelvor_song* song, float* mix, float* const* channels,
                                   size_t count) {
  return RenderChecked(song, mix, channels, count);
}

// The mono mix goes into the first half of `interleaved`, whose pairs are
// then written from the channels alone.
size_t kelvor_song_render_stereo(kelvor_song* song, float* interleaved, size_t frames,
                                 const float* pans) {
  if (!Present(song, "song")) return 0;
  if (frames > 0 && !Present(interleaved, "buffer")) return 0;
  const int channels = PlayedChannels(*song);
  if (pans && !kelvor::PansInRange(pans, channels)) {
    return Fail<size_t>(0, "a pan is outside -1..1");
  }
  float* stems[KELVOR_CHANNEL_SLOTS] = {};
  if (RenderRefused(song)) return 0;  // the outer render's channels live in stereoChannels
  // frames × channels must not wrap round to a small buffer that Play overruns.
  if (channels > 0 && frames > song->stereoChannels.max_size() / channels) {
    return Fail<size_t>(0, "out of memory");
  }
  try {
    song->stereoChannels.resize(frames * channels);
  } catch (const std::bad_alloc&) {
    return Fail<size_t>(0, "out of memory");
  }
  for (int c = 0; c < channels; ++c) stems[c] = song->stereoChannels.data() + c * frames;
  return PlayOnce(song, interleaved, frames, stems, [&] {
    kelvor::PanStereo(stems, channels, pans, interleaved, static_cast<unsigned long>(frames));
  });
}

// A seek moves the players only: it draws no noise.
void kelvor_song_seek(kelvor_song* song, uint32_t tick) {
  if (!Present(song, "song")) return;
  song->SetPos(tick);
}

int kelvor_song_seek_exact(kelvor_song* song, uint32_t tick) {
  if (!Present(song, "song")) return -1;
  const std::string problem = kelvor::ExactSeekProblem(*song, tick);
  if (!problem.empty()) return Fail(-1, problem);
  const auto hold = LockUnless(song->OwnNoise());
  song->SeekExact(tick);
  return 0;
}

kelvor_state* kelvor_song_save_state(const kelvor_song* song) {
  if (!Present(song, "song")) return nullptr;
  kelvor_state* state = new (std::nothrow) kelvor_state;
  if (!state) return Fail<kelvor_state*>(nullptr, "out of memory");
  const auto hold = LockUnless(song->OwnNoise());
  song->SaveState(state->state);
  return state;
}

int kelvor_song_restore_state(kelvor_song* song, const kelvor_state* state) {
  if (!Present(song, "song") || !Present(state, "state")) return -1;
  const auto hold = LockUnless(song->OwnNoise());
  return song->RestoreState(state->state);
}

void kelvor_state_free(kelvor_state* state) {
  delete state;
}

int kelvor_song_set_own_noise(kelvor_song* song, int on) {
  if (!Present(song, "song")) return -1;
  song->SetOwnNoise(on != 0);
  return 0;
}

int kelvor_song_own_noise(const kelvor_song* song) {
  return Present(song, "song") ? song->OwnNoise() : -1;
}

uint32_t kelvor_song_position(const kelvor_song* song) {
  return Present(song, "song") ? song->pos : 0;
}

uint64_t kelvor_song_pass_ticks(const kelvor_song* song) {
  return Present(song, "song") ? song->PassTicks() : 0;
}

uint64_t kelvor_song_channel_pass_ticks(const kelvor_song* song, int channel) {
  if (!ChannelAt(song, channel)) return 0;
  return song->ChannelPassTicks(static_cast<unsigned char>(channel));
}

unsigned kelvor_song_tick_samples(const kelvor_song* song) {
  return Present(song, "song") ? song->spspal : 0;
}

int kelvor_song_set_tick_samples(kelvor_song* song, unsigned samples) {
  if (!Present(song, "song")) return -1;
  if (samples > KELVOR_TICK_SAMPLES_MAX) {
    return Fail(-1, "samples per tick above " + std::to_string(KELVOR_TICK_SAMPLES_MAX));
  }
  song->spspal = static_cast<uint16_t>(samples);
  kelvor::LeaveTrack(*song);
  return 0;
}

int kelvor_song_channel_position(const kelvor_song* song, int channel, kelvor_position* out) {
  if (!ChannelAt(song, channel) || !Present(out, "out")) return -1;
  PlayPosition where = {0, 0};
  if (!song->GetPlayPosition(static_cast<unsigned char>(channel), where)) {
    return Fail(-1, "channel has no player");
  }
  *out = {where.entry, where.row};
  return 0;
}

// ---------------------------------------------------------------------------
// Breakpoints

void kelvor_song_set_break_handler(kelvor_song* song, kelvor_break_fn fn, void* user) {
  if (!Present(song, "song")) return;
  song->breakFunction = fn;
  song->breakUser = user;
}

int kelvor_song_set_breakpoint(kelvor_song* song, uint32_t tick, uint32_t command) {
  if (!Present(song, "song") || !Present(song->breakPoints, "breakpoint table")) return -1;
  if (BreakPointAt(*song, tick) < 0 && song->breakPointCount == kByteMax) {
    return Fail(-1, "the breakpoint table is full");
  }
  song->NewBreakPoint(tick, command);
  return 0;
}

int kelvor_song_remove_breakpoint(kelvor_song* song, uint32_t tick) {
  if (!Present(song, "song")) return -1;
  if (BreakPointAt(*song, tick) < 0) return Fail(-1, "no breakpoint at " + std::to_string(tick));
  song->RemoveBreakPoint(tick);
  return 0;
}

int kelvor_song_breakpoint(const kelvor_song* song, uint32_t tick, uint32_t* command) {
  if (!Present(song, "song")) return -1;
  const int index = BreakPointAt(*song, tick);
  if (index < 0) return Fail(-1, "no breakpoint at " + std::to_string(tick));
  if (command) *command = song->breakPoints[index].command;
  return 0;
}

int kelvor_song_breakpoint_count(const kelvor_song* song) {
  return Present(song, "song") ? song->breakPointCount : -1;
}

int kelvor_song_breakpoint_at(const kelvor_song* song, int index, uint32_t* tick,
                              uint32_t* command) {
  if (!Present(song, "song") || !Below(index, song->breakPointCount, "breakpoint")) return -1;
  if (tick) *tick = song->breakPoints[index].pos;
  if (command) *command = song->breakPoints[index].command;
  return 0;
}

int kelvor_song_set_breakpoint_command(kelvor_song* song, int index, uint32_t command) {
  if (!Present(song, "song") || !Below(index, song->breakPointCount, "breakpoint")) return -1;
  song->breakPoints[index].command = command;
  return 0;
}

// ---------------------------------------------------------------------------
// Files and messages

void* kelvor_song_save_memory(kelvor_song* song, int binary, size_t* size) {
  if (size) *size = 0;
  if (!Present(song, "song") || !Present(size, "size")) return nullptr;
  const std::string problem = kelvor::SaveProblem(*song);
  if (!problem.empty()) return Fail<void*>(nullptr, "the song cannot be saved: " + problem);
  unsigned long length = 0;
  void* data = song->SaveMemory(binary != 0, &length);
  if (!data) return Fail<void*>(nullptr, "out of memory");
  *size = length;
  return data;
}

// Written from the bytes in memory, so that every failure of the file
// (opening, writing, closing) is seen.
int kelvor_song_save(kelvor_song* song, const char* path, int binary) {
  if (!Present(path, "path")) return -1;
  size_t size = 0;
  void* data = kelvor_song_save_memory(song, binary, &size);
  if (!data) return -1;
  int error = 0;  // errno of the first step that failed
  FILE* file = std::fopen(path, "wb");
  if (!file) error = errno;
  if (file && std::fwrite(data, 1, size, file) != size) error = errno ? errno : EIO;
  if (file && std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
  std::free(data);
  if (!error) return 0;
  return Fail(-1, std::string(path) + ": " + std::strerror(error));
}

void kelvor_free(void* block) {
  std::free(block);
}

void kelvor_set_log(kelvor_log_fn fn, void* user) {
  kelvor::SetLog(fn, user);
}

void kelvor_set_log_with_levels(kelvor_log_level_fn fn, void* user) {
  static_assert(KELVOR_LOG_TRACE == static_cast<int>(kelvor::LogLevel::Trace) &&
                    KELVOR_LOG_REPORT == static_cast<int>(kelvor::LogLevel::Report) &&
                    KELVOR_LOG_FAILURE == static_cast<int>(kelvor::LogLevel::Failure),
                "the C levels are the library's");
  kelvor::SetLevelLog(fn, user);
}

// ---------------------------------------------------------------------------
// Counts, New and Remove

int kelvor_song_channel_count(const kelvor_song* song) {
  return Present(song, "song") ? song->channelCount : -1;
}

int kelvor_song_part_count(const kelvor_song* song) {
  return Present(song, "song") ? song->partCount : -1;
}

int kelvor_song_ins_count(const kelvor_song* song) {
  return Present(song, "song") ? song->insCount : -1;
}

int kelvor_song_new_channel(kelvor_song* song) {
  if (!Present(song, "song") || !Present(song->channels, "channel table")) return -1;
  if (song->channelCount >= KELVOR_CHANNEL_SLOTS) return Fail(-1, "the song has 4 channels");
  try {
    return song->NewChannel();
  } catch (const std::bad_alloc&) {
    return Fail(-1, "out of memory");
  }
}

int kelvor_song_remove_channels(kelvor_song* song) {
  if (!Present(song, "song")) return -1;
  song->RemoveChannel(0);
  return 0;
}

int kelvor_song_new_part(kelvor_song* song, int template_part) {
  if (!Present(song, "song") || !Present(song->parts, "part table")) return -1;
  Part* tmpl = nullptr;
  if (template_part != -1 && !(tmpl = PartAt(song, template_part))) return -1;
  const int index = song->NewPart(tmpl);
  return index >= 0 ? index : Fail(-1, "the song has 255 parts");
}

int kelvor_song_remove_parts(kelvor_song* song) {
  if (!Present(song, "song")) return -1;
  song->RemovePart(0);
  return 0;
}

// A player reads its part's rows afresh at each row, and a missing buffer
// as empty rows, so the slot's buffer can go.
int kelvor_song_remove_last_part(kelvor_song* song) {
  if (!Present(song, "song") || !Present(song->parts, "part table")) return -1;
  if (song->partCount < 2) return Fail(-1, "the song has no part to remove but part 0");
  kelvor::LeaveTrack(*song);
  Part& slot = song->parts[song->partCount - 1];
  std::free(slot.name);
  std::free(slot.rows);
  slot = Part{};
  --song->partCount;
  return 0;
}

int kelvor_song_move_part(kelvor_song* song, int from, int to) {
  if (!PartAt(song, from) || !EditedPartAt(song, to)) return -1;
  Part* parts = song->parts;
  const Part moved = parts[from];
  if (from < to) {
    std::memmove(&parts[from], &parts[from + 1], sizeof(Part) * static_cast<size_t>(to - from));
  } else {
    std::memmove(&parts[to + 1], &parts[to], sizeof(Part) * static_cast<size_t>(from - to));
  }
  parts[to] = moved;
  return 0;
}

int kelvor_song_new_ins(kelvor_song* song, int template_ins) {
  if (!Present(song, "song") || !Present(song->ins, "instrument table")) return -1;
  Ins* tmpl = nullptr;
  if (template_ins != -1 && !(tmpl = InsAt(song, template_ins))) return -1;
  const int index = song->NewIns(tmpl);
  song->stepsSelectNoise = -1;
  return index >= 0 ? index : Fail(-1, "the song has 255 instruments");
}

// The step table stays allocated and is only cleared: a voice that played
// the instrument may still read it, and NewIns takes it up again.
int kelvor_song_remove_last_ins(kelvor_song* song) {
  if (!Present(song, "song") || !Present(song->ins, "instrument table")) return -1;
  if (song->insCount < 2) return Fail(-1, "the song has no instrument to remove");
  kelvor::LeaveTrack(*song);
  Ins& slot = song->ins[song->insCount - 1];
  uint8_t* steps = slot.steps;
  if (steps) std::memset(steps, 0, 2 * KELVOR_INS_STEPS);
  std::free(slot.name);
  std::free(slot.adsr);
  std::free(slot.fadsr);
  slot = Ins{};
  slot.steps = steps;
  --song->insCount;
  song->stepsSelectNoise = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Names

const char* kelvor_song_name(const kelvor_song* song) {
  return Present(song, "song") ? NameOf(song->name) : nullptr;
}

int kelvor_song_set_name(kelvor_song* song, const char* name) {
  if (!Present(song, "song") || !FileName(name)) return -1;
  ReplaceName(song->name, name, kSongDefaultName);
  return 0;
}

const char* kelvor_song_channel_name(const kelvor_song* song, int channel) {
  const Channel* record = ChannelAt(song, channel);
  return record ? NameOf(record->name) : nullptr;
}

int kelvor_song_set_channel_name(kelvor_song* song, int channel, const char* name) {
  Channel* record = ChannelAt(song, channel);
  if (!record || !FileName(name)) return -1;
  record->SetName(name);
  return 0;
}

const char* kelvor_song_part_name(const kelvor_song* song, int part) {
  const Part* record = PartAt(song, part);
  return record ? NameOf(record->name) : nullptr;
}

int kelvor_song_set_part_name(kelvor_song* song, int part, const char* name) {
  Part* record = PartAt(song, part);
  if (!record || !FileName(name)) return -1;
  record->SetName(name);
  return 0;
}

const char* kelvor_song_ins_name(const kelvor_song* song, int ins) {
  const Ins* record = InsAt(song, ins);
  return record ? NameOf(record->name) : nullptr;
}

int kelvor_song_set_ins_name(kelvor_song* song, int ins, const char* name) {
  Ins* record = EditableInsAt(song, ins);
  if (!record || !FileName(name)) return -1;
  record->SetName(name);
  return 0;
}

// ---------------------------------------------------------------------------
// Order lists

int kelvor_song_channel_length(const kelvor_song* song, int channel) {
  const Channel* record = ChannelAt(song, channel);
  return record ? record->len : -1;
}

int kelvor_song_set_channel_length(kelvor_song* song, int channel, int length) {
  Channel* record = EditedChannelAt(song, channel);
  // A song file holds no channel of 0 entries.
  if (!record || !InRange(length, 1, kByteMax, "length")) return -1;
  record->len = static_cast<uint8_t>(length);
  return 0;
}

int kelvor_song_order_entry(const kelvor_song* song, int channel, int entry,
                            kelvor_order_entry* out) {
  const Channel* record = ChannelAt(song, channel);
  if (!record || !Below(entry, KELVOR_ORDER_ENTRIES, "entry") || !Present(out, "out") ||
      !Present(record->order, "order list")) {
    return -1;
  }
  out->part = record->order[2 * entry];
  out->transpose = static_cast<int8_t>(record->order[2 * entry + 1]);
  return 0;
}

int kelvor_song_set_order_entry(kelvor_song* song, int channel, int entry, int part,
                                int transpose) {
  Channel* record = EditedChannelAt(song, channel);
  if (!record || !Below(entry, KELVOR_ORDER_ENTRIES, "entry") ||
      !InRange(part, 0, kByteMax, "part") || !InRange(transpose, -128, 127, "transpose") ||
      !Present(record->order, "order list")) {
    return -1;
  }
  record->order[2 * entry] = static_cast<uint8_t>(part);
  record->order[2 * entry + 1] = static_cast<uint8_t>(transpose);
  return 0;
}

// ---------------------------------------------------------------------------
// Parts

int kelvor_song_part_speed(const kelvor_song* song, int part) {
  const Part* record = PartAt(song, part);
  return record ? record->sps : -1;
}

int kelvor_song_set_part_speed(kelvor_song* song, int part, int speed) {
  Part* record = EditedPartAt(song, part);
  if (!record || !InRange(speed, 0, kByteMax, "speed")) return -1;
  record->sps = static_cast<uint8_t>(speed);
  return 0;
}

int kelvor_song_part_length(const kelvor_song* song, int part) {
  const Part* record = PartAt(song, part);
  return record ? record->len : -1;
}

int kelvor_song_set_part_length(kelvor_song* song, int part, int length) {
  Part* record = EditedPartAt(song, part);
  if (!record || !InRange(length, 0, kByteMax, "length")) return -1;
  record->len = static_cast<uint8_t>(length);
  return 0;
}

int kelvor_song_row(const kelvor_song* song, int part, int row, kelvor_row* out) {
  const Part* record = PartAt(song, part);
  if (!record || !Below(row, KELVOR_PART_ROWS, "row") || !Present(out, "out")) return -1;
  const uint8_t* bytes = record->rows ? record->rows + 3 * row : nullptr;
  *out = bytes ? kelvor_row{bytes[0], bytes[1], bytes[2]} : kelvor_row{0, 0, 0};
  return 0;
}

int kelvor_song_set_row(kelvor_song* song, int part, int row, int note, int ins, int eff) {
  Part* record = EditedPartAt(song, part);
  if (!record || !Below(row, KELVOR_PART_ROWS, "row") || !AllBytes({note, ins, eff})) return -1;
  // A song file naming an instrument past the song's does not load.
  if (!Below(ins, song->insCount, "instrument")) return -1;
  uint8_t* rows = Filled(record->rows, 3 * KELVOR_PART_ROWS);
  if (!rows) return Fail(-1, "out of memory");
  rows[3 * row] = static_cast<uint8_t>(note);
  rows[3 * row + 1] = static_cast<uint8_t>(ins);
  rows[3 * row + 2] = static_cast<uint8_t>(eff);
  return 0;
}

char* kelvor_note_name(int note, char* buffer) {
  static const char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";  // two letters a semitone
  if (!Present(buffer, "buffer") || !InRange(note, 0, kByteMax, "note")) return nullptr;
  if (note == 0) {
    std::memcpy(buffer, "---", 4);
    return buffer;
  }
  char* out = buffer;
  *out++ = kNames[2 * (note % 12)];
  *out++ = kNames[2 * (note % 12) + 1];
  int octave = note / 12 - 5;  // -5 to 16
  if (octave < 0) *out++ = '-';
  octave = octave < 0 ? -octave : octave;
  if (octave >= 10) *out++ = static_cast<char>('0' + octave / 10);
  *out++ = static_cast<char>('0' + octave % 10);
  *out = '\0';
  return buffer;
}

// ---------------------------------------------------------------------------
// Instruments

int kelvor_song_ins_setting(const kelvor_song* song, int ins, int setting) {
  const Ins* record = InsAt(song, ins);
  if (!record || !Below(setting, kSettingCount, "setting")) return -1;
  return record->*kSettings[setting]->field;
}

int kelvor_song_set_ins_setting(kelvor_song* song, int ins, int setting, int value) {
  Ins* record = EditableInsAt(song, ins);
  if (!record || !Below(setting, kSettingCount, "setting") ||
      !InRange(value, 0, kByteMax, "value")) {
    return -1;
  }
  if (!record->steps) return Fail(-1, "instrument has no step table");
  record->*kSettings[setting]->field = static_cast<uint8_t>(value);
  return 0;
}

int kelvor_song_step(const kelvor_song* song, int ins, int step, kelvor_step* out) {
  const Ins* record = InsAt(song, ins);
  const int capacity = ins == 0 ? 1 : KELVOR_INS_STEPS;
  if (!record || !Below(step, capacity, "step") || !Present(out, "out")) return -1;
  const uint8_t* bytes = record->steps ? record->steps + 2 * step : nullptr;
  *out = bytes ? kelvor_step{bytes[0], bytes[1]} : kelvor_step{0, 0};
  return 0;
}

// The voice keeps the step table's address from its trigger on, so a table
// is never created here.
int kelvor_song_set_step(kelvor_song* song, int ins, int step, int note, int mask) {
  Ins* record = EditableInsAt(song, ins);
  if (!record || !Below(step, KELVOR_INS_STEPS, "step") || !AllBytes({note, mask})) return -1;
  if (!record->steps) return Fail(-1, "instrument has no step table");
  record->steps[2 * step] = static_cast<uint8_t>(note);
  record->steps[2 * step + 1] = static_cast<uint8_t>(mask);
  return 0;
}

int kelvor_song_envelope_length(const kelvor_song* song, int ins, int envelope) {
  const Ins* record = InsAt(song, ins);
  if (!record || !Below(envelope, kEnvelopeCount, "envelope")) return -1;
  return record->*kEnvelopes[envelope]->length;
}

int kelvor_song_set_envelope_length(kelvor_song* song, int ins, int envelope, int length) {
  Ins* record = EditableInsAt(song, ins);
  if (!record || !Below(envelope, kEnvelopeCount, "envelope") ||
      !InRange(length, 0, KELVOR_ENVELOPE_POINTS, "length")) {
    return -1;
  }
  const kelvor::EnvelopeField& fields = *kEnvelopes[envelope];
  if (!Filled(record->*fields.points, 2 * KELVOR_ENVELOPE_POINTS)) return Fail(-1, "out of memory");
  record->*fields.length = static_cast<uint8_t>(length);
  return 0;
}

int kelvor_song_envelope_point(const kelvor_song* song, int ins, int envelope, int point,
                               kelvor_point* out) {
  const Ins* record = InsAt(song, ins);
  const int capacity = ins == 0 ? 1 : KELVOR_ENVELOPE_POINTS;
  if (!record || !Below(envelope, kEnvelopeCount, "envelope") || !Below(point, capacity, "point") ||
      !Present(out, "out")) {
    return -1;
  }
  const uint8_t* points = record->*kEnvelopes[envelope]->points;
  *out = points ? kelvor_point{points[2 * point], points[2 * point + 1]} : kelvor_point{0, 0};
  return 0;
}

int kelvor_song_set_envelope_point(kelvor_song* song, int ins, int envelope, int point, int time,
                                   int level) {
  Ins* record = EditableInsAt(song, ins);
  if (!record || !Below(envelope, kEnvelopeCount, "envelope") ||
      !Below(point, KELVOR_ENVELOPE_POINTS, "point") || !AllBytes({time, level})) {
    return -1;
  }
  uint8_t* points = Filled(record->*kEnvelopes[envelope]->points, 2 * KELVOR_ENVELOPE_POINTS);
  if (!points) return Fail(-1, "out of memory");
  points[2 * point] = static_cast<uint8_t>(time);
  points[2 * point + 1] = static_cast<uint8_t>(level);
  return 0;
}

}  // extern "C"
