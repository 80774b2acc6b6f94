// The api target's program read as calls on the C interface: two handles
// (either may be NULL, freed or never made), loading from memory, rendering,
// seeking, saving to memory, and every record call with any index and value.
// Each call must give its failure value, with a message, exactly when its
// arguments are out of range, and a write must read back.
#ifndef KELVOR_FUZZ_C_PROGRAM_H
#define KELVOR_FUZZ_C_PROGRAM_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "kelvor_c.h"

namespace fuzz {

class CProgram {
 public:
  CProgram(const uint8_t* data, size_t size) : in_(data, size) {}
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;
  ~CProgram() {
    for (kelvor_song* song : songs_) kelvor_song_free(song);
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
    switch (op % 16) {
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
      default:
        kelvor_song_set_break_handler(song_, in_.Byte() & 1 ? Ignore : nullptr, nullptr);
        break;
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
    FUZZ_CHECK((bytes != nullptr) == (song_ != nullptr));
    if (!bytes) {
      FUZZ_CHECK(size == 0);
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
    const bool values = Byte(note) && Byte(ins) && Byte(eff);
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
    Expect(at && Byte(stored), set);
    if (!at) FUZZ_CHECK(read == -1);
    if (at && Byte(stored)) FUZZ_CHECK(read == stored);
  }

  void InsSetting() {
    const int i = Any(), setting = Any(), value = Any();
    const bool known = Within(setting, KELVOR_INS_SPS, KELVOR_INS_LEN);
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
        Expect(at && index != 0, set);
        FUZZ_CHECK((read != nullptr) == at);
        return;
    }
    Expect(at, set);
    FUZZ_CHECK((read != nullptr) == at);
    if (at && name) FUZZ_CHECK(text == read);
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
  int slot_ = 0;
  kelvor_song* song_ = nullptr;  // the handle of the current call, songs_[slot_]
};

}  // namespace fuzz

#endif  // KELVOR_FUZZ_C_PROGRAM_H
