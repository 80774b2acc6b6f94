// Fuzz target: the bytes are a program of calls on one song, as a host may
// make them: editing operations, direct edits of the records within their
// buffers, breakpoints, Play, SetPos, Save and Load, LoadMemory, AllocDefSong
// and FreeSong. After every call the song must still be whole (counts,
// records, players), and the breakpoint table must match a model of it.
//
// Call bytes from 240 up pick the play-state calls (SaveState, RestoreState,
// SeekExact, SetOwnNoise), on a filled or an empty song; with bit 2 set, a
// restore is of the state with some of its bytes written over, as a host
// holding the plain record may leave it. After an exact seek
// of a song with its own noise, it must render what a second song loaded
// from its saved bytes renders after playing straight from tick 0.
//
// Input: one byte picks the next call (modulo the number of calls); its
// arguments follow, read front to back, multi-byte values most significant
// byte first, 0 past the end. The song starts as the default song.
//
// The same bytes are then read again as a program of calls on the C
// interface (c_program.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "c_program.h"
#include "fuzz_util.h"
#include "kelvor.h"

using kelvor::PlayState;

namespace {

using kelvor::kChannelSlots;
using kelvor::kEnvelopePoints;
using kelvor::kInsSteps;
using kelvor::kOrderEntries;
using kelvor::kPartRows;

// The breakpoint table as the interface promises it: sorted, unique by pos,
// at most 255 entries. Valid only while the song's table started sorted (a
// file may hold any order, which Load takes as it comes).
class BreakPointModel {
 public:
  void Reset(const Song& song) {
    entries_.clear();
    valid_ = song.breakPoints != nullptr;
    for (int b = 0; valid_ && b < song.breakPointCount; ++b) {
      const BreakPoint& e = song.breakPoints[b];
      if (b > 0 && e.pos <= song.breakPoints[b - 1].pos) valid_ = false;
      entries_.emplace_back(e.pos, e.command);
    }
  }
  void Add(uint32_t pos, uint32_t command) {
    auto it = Find(pos);
    if (it != entries_.end() && it->first == pos) {
      it->second = command;
    } else if (entries_.size() < 255) {
      entries_.insert(it, {pos, command});
    }
  }
  void Remove(uint32_t pos) {
    auto it = Find(pos);
    if (it != entries_.end() && it->first == pos) entries_.erase(it);
  }
  uint32_t CommandAt(uint32_t pos) {
    auto it = Find(pos);
    return it != entries_.end() && it->first == pos ? it->second : 0;
  }
  int IndexOf(uint32_t pos) {
    auto it = Find(pos);
    return it != entries_.end() && it->first == pos ? static_cast<int>(it - entries_.begin()) : 0;
  }
  void SetCommand(size_t index, uint32_t command) {
    if (index < entries_.size()) entries_[index].second = command;
  }
  bool valid() const { return valid_; }
  void Check(Song& song) const {
    if (!valid_) return;
    FUZZ_CHECK(song.BreakPointCount() == static_cast<int>(entries_.size()));
    for (size_t b = 0; b < entries_.size(); ++b) {
      FUZZ_CHECK(song.breakPoints[b].pos == entries_[b].first);
      FUZZ_CHECK(song.breakPoints[b].command == entries_[b].second);
    }
  }

 private:
  std::vector<std::pair<uint32_t, uint32_t>>::iterator Find(uint32_t pos) {
    return std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(pos, uint32_t{0}),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<std::pair<uint32_t, uint32_t>> entries_;
  bool valid_ = false;
};

// A filled song has its tables; an empty one allows only filling, freeing,
// the counts, the accessors, GetPos and InitCheck.
bool Filled(const Song& song) {
  return song.channels != nullptr;
}

// What every call must leave: counts within the slots, every record in use
// with its name and buffers, every channel with its player.
void CheckWhole(Song& song) {
  if (!Filled(song)) {
    FUZZ_CHECK(song.ChannelCount() == 0 && song.PartCount() == 0 && song.InsCount() == 0);
    FUZZ_CHECK(song.BreakPointCount() == 0);
    FUZZ_CHECK(!song.GetChannel(0) && !song.GetPart(0) && !song.GetIns(0));
    return;
  }
  FUZZ_CHECK(song.ChannelCount() <= kChannelSlots);
  for (int c = 0; c < song.ChannelCount(); ++c) {
    const Channel* channel = song.GetChannel(static_cast<unsigned char>(c));
    FUZZ_CHECK(channel && channel->name && channel->order);
    FUZZ_CHECK(song.players && song.players[c]);
  }
  FUZZ_CHECK(!song.GetChannel(static_cast<unsigned char>(song.ChannelCount())));
  for (int p = 0; p < song.PartCount(); ++p) {
    const Part* part = song.GetPart(static_cast<unsigned char>(p));
    FUZZ_CHECK(part && part->name && part->rows);
  }
  if (song.PartCount() < 256)
    FUZZ_CHECK(!song.GetPart(static_cast<unsigned char>(song.PartCount())));
  for (int i = 0; i < song.InsCount(); ++i) {
    const Ins* ins = song.GetIns(static_cast<unsigned char>(i));
    FUZZ_CHECK(ins && ins->name && ins->steps);
  }
  FUZZ_CHECK(song.BreakPointCount() <= 255);
}

// Room of an instrument's tables: the placeholder's hold one step and one
// point each, every other instrument's 128 steps and 32 points (once its
// envelope buffers exist).
int StepRoom(int index) {
  return index == 0 ? 1 : kInsSteps;
}
int PointRoom(int index, const uint8_t* points) {
  if (!points) return 0;
  return index == 0 ? 1 : kEnvelopePoints;
}

// Whether Load should take the file that Save writes of this song: every
// channel has an order entry, every row names an instrument, no envelope has
// more points than Load's tables, and there are at most 4 channels.
bool SavedFileLoads(Song& song) {
  for (int c = 0; c < song.ChannelCount(); ++c) {
    if (song.GetChannel(static_cast<unsigned char>(c))->len == 0) return false;
  }
  for (int p = 0; p < song.PartCount(); ++p) {
    const Part* part = song.GetPart(static_cast<unsigned char>(p));
    for (int r = 0; r < part->len; ++r) {
      if (part->rows[3 * r + 1] >= song.InsCount()) return false;
    }
  }
  for (int i = 1; i < song.InsCount(); ++i) {
    const Ins* ins = song.GetIns(static_cast<unsigned char>(i));
    if (ins->adsrLen > kEnvelopePoints || ins->fadsrLen > kEnvelopePoints) return false;
  }
  return true;
}

class Program {
 public:
  Program(const uint8_t* data, size_t size) : in_(data, size) {}

  void Run() {
    song_.AllocDefSong();
    Refilled();
    // Each call takes at least one byte, so the program ends.
    while (in_.remaining_bytes() > 0) {
      Step(in_.Byte());
      CheckWhole(song_);
      model_.Check(song_);
    }
  }

 private:
  // After the song was filled anew or emptied: pointers kept from the old
  // tables are gone.
  void Refilled() {
    model_.Reset(song_);
    keptPart_ = nullptr;
    placeholderEdited_ = false;
  }

  uint8_t Byte() { return in_.Byte(); }
  // An index below `count`, or -1 when there is nothing to pick.
  int Pick(int count) { return count > 0 ? Byte() % count : -1; }

  // A position: mostly near those in the table, so that replaces and removes
  // happen, sometimes anywhere in the 32-bit range.
  uint32_t Position() {
    const uint8_t how = Byte();
    if (how < 96 && song_.BreakPointCount() > 0) {
      return song_.breakPoints[how % song_.BreakPointCount()].pos + (how & 1);
    }
    if (how < 224) return Byte();
    return in_.Word32();
  }

  std::string Text() { return in_.Text(); }

  void Step(uint8_t op) {
    if (op >= kFirstStateCall) {
      StateCall(op - kFirstStateCall);
      return;
    }
    if (!Filled(song_)) {
      // An empty song takes only these.
      switch (op % 6) {
        case 0:
          song_.AllocDefSong();
          break;
        case 1:
          LoadMemory();
          break;
        case 2:
          song_.FreeSong();
          break;
        case 3:
          song_.GetPos();
          break;
        case 4:
          song_.InitCheck();
          break;
        default:
          RoundTripLoad(Byte() & 1);
          return;
      }
      Refilled();
      return;
    }
    switch (op % 30) {
      case 0: {
        const int before = song_.ChannelCount();
        const int index = song_.NewChannel();
        if (before == kChannelSlots) {
          FUZZ_CHECK(index == 0 && song_.ChannelCount() == kChannelSlots);
        } else {
          FUZZ_CHECK(index == before && song_.ChannelCount() == before + 1);
        }
        break;
      }
      case 1: {
        const int before = song_.ChannelCount();
        FUZZ_CHECK(song_.RemoveChannel(Byte()) == -1);
        FUZZ_CHECK(song_.ChannelCount() == std::min(before, 1));
        break;
      }
      case 2:
        NewPart(nullptr);
        break;
      case 3: {
        const int p = Pick(song_.PartCount());
        Part* tmpl = p < 0 ? nullptr : song_.GetPart(static_cast<unsigned char>(p));
        NewPart(tmpl);
        if (Byte() & 1) keptPart_ = tmpl;  // may lie past the count after RemovePart
        break;
      }
      case 4: {
        // A host's own part as the template: any sps and len, full rows.
        uint8_t rows[3 * kPartRows] = {};
        Part tmpl = {nullptr, rows, Byte(), Byte()};
        const std::vector<uint8_t> given = in_.Bytes(std::min(3 * tmpl.len, 48));
        std::copy(given.begin(), given.end(), rows);
        NewPart(&tmpl);
        break;
      }
      case 5:
        if (keptPart_) NewPart(keptPart_);  // possibly the very slot it fills
        break;
      case 6: {
        const int before = song_.PartCount();
        FUZZ_CHECK(song_.RemovePart(Byte()) == -1);
        FUZZ_CHECK(song_.PartCount() == std::min(before, 1));
        break;
      }
      case 7: {
        const int i = Pick(song_.InsCount());
        NewIns(i < 0 || (Byte() & 1) ? nullptr : song_.GetIns(static_cast<unsigned char>(i)));
        break;
      }
      case 8: {
        uint8_t steps[2 * kInsSteps] = {};
        Ins tmpl = {};
        tmpl.steps = steps;
        tmpl.sps = Byte();
        tmpl.len = Byte();
        const std::vector<uint8_t> given =
            in_.Bytes(std::min(2 * (tmpl.len & KELVOR_STEPS_MASK), 32));
        std::copy(given.begin(), given.end(), steps);
        NewIns(&tmpl);
        break;
      }
      case 9: {  // an order entry
        const int c = Pick(song_.ChannelCount());
        if (c < 0) break;
        Channel* channel = song_.GetChannel(static_cast<unsigned char>(c));
        const int entry = Byte();
        channel->order[2 * entry] = Byte();
        channel->order[2 * entry + 1] = Byte();
        break;
      }
      case 10: {  // an order list's length: any of its 256 entries
        const int c = Pick(song_.ChannelCount());
        if (c >= 0) song_.GetChannel(static_cast<unsigned char>(c))->len = Byte();
        break;
      }
      case 11: {  // a row
        const int p = Pick(song_.PartCount());
        if (p < 0) break;
        Part* part = song_.GetPart(static_cast<unsigned char>(p));
        const int row = Byte();
        part->rows[3 * row] = Byte();
        part->rows[3 * row + 1] = Byte() % (song_.InsCount() + 2);  // now and then too big
        part->rows[3 * row + 2] = Byte();
        break;
      }
      case 12: {  // a part's sps and len
        const int p = Pick(song_.PartCount());
        if (p < 0) break;
        Part* part = song_.GetPart(static_cast<unsigned char>(p));
        part->sps = Byte() % 8;  // short rows, so that playing reaches other rows and parts
        part->len = Byte();
        break;
      }
      case 13:
        EditIns();
        break;
      case 14:
        EditTables();
        break;
      case 15:
        Rename();
        break;
      case 16: {
        const uint32_t pos = Position();
        const uint32_t command = in_.Word32();
        song_.NewBreakPoint(pos, command);
        if (model_.valid()) model_.Add(pos, command);
        break;
      }
      case 17: {
        const uint32_t pos = Position();
        song_.RemoveBreakPoint(pos);
        if (model_.valid()) model_.Remove(pos);
        break;
      }
      case 18: {
        const uint32_t pos = Position();
        const unsigned long command = song_.GetBreakPoint(pos);
        const int index = song_.GetBreakPointIndex(pos);
        if (model_.valid()) {
          FUZZ_CHECK(command == model_.CommandAt(pos));
          FUZZ_CHECK(index == model_.IndexOf(pos));
        }
        break;
      }
      case 19: {
        const int b = Pick(song_.BreakPointCount());
        if (b < 0) break;
        const uint32_t command = in_.Word32();
        song_.SetBreakPointByIndex(static_cast<unsigned char>(b), command);
        if (model_.valid()) model_.SetCommand(static_cast<size_t>(b), command);
        FUZZ_CHECK(song_.GetBreakPointByIndex(static_cast<unsigned char>(b)) == command);
        break;
      }
      case 20:
      case 21:
        Play();
        break;
      case 22: {
        const uint32_t target = Byte() & 1 ? in_.Word32() : Byte();
        song_.SetPos(target);
        FUZZ_CHECK(song_.GetPos() == target);
        break;
      }
      case 23:
        RoundTripLoad(Byte() & 1);
        break;
      case 24:
        LoadMemory();
        Refilled();
        break;
      case 25:
        song_.AllocDefSong();
        Refilled();
        break;
      case 26:
        song_.FreeSong();
        Refilled();
        break;
      case 27:
        song_.spspal = Byte() & 1 ? in_.Word16() : Byte() % 4;
        break;
      case 28:
        song_.InitCheck();
        break;
      default: {
        const unsigned char i = Byte();
        FUZZ_CHECK((song_.GetChannel(i) != nullptr) == (i < song_.ChannelCount()));
        FUZZ_CHECK((song_.GetPart(i) != nullptr) == (i < song_.PartCount()));
        FUZZ_CHECK((song_.GetIns(i) != nullptr) == (i < song_.InsCount()));
        break;
      }
    }
  }

  void NewPart(Part* tmpl) {
    const int before = song_.PartCount();
    const int sps = tmpl ? tmpl->sps : 1;
    const int len = tmpl ? tmpl->len : 1;
    std::vector<uint8_t> rows(3 * kPartRows, 0);
    if (tmpl) std::copy(tmpl->rows, tmpl->rows + 3 * len, rows.begin());
    const int index = song_.NewPart(tmpl);
    if (before == 255) {
      FUZZ_CHECK(index == -1 && song_.PartCount() == 255);
      return;
    }
    FUZZ_CHECK(index == before && song_.PartCount() == before + 1);
    const Part* made = song_.GetPart(static_cast<unsigned char>(index));
    FUZZ_CHECK(made->sps == sps && made->len == len);
    FUZZ_CHECK(std::equal(rows.begin(), rows.end(), made->rows));
  }

  void NewIns(Ins* tmpl) {
    const int before = song_.InsCount();
    const int index = song_.NewIns(tmpl);
    if (before == 255) {
      FUZZ_CHECK(index == -1 && song_.InsCount() == 255);
      return;
    }
    // A song loaded with the placeholder outside its count (insCount 0) keeps
    // the placeholder in slot 0, where the voices read it.
    const int slot = before == 0 ? 1 : before;
    FUZZ_CHECK(index == slot && song_.InsCount() == slot + 1);
    FUZZ_CHECK(song_.GetIns(0) == &song_.ins[0]);
  }

  // Instrument settings; lengths within the tables the instrument has.
  void EditIns() {
    const int i = Pick(song_.InsCount());
    if (i < 0) return;  // a file may leave out even the placeholder
    Ins* ins = song_.GetIns(static_cast<unsigned char>(i));
    placeholderEdited_ = placeholderEdited_ || i == 0;
    const uint8_t value = Byte();
    switch (Byte() % 9) {
      case 0:
        ins->sps = value % 8;
        break;
      case 1:
        ins->res = value;
        break;
      case 2:
        ins->vibs = value;
        break;
      case 3:
        ins->vibd = value;
        break;
      case 4:
        ins->pwms = value;
        break;
      case 5:
        ins->pwmd = value;
        break;
      case 6:  // steps in use and the loop bit
        ins->len = static_cast<uint8_t>((value & KELVOR_STEPS_LOOP) |
                                        ((value & KELVOR_STEPS_MASK) % (StepRoom(i) + 1)));
        break;
      case 7:
        ins->adsrLen = static_cast<uint8_t>(value % (PointRoom(i, ins->adsr) + 1));
        break;
      default:
        ins->fadsrLen = static_cast<uint8_t>(value % (PointRoom(i, ins->fadsr) + 1));
        break;
    }
  }

  // A step or an envelope point; an instrument made by NewIns gets envelope
  // buffers of its own from the host first, which the song then owns.
  void EditTables() {
    const int i = Pick(song_.InsCount());
    if (i < 0) return;
    Ins* ins = song_.GetIns(static_cast<unsigned char>(i));
    placeholderEdited_ = placeholderEdited_ || i == 0;
    const uint8_t which = Byte() % 3;
    if (which == 0) {
      const int step = Byte() % StepRoom(i);
      ins->steps[2 * step] = Byte();
      ins->steps[2 * step + 1] = Byte();
      return;
    }
    uint8_t*& points = which == 1 ? ins->adsr : ins->fadsr;
    if (!points) points = static_cast<uint8_t*>(CALLOC(2 * kEnvelopePoints, 1));
    const int point = Byte() % PointRoom(i, points);
    points[2 * point] = Byte();
    points[2 * point + 1] = Byte();
  }

  void Rename() {
    const uint8_t what = Byte();
    const std::string text = Text();
    const char* name = (what & 0x10) ? nullptr : text.c_str();
    switch (what % 3) {
      case 0: {
        const int c = Pick(song_.ChannelCount());
        if (c < 0) return;
        Channel* channel = song_.GetChannel(static_cast<unsigned char>(c));
        channel->SetName((what & 0x20) ? channel->name : name);  // its own name keeps it
        break;
      }
      case 1: {
        const int p = Pick(song_.PartCount());
        if (p < 0) return;
        Part* part = song_.GetPart(static_cast<unsigned char>(p));
        part->SetName((what & 0x20) ? part->name : name);
        break;
      }
      default: {
        const int i = Pick(song_.InsCount());
        if (i < 0) return;
        Ins* ins = song_.GetIns(static_cast<unsigned char>(i));
        ins->SetName((what & 0x20) ? ins->name : name);
        break;
      }
    }
  }

  void Play() {
    const size_t count = 1 + in_.Word16() % 2048;
    std::vector<float> mix(count);
    std::vector<std::vector<float>> own(kChannelSlots, std::vector<float>(count, 2.0f));
    float* channelBuffers[kChannelSlots] = {};
    const bool stems = Byte() & 1;
    for (int c = 0; stems && c < kChannelSlots; ++c) {
      if ((c + 1) & Byte()) channelBuffers[c] = own[c].data();
    }
    if (stems) {
      song_.Play(mix.data(), count, channelBuffers);
    } else {
      song_.Play(mix.data(), count);
    }
    for (float sample : mix) FUZZ_CHECK(sample >= -1.0f && sample <= 1.0f);  // NaN fails too
    for (int c = 0; c < kChannelSlots; ++c) {
      if (!channelBuffers[c]) continue;
      // Channels in use get their samples; the others' buffers are not touched.
      for (float sample : own[c]) {
        if (c < song_.ChannelCount()) {
          FUZZ_CHECK(sample >= -1.0f && sample <= 1.0f);
        } else {
          FUZZ_CHECK(sample == 2.0f);
        }
      }
    }
  }

  // Save and Load through a temp file, then on with the loaded song. Load
  // takes the saved file exactly when the song is one it can hold, and the
  // file it takes obeys the round-trip law.
  void RoundTripLoad(bool binary) {
    if (Filled(song_)) {
      const bool expected = SavedFileLoads(song_);
      FUZZ_CHECK(fuzz::CheckRoundTrip(song_) == expected);
    }
    const std::string path = fuzz::TempFolder::Get().File(binary ? "song.klv" : "song.klt");
    song_.Load(path.c_str());  // a missing file (no save yet) empties the song
    Refilled();
  }

  void LoadMemory() {
    const size_t size = in_.Word16() % 2048;
    const std::vector<uint8_t> file = in_.Bytes(size);
    song_.LoadMemory(file.data(), file.size());
  }

  static constexpr uint8_t kFirstStateCall = 240;
  // Samples a straight render from tick 0 may take for the seek comparison,
  // so that one input stays well within the run's time limit.
  static constexpr uint64_t kMostStraightSamples = 200000;

  // Play states kept across calls, restored after any edits, fills and frees.
  void StateCall(uint8_t call) {
    const int slot = call >> 3 & 1;
    switch (call % 4) {
      case 0:
        song_.SaveState(states_[slot]);
        saved_[slot] = true;
        break;
      case 1:
        if (!saved_[slot]) break;
        if (call & 4) {
          RestoreWrittenOver(states_[slot]);
        } else {
          RestoreState(states_[slot]);
        }
        break;
      case 2:
        SeekExact();
        break;
      default:
        song_.SetOwnNoise(Byte() & 1);
        break;
    }
  }

  // A state that fits is taken whole: saved again, it is the same state.
  void RestoreState(const PlayState& state) {
    const PlayState before = Saved();
    if (song_.RestoreState(state) != 0) {
      const PlayState after = Saved();
      FUZZ_CHECK(std::memcmp(&before, &after, sizeof before) == 0);  // nothing changed
      return;
    }
    const PlayState after = Saved();
    FUZZ_CHECK(std::memcmp(&state, &after, sizeof state) == 0);
  }

  // Up to 8 bytes of a copy of `state` written over, anywhere in it: refused
  // or taken, the song must render on within -1 to 1 (the next Play checks).
  void RestoreWrittenOver(const PlayState& state) {
    PlayState written = state;
    auto* bytes = reinterpret_cast<uint8_t*>(&written);
    for (int k = 1 + Byte() % 8; k > 0; --k) {
      const size_t at = in_.Word16() % sizeof written;  // the offset, then its byte
      bytes[at] = Byte();
    }
    song_.RestoreState(written);
    Play();
  }

  PlayState Saved() const {
    PlayState state;
    song_.SaveState(state);
    return state;
  }

  // Forward or back, near the position or anywhere within a short song time.
  void SeekExact() {
    const uint32_t samples = song_.spspal ? song_.spspal : 1;
    const uint32_t most = static_cast<uint32_t>(kMostStraightSamples / samples);
    const uint32_t target = Byte() & 1 ? in_.Word16() % (most + 1)
                                       : static_cast<uint32_t>(song_.GetPos() + Byte() - 128);
    if (static_cast<uint64_t>(target) * samples > 2 * kMostStraightSamples) return;
    song_.SeekExact(target);
    FUZZ_CHECK(song_.GetPos() == target);
    // Only a song that its file brings back whole can be compared with it:
    // files do not carry the placeholder instrument, which voices play
    // before their first note.
    if (Filled(song_) && song_.OwnNoise() && !placeholderEdited_ && SavedFileLoads(song_) &&
        kelvor::SaveProblem(song_).empty()) {
      CompareStraight(target);
    }
  }

  // The seeking song against a copy loaded from its bytes that plays from
  // tick 0 to `target`: the next samples must be the same, bit for bit.
  void CompareStraight(uint32_t target) {
    unsigned long size = 0;
    void* bytes = song_.SaveMemory(Byte() & 1, &size);
    FUZZ_CHECK(bytes != nullptr);
    fuzz::QuietSong straight;
    straight.SetOwnNoise(true);
    const int loaded = straight.LoadMemory(bytes, size);
    std::free(bytes);
    FUZZ_CHECK(loaded == 0);
    const uint32_t samples = song_.spspal ? song_.spspal : 1;
    std::vector<float> skipped(static_cast<size_t>(target) * samples);
    if (!skipped.empty()) straight.Play(skipped.data(), skipped.size());
    const size_t count = 1 + in_.Word16() % 2048;
    std::vector<float> sought(count), played(count);
    song_.Play(sought.data(), count);
    straight.Play(played.data(), count);
    FUZZ_CHECK(std::memcmp(sought.data(), played.data(), count * sizeof(float)) == 0);
  }

  fuzz::Reader in_;
  fuzz::QuietSong song_;
  BreakPointModel model_;
  PlayState states_[2];
  bool saved_[2] = {false, false};
  Part* keptPart_ = nullptr;        // a part record kept across calls, as a host may
  bool placeholderEdited_ = false;  // instrument 0's settings or tables, since the fill
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TempFolder::Get().Clear();
  Program(data, size).Run();
  fuzz::CProgram(data, size).Run();
  return 0;
}
