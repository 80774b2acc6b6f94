// The api target's program read as calls on the C interface: two handles
// (either may be NULL, freed or never made), loading from memory, rendering,
// seeking, saving to memory, and every record call with any index and value.
// Each call must give its failure value, with a message, exactly when its
// arguments are out of range, and a write must read back. Besides: play
// states saved from either handle and restored into either, after any edits;
// exact seeks, checked against a copy loaded from the saved bytes and played
// straight from tick 0; the song's own noise on and off; stereo renders with
// pans of any value, which must match the mono render where they centre.
#ifndef KELVOR_FUZZ_C_PROGRAM_H
#define KELVOR_FUZZ_C_PROGRAM_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "kelvor_c.h"
#include "savecheck.h"

namespace fuzz {

class CProgram {
 public:
  CProgram(const uint8_t* data, size_t size) : in_(data, size) {}
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;
  ~CProgram() {
    for (kelvor_song* song : songs_) kelvor_song_free(song);
    for (kelvor_state* state : states_) kelvor_state_free(state);
  }

  void Run() {
    kelvor_set_log(Quiet, nullptr);
    songs_[0] = kelvor_song_new_default();
    while (in_.remaining_bytes() > 0) Step(in_.Byte());
    kelvor_set_log(nullptr, nullptr);
  }

 private:
  static void Quiet(void*, const char*) {}
  static void Ignore(void*, uint32_t) {}

  // Mostly near the ranges' edges (-2 to 261), sometimes any int.
  int Any() {
    const uint8_t how = in_.Byte();
    if (how < 240) return in_.Byte() + (how & 7) - 2;
    return static_cast<int>(in_.Word32());
  }
  static bool Within(int value, int low, int high) { return value >= low && value <= high; }
  static bool Byte(int value) { return Within(value, 0, 255); }

  // The result of a call that fails exactly when `valid` is false.
  static void Expect(bool valid, int result) {
    if (valid) {
      FUZZ_CHECK(result == 0);
    } else {
      FUZZ_CHECK(result == -1 && kelvor_last_error()[0] != '\0');
    }
  }

  int Count(int (*count)(const kelvor_song*)) const { return song_ ? count(song_) : 0; }
  bool Channel(int c) const { return song_ && Within(c, 0, Count(kelvor_song_channel_count) - 1); }
  bool Part(int p) const { return song_ && Within(p, 0, Count(kelvor_song_part_count) - 1); }
  bool Ins(int i) const { return song_ && Within(i, 0, Count(kelvor_song_ins_count) - 1); }

  void Step(uint8_t op) {
    slot_ = op >> 7;  // the top bit picks the handle
    song_ = songs_[slot_];
    switch (op % 20) {
      case 0:
        Replace(kelvor_song_new_default());
        break;
      case 1: {
        const std::vector<uint8_t> file = in_.Bytes(in_.Word16() % 2048);
        Replace(kelvor_song_load_memory(file.empty() ? nullptr : file.data(), file.size()));
        break;
      }
      case 2:
        SaveAndLoad(in_.Byte() & 1);
        break;
      case 3:
        Replace(nullptr);
        break;
      case 4:
        Render();
        break;
      case 5: {
        const uint32_t tick = in_.Byte() & 1 ? in_.Word32() : in_.Byte();
        kelvor_song_seek(song_, tick);
        if (song_) FUZZ_CHECK(kelvor_song_position(song_) == tick);
        break;
      }
      case 6:
        OrderEntry();
        break;
      case 7:
        Row();
        break;
      case 8:
        Lengths();
        break;
      case 9:
        InsSetting();
        break;
      case 10:
        Tables();
        break;
      case 11:
        Names();
        break;
      case 12:
        Breakpoints();
        break;
      case 13:
        NewAndRemove();
        break;
      case 14:
        Timing();
        break;
      case 15:
        kelvor_song_set_break_handler(song_, in_.Byte() & 1 ? Ignore : nullptr, nullptr);
        break;
      case 16:
        States();
        break;
      case 17:
        SeekExact();
        break;
      case 18: {
        const int on = in_.Byte() % 3 - 1;  // -1 counts as on
        Expect(song_ != nullptr, kelvor_song_set_own_noise(song_, on));
        FUZZ_CHECK(kelvor_song_own_noise(song_) == (song_ ? on != 0 : -1));
        break;
      }
      default:
        RenderStereo();
        break;
    }
  }

  // Two states, each saved from whichever handle is current (or NULL) and
  // restored into any song, however it was edited or replaced since.
  void States() {
    const uint8_t how = in_.Byte();
    kelvor_state*& state = states_[how >> 1 & 1];
    if (how & 1) {
      kelvor_state_free(state);
      state = kelvor_song_save_state(song_);
      FUZZ_CHECK((state != nullptr) == (song_ != nullptr));
      return;
    }
    const int restored = kelvor_song_restore_state(song_, state);
    if (!song_ || !state) {
      Expect(false, restored);
      return;
    }
    FUZZ_CHECK(restored == 0 || (restored == -1 && kelvor_last_error()[0] != '\0'));
    if (restored == 0) CheckReplays();
  }

  // Rendering from a state twice gives the same samples.
  void CheckReplays() {
    kelvor_state* here = kelvor_song_save_state(song_);
    FUZZ_CHECK(here != nullptr);
    const size_t count = 1 + in_.Byte() * 8;
    std::vector<float> first(count), second(count);
    FUZZ_CHECK(kelvor_song_render(song_, first.data(), count) == count);
    FUZZ_CHECK(kelvor_song_restore_state(song_, here) == 0);
    FUZZ_CHECK(kelvor_song_render(song_, second.data(), count) == count);
    kelvor_state_free(here);
    FUZZ_CHECK(std::memcmp(first.data(), second.data(), count * sizeof(float)) == 0);
  }

  static constexpr uint64_t kMostStraightSamples = 200000;

  // Forward or back; the position is the tick sought. With its own noise,
  // the song then renders what its saved bytes, loaded and played from tick
  // 0 to there, render next.
  void SeekExact() {
    const unsigned samples =
        song_ && kelvor_song_tick_samples(song_) ? kelvor_song_tick_samples(song_) : 1;
    const uint32_t most = static_cast<uint32_t>(kMostStraightSamples / samples);
    const uint32_t from = song_ ? kelvor_song_position(song_) : 0;
    const uint32_t tick = in_.Byte() & 1 ? in_.Word16() % (most + 1) : from + in_.Byte() - 128;
    if (static_cast<uint64_t>(tick) * samples > 2 * kMostStraightSamples) return;
    Expect(song_ != nullptr, kelvor_song_seek_exact(song_, tick));
    if (!song_) return;
    FUZZ_CHECK(kelvor_song_position(song_) == tick);
    if (kelvor_song_own_noise(song_) != 1) return;
    size_t size = 0;
    void* bytes = kelvor_song_save_memory(song_, in_.Byte() & 1, &size);
    kelvor_song* straight = bytes ? kelvor_song_load_memory(bytes, size) : nullptr;
    kelvor_free(bytes);
    if (!straight) return;  // a song a file cannot hold
    kelvor_song_set_own_noise(straight, 1);
    std::vector<float> skipped(static_cast<size_t>(tick) * samples);
    FUZZ_CHECK(kelvor_song_render(straight, skipped.data(), skipped.size()) == skipped.size());
    const size_t count = 1 + in_.Word16() % 2048;
    std::vector<float> sought(count), played(count);
    FUZZ_CHECK(kelvor_song_render(song_, sought.data(), count) == count);
    FUZZ_CHECK(kelvor_song_render(straight, played.data(), count) == count);
    kelvor_song_free(straight);
    FUZZ_CHECK(std::memcmp(sought.data(), played.data(), count * sizeof(float)) == 0);
  }

  // A pan of any float; the stereo render takes only -1..1.
  float Pan() {
    static const float kPans[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  0.5f,
                                  -0.25f,
                                  1.0000001f,
                                  -1.0000001f,
                                  1e30f,
                                  -1e-45f,
                                  __builtin_nanf(""),
                                  __builtin_inff(),
                                  -__builtin_inff()};
    const uint8_t how = in_.Byte();
    if (how < 208) return kPans[how % (sizeof kPans / sizeof kPans[0])];
    const uint32_t bits = in_.Word32();
    float pan;
    std::memcpy(&pan, &bits, sizeof pan);
    return pan;
  }

  // Stereo with NULL or given pans (only the first channel-count are read);
  // where every pan centres, both sides are the mono render's samples.
  void RenderStereo() {
    const size_t frames = in_.Word16() % 2048;
    const uint8_t how = in_.Byte();
    float pans[KELVOR_CHANNEL_SLOTS];
    for (float& pan : pans) pan = Pan();
    const int channels = Count(kelvor_song_channel_count);
    bool inRange = true, centred = true;
    for (int c = 0; c < channels; ++c) {
      inRange = inRange && pans[c] >= -1.0f && pans[c] <= 1.0f;
      centred = centred && pans[c] == 0.0f;
    }
    const float* given = how & 1 ? pans : nullptr;
    std::vector<float> interleaved(2 * frames + 1, 2.0f);
    float* out = how & 2 ? nullptr : interleaved.data();
    kelvor_state* before = song_ ? kelvor_song_save_state(song_) : nullptr;
    const size_t done = kelvor_song_render_stereo(song_, out, frames, given);
    const bool valid = song_ && (out || frames == 0) && (!given || inRange);
    FUZZ_CHECK(done == (valid ? frames : 0));
    if (!valid) FUZZ_CHECK(kelvor_last_error()[0] != '\0');
    if (valid && out) {
      for (size_t i = 0; i < 2 * frames; ++i) {
        FUZZ_CHECK(interleaved[i] >= -1.0f && interleaved[i] <= 1.0f);
      }
      FUZZ_CHECK(interleaved[2 * frames] == 2.0f);  // nothing past the frames
      if ((!given || centred) && before) CheckCentred(interleaved, frames, before);
    }
    kelvor_state_free(before);
  }

  // Both sides against the mono render of the same samples.
  void CheckCentred(const std::vector<float>& interleaved, size_t frames, kelvor_state* before) {
    kelvor_state* after = kelvor_song_save_state(song_);
    FUZZ_CHECK(kelvor_song_restore_state(song_, before) == 0);
    std::vector<float> mono(frames);
    FUZZ_CHECK(kelvor_song_render(song_, mono.data(), frames) == frames);
    FUZZ_CHECK(kelvor_song_restore_state(song_, after) == 0);
    kelvor_state_free(after);
    for (size_t i = 0; i < frames; ++i) {
      FUZZ_CHECK(std::memcmp(&interleaved[2 * i], &mono[i], sizeof(float)) == 0);
      FUZZ_CHECK(std::memcmp(&interleaved[2 * i + 1], &mono[i], sizeof(float)) == 0);
    }
  }

  void Replace(kelvor_song* song) {
    kelvor_song_free(songs_[slot_]);
    songs_[slot_] = song;
  }

  // Saved bytes load back (when the song is one a file holds) and save again
  // to the same bytes.
  void SaveAndLoad(bool binary) {
    size_t size = 1;
    void* bytes = kelvor_song_save_memory(song_, binary, &size);
    // A song is refused, with the reason, when a file would not bring it
    // back: an order list of no entries (a new channel has one), a part of
    // no rows that plays its row 0, an instrument of no steps that plays its
    // step 0, or a name too long for a file that a
    // binary file still brought in.
    if (bytes) FUZZ_CHECK(song_ && Saveable());
    if (!bytes) {
      FUZZ_CHECK(size == 0);
      if (song_) FUZZ_CHECK(kelvor_last_error()[0] != '\0');
      if (song_ && Saveable()) FUZZ_CHECK(std::strstr(kelvor_last_error(), "name"));
      return;
    }
    kelvor_song* loaded = kelvor_song_load_memory(bytes, size);
    if (loaded) {
      size_t again_size = 0;
      void* again = kelvor_song_save_memory(loaded, binary, &again_size);
      FUZZ_CHECK(again && again_size == size && std::memcmp(again, bytes, size) == 0);
      kelvor_free(again);
      kelvor_song_free(songs_[1]);
      songs_[1] = loaded;
      song_ = nullptr;
    }
    kelvor_free(bytes);
  }

  void Render() {
    const size_t count = in_.Word16() % 2048;
    const uint8_t mask = in_.Byte();
    std::vector<float> mix(count + 1, 2.0f);
    std::vector<std::vector<float>> own(KELVOR_CHANNEL_SLOTS, std::vector<float>(count + 1, 2.0f));
    float* channels[KELVOR_CHANNEL_SLOTS] = {};
    for (int c = 0; c < KELVOR_CHANNEL_SLOTS; ++c) {
      if (mask & (1 << c)) channels[c] = own[c].data();
    }
    float* out = mask & 0x40 ? nullptr : mix.data();
    const size_t done = mask & 0x80 ? kelvor_song_render_channels(song_, out, channels, count)
                                    : kelvor_song_render(song_, out, count);
    const bool valid = song_ && (out || count == 0);
    FUZZ_CHECK(done == (valid ? count : 0));
    if (!valid || !out) return;
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(mix[i] >= -1.0f && mix[i] <= 1.0f);
    FUZZ_CHECK(mix[count] == 2.0f);  // nothing past the count
  }

  bool Saveable() const {
    for (int c = 0; c < Count(kelvor_song_channel_count); ++c) {
      if (kelvor_song_channel_length(song_, c) < 1) return false;
    }
    for (int p = 0; p < Count(kelvor_song_part_count); ++p) {
      kelvor_row first = {0, 0, 0};
      kelvor_song_row(song_, p, 0, &first);
      if (kelvor_song_part_length(song_, p) == 0 && (first.note || first.ins || first.eff)) {
        return false;
      }
    }
    for (int i = 1; i < Count(kelvor_song_ins_count); ++i) {
      kelvor_step first = {0, 0};
      kelvor_song_step(song_, i, 0, &first);
      if ((kelvor_song_ins_setting(song_, i, KELVOR_INS_LEN) & KELVOR_STEPS_MASK) == 0 &&
          (first.note || first.mask)) {
        return false;
      }
    }
    return true;
  }

  void OrderEntry() {
    const int c = Any(), entry = Any(), part = Any(), transpose = Any();
    const bool at = Channel(c) && Within(entry, 0, KELVOR_ORDER_ENTRIES - 1);
    Expect(at && Byte(part) && Within(transpose, -128, 127),
           kelvor_song_set_order_entry(song_, c, entry, part, transpose));
    kelvor_order_entry read = {0, 0};
    Expect(at, kelvor_song_order_entry(song_, c, entry, &read));
    if (at && Byte(part) && Within(transpose, -128, 127)) {
      FUZZ_CHECK(read.part == part && read.transpose == transpose);
    }
  }

  void Row() {
    const int p = Any(), row = Any(), note = Any(), ins = Any(), eff = Any();
    const bool at = Part(p) && Within(row, 0, KELVOR_PART_ROWS - 1);
    // A row naming an instrument past the song's would make it unloadable.
    const bool values = Byte(note) && Within(ins, 0, Count(kelvor_song_ins_count) - 1) && Byte(eff);
    Expect(at && values, kelvor_song_set_row(song_, p, row, note, ins, eff));
    kelvor_row read = {0, 0, 0};
    Expect(at, kelvor_song_row(song_, p, row, &read));
    if (at && values) FUZZ_CHECK(read.note == note && read.ins == ins && read.eff == eff);
  }

  // Lengths and speeds of channels and parts, read back.
  void Lengths() {
    const int which = in_.Byte() % 3, index = Any(), value = Any();
    const bool at = which == 0 ? Channel(index) : Part(index);
    int set = 0, read = 0;
    if (which == 0) {
      set = kelvor_song_set_channel_length(song_, index, value);
      read = kelvor_song_channel_length(song_, index);
    } else if (which == 1) {
      set = kelvor_song_set_part_length(song_, index, value);
      read = kelvor_song_part_length(song_, index);
    } else {
      set = kelvor_song_set_part_speed(song_, index, value % 8);  // short rows play further
      read = kelvor_song_part_speed(song_, index);
    }
    const int stored = which == 2 ? value % 8 : value;
    // A song file holds no order list of 0 entries.
    const bool taken = Byte(stored) && (which != 0 || stored > 0);
    Expect(at && taken, set);
    if (!at) FUZZ_CHECK(read == -1);
    if (at && taken) FUZZ_CHECK(read == stored);
  }

  void InsSetting() {
    const int i = Any(), setting = Any(), value = Any();
    const bool known = Within(setting, 0, KELVOR_INS_SETTING_COUNT - 1);
    Expect(Ins(i) && i != 0 && known && Byte(value),
           kelvor_song_set_ins_setting(song_, i, setting, value));
    const int read = kelvor_song_ins_setting(song_, i, setting);
    if (!Ins(i) || !known) FUZZ_CHECK(read == -1);
    if (Ins(i) && i != 0 && known && Byte(value)) FUZZ_CHECK(read == value);
  }

  // A step, an envelope's length or one of its points.
  void Tables() {
    const int which = in_.Byte() % 3, i = Any(), index = Any(), a = Any(), b = Any();
    const bool editable = Ins(i) && i != 0;
    if (which == 0) {
      const bool at = Within(index, 0, (i == 0 ? 1 : KELVOR_INS_STEPS) - 1);
      Expect(editable && at && Byte(a) && Byte(b), kelvor_song_set_step(song_, i, index, a, b));
      kelvor_step read = {0, 0};
      Expect(Ins(i) && at, kelvor_song_step(song_, i, index, &read));
      if (editable && at && Byte(a) && Byte(b)) FUZZ_CHECK(read.note == a && read.mask == b);
      return;
    }
    const int envelope = which - 1;
    if (a & 1) {
      Expect(editable && Within(b, 0, KELVOR_ENVELOPE_POINTS),
             kelvor_song_set_envelope_length(song_, i, envelope, b));
      const int read = kelvor_song_envelope_length(song_, i, envelope);
      if (editable && Within(b, 0, KELVOR_ENVELOPE_POINTS)) FUZZ_CHECK(read == b);
      return;
    }
    const int level = Any();
    const bool at = Within(index, 0, (i == 0 ? 1 : KELVOR_ENVELOPE_POINTS) - 1);
    Expect(editable && at && Byte(b) && Byte(level),
           kelvor_song_set_envelope_point(song_, i, envelope, index, b, level));
    kelvor_point read = {0, 0};
    Expect(Ins(i) && at, kelvor_song_envelope_point(song_, i, envelope, index, &read));
    if (editable && at && Byte(b) && Byte(level)) FUZZ_CHECK(read.time == b && read.level == level);
  }

  void Names() {
    const int which = in_.Byte() % 4, index = Any();
    const std::string text = in_.Text();
    const char* name = text.empty() ? nullptr : text.c_str();
    // Names a song file would not carry as they are are refused.
    const bool fits = text.find('\n') == std::string::npos && text.size() <= kelvor::kFileNameBytes;
    int set = -1;
    const char* read = nullptr;
    bool at = song_ != nullptr;
    switch (which) {
      case 0:
        set = kelvor_song_set_name(song_, name);
        read = kelvor_song_name(song_);
        break;
      case 1:
        at = Channel(index);
        set = kelvor_song_set_channel_name(song_, index, name);
        read = kelvor_song_channel_name(song_, index);
        break;
      case 2:
        at = Part(index);
        set = kelvor_song_set_part_name(song_, index, name);
        read = kelvor_song_part_name(song_, index);
        break;
      default:
        set = kelvor_song_set_ins_name(song_, index, name);
        read = kelvor_song_ins_name(song_, index);
        at = Ins(index);
        Expect(at && index != 0 && fits, set);
        FUZZ_CHECK((read != nullptr) == at);
        return;
    }
    Expect(at && fits, set);
    FUZZ_CHECK((read != nullptr) == at);
    if (at && fits && name) FUZZ_CHECK(text == read);
  }

  void Breakpoints() {
    const int which = in_.Byte() % 4;
    const uint32_t tick = in_.Byte() & 1 ? in_.Word32() : in_.Byte();
    const uint32_t command = in_.Word32();
    const int count = Count(kelvor_song_breakpoint_count);
    uint32_t read = 0;
    const bool there = song_ && kelvor_song_breakpoint(song_, tick, &read) == 0;
    switch (which) {
      case 0:
        Expect(song_ && (there || count < 255), kelvor_song_set_breakpoint(song_, tick, command));
        if (song_ && (there || count < 255)) {
          FUZZ_CHECK(kelvor_song_breakpoint(song_, tick, &read) == 0 && read == command);
        }
        break;
      case 1:
        Expect(there, kelvor_song_remove_breakpoint(song_, tick));
        if (there) FUZZ_CHECK(kelvor_song_breakpoint_count(song_) == count - 1);
        break;
      case 2: {
        const int index = Any();
        uint32_t at = 0;
        Expect(song_ && Within(index, 0, count - 1),
               kelvor_song_breakpoint_at(song_, index, &at, &read));
        Expect(song_ && Within(index, 0, count - 1),
               kelvor_song_set_breakpoint_command(song_, index, command));
        break;
      }
      default:
        break;  // the lookup above
    }
  }

  void NewAndRemove() {
    const int which = in_.Byte() % 5, tmpl = Any() % 260;
    const int channels = Count(kelvor_song_channel_count);
    const int parts = Count(kelvor_song_part_count);
    const int instruments = Count(kelvor_song_ins_count);
    switch (which) {
      case 0: {
        const int index = kelvor_song_new_channel(song_);
        FUZZ_CHECK(index == (song_ && channels < KELVOR_CHANNEL_SLOTS ? channels : -1));
        break;
      }
      case 1: {
        const int index = kelvor_song_new_part(song_, tmpl);
        const bool valid = song_ && parts < 255 && (tmpl == -1 || Within(tmpl, 0, parts - 1));
        FUZZ_CHECK(index == (valid ? parts : -1));
        break;
      }
      case 2: {
        const int index = kelvor_song_new_ins(song_, tmpl);
        const bool valid =
            song_ && instruments < 255 && (tmpl == -1 || Within(tmpl, 0, instruments - 1));
        FUZZ_CHECK((index >= 0) == valid);
        break;
      }
      case 3:
        Expect(song_ != nullptr, kelvor_song_remove_channels(song_));
        break;
      default:
        Expect(song_ != nullptr, kelvor_song_remove_parts(song_));
        break;
    }
  }

  void Timing() {
    const int c = Any();
    kelvor_position where = {0, 0};
    Expect(Channel(c), kelvor_song_channel_position(song_, c, &where));
    const uint64_t pass = kelvor_song_pass_ticks(song_);
    if (Channel(c)) FUZZ_CHECK(kelvor_song_channel_pass_ticks(song_, c) <= pass);
    const unsigned samples = in_.Byte() & 1 ? in_.Word16() % 4 : in_.Word32() % 70000;
    Expect(song_ && samples <= 65535, kelvor_song_set_tick_samples(song_, samples));
    if (song_ && samples <= 65535) FUZZ_CHECK(kelvor_song_tick_samples(song_) == samples);
  }

  Reader in_;
  kelvor_song* songs_[2] = {nullptr, nullptr};
  kelvor_state* states_[2] = {nullptr, nullptr};
  int slot_ = 0;
  kelvor_song* song_ = nullptr;  // the handle of the current call, songs_[slot_]
};

}  // namespace fuzz

#endif  // KELVOR_FUZZ_C_PROGRAM_H
