// Exact seeks, play states and the song's own noise generator. Samples
// after a seek are compared with a straight render from tick 0 made by the
// reference host in a process of its own, as a fresh process renders; the
// tests that stay in this process give their songs their own noise, which
// starts where a fresh process starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvor.h"
#include "playtrack.h"
#include "support.h"
#include "wave.h"

namespace {

using test_support::RecordingSong;
using test_support::RenderInCalls;
using test_support::TempFolder;
using Samples = std::vector<float>;

const std::string kExampleSongs = std::string(KELVOR_TEST_DATA) + "/../../examples/songs";

// "-" for the built-in song, and every song file of the tests and examples.
std::vector<std::string> TestSongs() {
  std::vector<std::string> songs;
  for (const std::string& folder : {std::string(KELVOR_TEST_DATA), kExampleSongs}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".klt" || extension == ".klv") songs.push_back(entry.path().string());
    }
  }
  std::sort(songs.begin(), songs.end());
  songs.insert(songs.begin(), "-");
  return songs;
}

bool Open(Song& song, const std::string& name) {
  if (name == "-") {
    song.AllocDefSong();
    return true;
  }
  return song.Load(name.c_str()) == 0;
}

// The samples that the reference host writes for `steps`, in a process of
// its own.
Samples Host(const std::string& song, const std::vector<std::string>& steps) {
  TempFolder folder;
  const std::string out = folder.File("out.raw");
  std::string command =
      std::string("'") + KELVOR_REFERENCE_HOST + "' -o '" + out + "' '" + song + "'";
  for (const std::string& step : steps) command += " " + step;
  command += " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const test_support::Bytes bytes = test_support::ReadFile(out);
  Samples samples(bytes.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::string Number(unsigned long long value) {
  return std::to_string(value);
}

// Bitwise, so that NaN and -0 count as the samples they are.
bool SameBits(const float* a, const float* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(float)) == 0;
}

// What the tests need to know of a song to place ticks in its samples.
struct Shape {
  unsigned long tickSamples;  // at least 1, as Play counts a tick of 0
  unsigned long passTicks;
};

Shape ShapeOf(const std::string& name) {
  Song song;
  if (!Open(song, name)) return {0, 0};
  return {song.spspal ? song.spspal : 1ul, static_cast<unsigned long>(song.PassTicks())};
}

// 0, 1, the middle and end of a pass, several passes on and 10^4 ticks.
std::vector<unsigned long> Targets(const Shape& shape) {
  const unsigned long pass = shape.passTicks;
  return {0, 1, pass / 2, pass, 3 * pass + 7, 10000};
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name =
      info.param == "-" ? "builtin" : info.param.substr(info.param.rfind("tests/") + 6);
  if (info.param.find("examples") != std::string::npos)
    name = "examples_" + name.substr(name.rfind('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ExactSeek : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    shape_ = ShapeOf(GetParam());
    if (shape_.tickSamples == 0) GTEST_SKIP() << GetParam() << " does not load";
    heard_ = 3 * shape_.tickSamples + 5;
  }

  // The straight render of `song` from tick 0 far enough for every target.
  Samples Straight(const std::string& song) const {
    const std::vector<unsigned long> targets = Targets(shape_);
    const unsigned long last = *std::max_element(targets.begin(), targets.end());
    return Host(song, {"render", Number(last * shape_.tickSamples + heard_)});
  }

  // Appends "seek-exact T render heard" for each target.
  void SeekSteps(std::vector<std::string>& steps, const std::vector<unsigned long>& targets) const {
    for (unsigned long t : targets) {
      steps.insert(steps.end(), {"seek-exact", Number(t), "render", Number(heard_)});
    }
  }

  // Each stretch that `got` heard after a seek against the straight render at
  // its target.
  void ExpectStretches(const Samples& got,
                       const std::vector<std::pair<const Samples*, unsigned long>>& want,
                       const std::string& scenario) const {
    ASSERT_EQ(got.size(), want.size() * heard_) << scenario;
    for (size_t k = 0; k < want.size(); ++k) {
      const unsigned long at = want[k].second * shape_.tickSamples;
      ASSERT_LE(at + heard_, want[k].first->size());
      EXPECT_TRUE(SameBits(got.data() + k * heard_, want[k].first->data() + at, heard_))
          << scenario << ": after SeekExact(" << want[k].second << ")";
    }
  }

  Shape shape_;
  unsigned long heard_ = 0;  // samples compared after each seek
};

TEST_P(ExactSeek, LandsOnTheStraightRenderFromTickZero) {
  const Samples straight = Straight(GetParam());
  std::vector<unsigned long> up = Targets(shape_);
  std::vector<unsigned long> down(up.rbegin(), up.rend());
  down.insert(down.begin() + 2, down[1]);  // once more at once
  std::vector<unsigned long> downUp = down;
  downUp.insert(downUp.end(), up.begin(), up.end());
  const std::string afterPass = Number((2 * shape_.passTicks + 100) * shape_.tickSamples);
  struct Scenario {
    const char* name;
    std::vector<std::string> first;  // steps before the seeks
    std::vector<unsigned long> targets;
  };
  const Scenario scenarios[] = {
      {"forwards", {"skip", "1000"}, up},
      {"backwards and repeated, after two passes played", {"skip", afterPass}, down},
      {"own noise, backwards then forwards", {"own-noise", "skip", afterPass}, downUp},
      {"own noise from the first render", {"own-noise"}, up},
  };
  for (const Scenario& scenario : scenarios) {
    std::vector<std::string> steps = scenario.first;
    SeekSteps(steps, scenario.targets);
    std::vector<std::pair<const Samples*, unsigned long>> want;
    for (unsigned long t : scenario.targets) want.emplace_back(&straight, t);
    ExpectStretches(Host(GetParam(), steps), want, scenario.name);
  }
}

// A breakpoint at each target, the song's own ones aside: after each seek,
// backwards and forwards, the render that follows reports the one at its
// target, which the seek made the next.
TEST_P(ExactSeek, ReportsTheBreakpointsFromTheTarget) {
  std::vector<unsigned long> targets = Targets(shape_);
  targets.insert(targets.begin(), targets.rbegin(), targets.rend());
  std::vector<std::string> steps;  // no render before the seeks: each render reports one
  for (unsigned long t : Targets(shape_)) {
    steps.insert(steps.end(), {"breakpoint", Number(t), Number(0x1000 + t)});
  }
  SeekSteps(steps, targets);
  steps.push_back("commands");
  const Samples got = Host(GetParam(), steps);
  ASSERT_EQ(got.size(), targets.size() * (heard_ + 1));
  std::vector<uint32_t> commands(targets.size());
  std::memcpy(commands.data(), got.data() + targets.size() * heard_, commands.size() * 4);
  for (size_t k = 0; k < targets.size(); ++k) {
    EXPECT_EQ(commands[k], 0x1000 + targets[k]) << "after SeekExact(" << targets[k] << ")";
  }
}

// An edit through the records' pointers, as the reference host makes it,
// against the edited song saved and rendered straight in a fresh process.
TEST_P(ExactSeek, AfterAnEditLandsOnTheEditedSongsRender) {
  Song song;
  ASSERT_TRUE(Open(song, GetParam()));
  if (song.InsCount() < 2 || song.PartCount() < 1 || song.ChannelCount() < 1) {
    GTEST_SKIP() << "the edit sets rows of part 0 to instrument 1";
  }
  TempFolder folder;
  const std::string edited = folder.File("edited.klt");
  Host(GetParam(), {"edit", "rows", "save-text", edited});
  const Samples before = Straight(GetParam());
  const Samples after = Straight(edited);
  const std::vector<unsigned long> targets = Targets(shape_);
  const unsigned long t1 = targets[2], t2 = targets[4];
  std::vector<std::string> steps = {"skip", Number((shape_.passTicks + 50) * shape_.tickSamples)};
  SeekSteps(steps, {t1});
  steps.insert(steps.end(), {"edit", "rows"});
  SeekSteps(steps, {t2, t1});
  steps.insert(steps.end(), {"skip", Number(150 * shape_.tickSamples)});  // past checkpoints
  SeekSteps(steps, {t1, 0});
  ExpectStretches(Host(GetParam(), steps),
                  {{&before, t1}, {&after, t2}, {&after, t1}, {&after, t1}, {&after, 0}}, "edited");
}

INSTANTIATE_TEST_SUITE_P(Songs, ExactSeek, ::testing::ValuesIn(TestSongs()), TestName);

// ---------------------------------------------------------------------------
// In this process: songs with their own noise.

const std::string kQuarryRun = kExampleSongs + "/quarry-run.klt";

// A song file loaded with its own noise generator.
class OwnSong : public RecordingSong {
 public:
  explicit OwnSong(const std::string& path) {
    EXPECT_TRUE(Open(*this, path)) << path;
    SetOwnNoise(true);
  }
  unsigned long TickSamples() const { return spspal ? spspal : 1; }
};

Samples Render(Song& song, unsigned long count) {
  Samples samples(count);
  song.Play(samples.data(), count);
  return samples;
}

// The song's samples from tick 0 to `ticks`, then `count` more.
Samples StraightFrom(const std::string& path, unsigned long ticks, unsigned long count) {
  OwnSong fresh(path);
  Samples skipped(fresh.TickSamples());
  for (unsigned long t = 0; t < ticks; ++t) fresh.Play(skipped.data(), skipped.size());
  return Render(fresh, count);
}

// Each breakpoint at or after the target is reported as playing reaches
// it, one a call; those before are passed without a report, and the seek
// itself reports none.
TEST(ExactSeekBreakpoints, ReportedFromTheTargetOn) {
  for (const std::string& path : {std::string("-"), kQuarryRun}) {
    for (unsigned long t : {0ul, 1ul, 7ul, 700ul, 1603ul}) {
      OwnSong song(path);
      const unsigned long tick = song.TickSamples();
      Render(song, 5000 * tick);
      if (t > 0) song.NewBreakPoint(t - 1, 0xA0);
      song.NewBreakPoint(t, 0xB0);
      song.NewBreakPoint(t + 1, 0xB1);
      song.NewBreakPoint(t + 3, 0xB3);
      song.commands.clear();
      song.SeekExact(t);
      EXPECT_TRUE(song.commands.empty()) << path << " at " << t;
      std::vector<std::pair<int, unsigned long>> reported;
      for (int call = 0; call < 5; ++call) {
        const size_t before = song.commands.size();
        Render(song, tick);
        if (song.commands.size() > before) reported.emplace_back(call, song.commands.back());
      }
      const std::vector<std::pair<int, unsigned long>> want = {{0, 0xB0}, {1, 0xB1}, {3, 0xB3}};
      EXPECT_EQ(reported, want) << path << " at " << t;
    }
  }
}

// A Break that seeks exactly or restores a state: the report does not move
// the cursor that the seek or the restore has placed.
TEST(ExactSeekBreakpoints, ASeekOrRestoreFromBreakKeepsItsCursor) {
  for (const bool restore : {false, true}) {
    struct Jumper : OwnSong {
      using OwnSong::OwnSong;
      bool restore = false;
      kelvor::PlayState atTen;  // as SeekExact(10) leaves the song
      void Break(unsigned long command) override {
        commands.push_back(command);
        if (command != 0x20) return;
        if (restore) {
          EXPECT_EQ(RestoreState(atTen), 0);
        } else {
          SeekExact(10);
        }
      }
    } song("-");
    song.restore = restore;
    song.NewBreakPoint(10, 0x10);
    song.NewBreakPoint(11, 0x11);
    song.NewBreakPoint(20, 0x20);
    song.SeekExact(10);
    song.SaveState(song.atTen);
    song.SeekExact(0);
    for (int call = 0; call < 23; ++call) Render(song, 882);
    // 10, 11, 20 (which goes back to 10), then 10 and 11 again.
    EXPECT_EQ(song.commands, (std::vector<unsigned long>{0x10, 0x11, 0x20, 0x10, 0x11}))
        << (restore ? "RestoreState" : "SeekExact");
  }
}

// An edit made and undone while the song plays: the checkpoints the edited
// play passed are not kept for the records it returned to.
TEST(ExactSeek, AnEditUndoneWhilePlayingLeavesNoStaleCheckpoint) {
  OwnSong song(kQuarryRun);
  const unsigned long tick = song.TickSamples();
  song.SeekExact(0);
  Render(song, 100 * tick);
  Part& part = *song.GetPart(song.channels[1].order[2]);  // the bass from tick 160
  const uint8_t note = part.rows[0];
  part.rows[0] = static_cast<uint8_t>(note + 7);
  Render(song, 300 * tick);  // past several checkpoints, about a second apart
  part.rows[0] = note;
  for (unsigned long t : {260ul, 140ul, 390ul}) {
    song.SeekExact(t);
    EXPECT_TRUE(SameBits(Render(song, 2000).data(), StraightFrom(kQuarryRun, t, 2000).data(), 2000))
        << "at " << t;
  }
}

// What takes the play off its render from tick 0 between two calls, on the
// shared generator: the checkpoints that play passes afterwards would not be
// those of the render, and seeks past them still land on a fresh process's.
TEST(ExactSeek, PlayMovedBetweenCallsLeavesNoStaleCheckpoint) {
  const std::vector<std::pair<const char*, std::function<void(Song&, Song&)>>> moves = {
      {"another song draws noise", [](Song&, Song& other) { Render(other, 100000); }},
      {"the host moves the clock back", [](Song& song, Song&) { song.pos -= 30; }},
      {"the host ends the tick early", [](Song& song, Song&) { song.tickLeft = 0; }},
  };
  for (const auto& [what, move] : moves) {
    RecordingSong song(kQuarryRun.c_str());
    RecordingSong other(kQuarryRun.c_str());
    const unsigned long tick = song.spspal;
    song.SeekExact(0);  // the shared generator where a fresh process has it
    Render(song, 100 * tick + 300);
    move(song, other);
    Render(song, 300 * tick);  // past several checkpoints, about a second apart
    for (unsigned long t : {260ul, 140ul, 390ul}) {
      song.SeekExact(t);
      EXPECT_TRUE(
          SameBits(Render(song, 2000).data(), StraightFrom(kQuarryRun, t, 2000).data(), 2000))
          << what << ", at " << t;
    }
  }
}

// Play in calls that end within ticks takes the checkpoints that play a
// tick a call takes, noise and all: a call that begins within a tick draws
// with the forms its voices have, before any tick of its own begins.
TEST(ExactSeek, CallsWithinTicksTakeTheCheckpointsOfWholeTicks) {
  const unsigned long total = 10 * 44100;  // past several checkpoints
  auto play = [&](unsigned long call) {
    auto song = std::make_unique<OwnSong>(kQuarryRun);
    Samples buffer(call);
    for (unsigned long done = 0; done < total; done += call) song->Play(buffer.data(), call);
    return song;
  };
  const auto whole = play(882);
  kelvor::PlayTrack& want = *whole->track;
  ASSERT_GT(want.states.size(), 5u);
  for (unsigned long call : {1ul, 2ul, 3ul, 128ul, 1000ul}) {
    const auto song = play(call);
    kelvor::PlayTrack& got = *song->track;
    EXPECT_TRUE(got.onTrack) << "calls of " << call;
    ASSERT_EQ(got.states.size(), want.states.size()) << "calls of " << call;
    for (size_t k = 0; k < got.states.size(); ++k) {
      EXPECT_EQ(std::memcmp(&got.states[k], &want.states[k], sizeof(kelvor::PlayState)), 0)
          << "calls of " << call << ", checkpoint " << k;
    }
  }
}

// Play after a seek back goes on taking the checkpoints of the render from
// tick 0: later seeks past them start from near, not from the last one before.
TEST(ExactSeek, PlayAfterASeekBackTakesTheCheckpointsOfPlay) {
  const unsigned long after = 10 * 44100;
  OwnSong straight(kQuarryRun);
  const unsigned long tick = straight.TickSamples();
  Render(straight, 100 * tick + after);
  OwnSong song(kQuarryRun);
  Render(song, 5 * 44100);
  song.SeekExact(100);
  Render(song, after);
  kelvor::PlayTrack& got = *song.track;
  kelvor::PlayTrack& want = *straight.track;
  EXPECT_TRUE(got.onTrack);
  ASSERT_EQ(got.states.size(), want.states.size());
  for (size_t k = 0; k < got.states.size(); ++k) {
    EXPECT_EQ(std::memcmp(&got.states[k], &want.states[k], sizeof(kelvor::PlayState)), 0)
        << "checkpoint " << k;
  }
}

// Past the most checkpoints kept, every other one goes: a long song keeps its
// memory, and seeks still land exactly.
TEST(ExactSeek, ThinnedCheckpointsStillLandExactly) {
  OwnSong song("-");
  const kelvor::PlayTrack& track = *song.track;
  const unsigned long first = track.interval;
  const unsigned long far = (kelvor::PlayTrack::kMostCheckpoints + 10) * first;
  song.SeekExact(far);
  EXPECT_LE(track.states.size(), kelvor::PlayTrack::kMostCheckpoints);
  EXPECT_EQ(track.interval, 2 * first);
  for (unsigned long t : {far - 1, far - 4321, 51ul}) {
    song.SeekExact(t);
    EXPECT_TRUE(SameBits(Render(song, 1000).data(), StraightFrom("-", t, 1000).data(), 1000))
        << "at " << t;
  }
}

// A song without records (never filled, or freed) seeks, saves and restores
// its state as a song of no channels: silence, the clock where it was put.
TEST(ExactSeek, ASongWithoutRecordsSeeksToSilence) {
  Song song;
  song.SetOwnNoise(true);
  song.SeekExact(300);
  EXPECT_EQ(song.GetPos(), 300u);
  kelvor::PlayState state;
  song.SaveState(state);
  EXPECT_EQ(state.channels, 0);
  const Samples silence = Render(song, 1000);
  EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(song.RestoreState(state), 0);
  EXPECT_EQ(song.GetPos(), 300u);
}

// ---------------------------------------------------------------------------
// In this process, with their own noise: seeks between calls of any size, and
// after every kind of edit.

const std::string kTempoLoops = std::string(KELVOR_TEST_DATA) + "/tempo_loops.klt";
const std::string kZeroSpeed = std::string(KELVOR_TEST_DATA) + "/zero_speed.klt";

// `count` samples in calls of `call` (all at once for 0).
// Every target, reached from wherever the calls before left the song: within
// a tick, after a plain seek, after a restore. Songs of four channels whose
// order lists loop at different lengths, with speed changes, parts of no rows
// or of rows of no ticks (zero_speed.klt), entries naming no part, noise,
// ticks of 7 and 881 samples.
TEST(ExactSeekInCalls, LandsOnTheStraightRenderWhateverTheCallSize) {
  for (const std::string& path : {std::string("-"), kTempoLoops, kZeroSpeed, kQuarryRun}) {
    const Shape shape = ShapeOf(path);
    const unsigned long tick = shape.tickSamples, pass = shape.passTicks;
    const unsigned long heard = 2 * tick + 5;  // ends within a tick
    const std::vector<unsigned long> targets = {pass + 1, 0, pass / 2,    pass,
                                                pass / 2, 1, 3 * pass + 7};
    const Samples straight = StraightFrom(path, 0, (3 * pass + 7) * tick + heard);
    for (const unsigned long call : {1ul, 128ul, 1001ul}) {
      const std::string where = path + " in calls of " + Number(call);
      OwnSong song(path);
      RenderInCalls(song, 2 * pass * tick + 333, call);  // checkpoints, then within a tick
      kelvor::PlayState state;
      song.SaveState(state);
      const Samples afterState = RenderInCalls(song, heard, call);
      for (size_t k = 0; k < targets.size(); ++k) {
        if (k == 2) song.SetPos(pass / 3);
        if (k == 4) {
          ASSERT_EQ(song.RestoreState(state), 0);
        }
        song.SeekExact(targets[k]);
        EXPECT_EQ(song.GetPos(), targets[k]) << where;
        const Samples got = RenderInCalls(song, heard, call);
        EXPECT_TRUE(SameBits(got.data(), straight.data() + targets[k] * tick, heard))
            << where << ": after SeekExact(" << targets[k] << ")";
      }
      ASSERT_EQ(song.RestoreState(state), 0);
      EXPECT_TRUE(SameBits(RenderInCalls(song, heard, call).data(), afterState.data(), heard))
          << where << ": after RestoreState";
    }
  }
}

// The song as a fresh load of its file gives it: saved and loaded again, the
// note tables (which files do not hold) copied over.
std::unique_ptr<OwnSong> AsLoaded(Song& edited) {
  unsigned long size = 0;
  void* bytes = edited.SaveMemory(true, &size);
  auto fresh = std::make_unique<OwnSong>("-");
  EXPECT_EQ(fresh->LoadMemory(bytes, size), 0);
  std::free(bytes);
  std::memcpy(fresh->noteFreq, edited.noteFreq, kelvor::kNoteCount * sizeof(float));
  std::memcpy(fresh->noteRatio, edited.noteRatio, kelvor::kNoteCount * sizeof(float));
  return fresh;
}

// Every editing operation of Song and every kind of record the renderer
// reads, edited between seeks of a song that has checkpoints of the records
// before: each seek after it lands on the edited song's straight render.
TEST(ExactSeekInCalls, AfterEveryKindOfEditLandsOnTheEditedSongsRender) {
  using Edit = std::function<void(Song&)>;
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"NewChannel",
       [](Song& s) {
         s.RemoveChannel(0);
         Channel& added = *s.GetChannel(static_cast<unsigned char>(s.NewChannel()));
         added.len = 2;
         added.order[2] = 3;  // entry 0 names part 0, entry 1 part 3
       }},
      {"RemoveChannel", [](Song& s) { s.RemoveChannel(0); }},
      {"NewPart",
       [](Song& s) { s.channels[2].order[0] = static_cast<uint8_t>(s.NewPart(&s.parts[1])); }},
      {"RemovePart", [](Song& s) { s.RemovePart(0); }},
      {"NewIns", [](Song& s) { s.parts[1].rows[1] = static_cast<uint8_t>(s.NewIns(&s.ins[2])); }},
      {"breakpoints",
       [](Song& s) {
         s.NewBreakPoint(50, 7);
         s.RemoveBreakPoint(17);
         s.SetBreakPointByIndex(0, 9);
       }},
      {"tick length", [](Song& s) { s.spspal = 500; }},
      {"note frequencies", [](Song& s) { s.noteFreq[60] *= 1.01f; }},
      {"note ratios", [](Song& s) { s.noteRatio[13] = 2.01f; }},
      {"row", [](Song& s) { s.parts[2].rows[3 * 2 + 2] = 0x1F; }},
      {"part speed", [](Song& s) { s.parts[1].sps = 2; }},
      {"part length", [](Song& s) { s.parts[4].len = 3; }},  // of no rows, which plays as one
      {"order entry", [](Song& s) { s.channels[3].order[3] = 0xF4; }},
      {"order length", [](Song& s) { s.channels[1].len = 2; }},
      {"step", [](Song& s) { s.ins[3].steps[3] = 0x14; }},
      {"instrument setting", [](Song& s) { s.ins[4].res = 250; }},
      {"envelope point", [](Song& s) { s.ins[2].adsr[2 * 1 + 1] = 255; }},
      {"envelope length", [](Song& s) { s.ins[3].fadsrLen = 1; }},
  };
  const unsigned long pass = ShapeOf(kTempoLoops).passTicks;
  const std::vector<unsigned long> targets = {pass / 2, 0, 2 * pass + 3};
  for (const auto& [what, edit] : edits) {
    OwnSong reference(kTempoLoops);
    edit(reference);
    const auto loaded = AsLoaded(reference);
    const unsigned long tick = loaded->TickSamples();
    const Samples straight = Render(*loaded, (2 * pass + 3) * tick + 2 * tick);
    // A seek that missed an edit of what plays would not land on this.
    if (std::string(what) != "breakpoints") {
      OwnSong unedited(kTempoLoops);
      EXPECT_FALSE(
          SameBits(Render(unedited, straight.size()).data(), straight.data(), straight.size()))
          << what << ": changes what plays";
    }
    OwnSong song(kTempoLoops);
    Render(song, 2 * pass * song.TickSamples() + 100);  // checkpoints of the records before
    song.SeekExact(pass);
    Render(song, 1000);
    edit(song);
    for (unsigned long t : targets) {
      song.SeekExact(t);
      EXPECT_TRUE(SameBits(Render(song, 2 * tick).data(), straight.data() + t * tick, 2 * tick))
          << what << ": after SeekExact(" << t << ")";
    }
  }
}

// ---------------------------------------------------------------------------
// Play states

// One state restored again and again, between seeks, edits (undone before
// the restore), other songs drawing noise and a render of the state's own
// length: the same samples every time, with the shared generator too.
TEST(PlayStates, RestoredManyTimesContinueBitForBit) {
  for (const bool own : {true, false}) {
    RecordingSong song(kQuarryRun.c_str());
    song.SetOwnNoise(own);
    RecordingSong other(kQuarryRun.c_str());
    Render(song, 777 * 882 + 123);  // within a tick
    kelvor::PlayState state;
    song.SaveState(state);
    const Samples want = Render(song, 3000 * 882);
    const std::vector<std::pair<const char*, std::function<void()>>> between = {
        {"nothing", [] {}},
        {"an exact seek", [&] { song.SeekExact(2500); }},
        {"a seek and a render",
         [&] {
           song.SetPos(90);
           Render(song, 5000);
         }},
        {"another song's noise", [&] { Render(other, 100000); }},
        {"an edit, undone",
         [&] {
           Ins& ins = *song.GetIns(1);
           const uint8_t res = ins.res;
           ins.res = static_cast<uint8_t>(res + 40);
           Render(song, 20000);
           ins.res = res;
         }},
    };
    // Each action leaves the song elsewhere; the restore after it brings
    // back all it changed.
    for (const auto& [what, action] : between) {
      action();
      ASSERT_EQ(song.RestoreState(state), 0);
      EXPECT_EQ(song.GetPos(), 778u);
      EXPECT_TRUE(SameBits(Render(song, want.size()).data(), want.data(), want.size()))
          << (own ? "own noise" : "shared noise") << ", after " << what;
    }
  }
}

// A state that no longer fits is refused with the reason, and the song plays
// on as if nothing had been asked.
TEST(PlayStates, StatesThatNoLongerFitAreRefused) {
  using Change = std::function<void(Song&, kelvor::PlayState&)>;
  const std::vector<std::tuple<const char*, Change, const char*>> cases = {
      {"another channel count", [](Song& s, kelvor::PlayState&) { s.RemoveChannel(0); },
       "it has 4 channels, the song 1"},
      {"an order list shortened", [](Song& s, kelvor::PlayState&) { s.channels[1].len = 1; },
       "channel 2: order entry 03 is past its order list"},
      {"parts removed", [](Song& s, kelvor::PlayState&) { s.RemovePart(0); },
       "channel 1: part 0C is past the part count"},
      {"a part shortened", [](Song& s, kelvor::PlayState&) { s.parts[12].len = 2; },
       "channel 1: row 0A is past its part"},
      {"an instrument past the count",
       [](Song&, kelvor::PlayState& state) { state.players[3].voice.ins = 200; },
       "channel 4: instrument C8 is past the instrument count"},
      {"a step past the table",
       [](Song&, kelvor::PlayState& state) { state.players[0].voice.stepPos = 128; },
       "channel 1: step 80 is past its step table"},
      {"a step to come before any was read",
       [](Song&, kelvor::PlayState& state) {
         state.players[1].voice.step = -1;
         state.players[1].voice.stepTicks = 3;
       },
       "channel 2: the voice has read no step yet"},
      {"an envelope point before the envelope",
       [](Song&, kelvor::PlayState& state) { state.players[2].voice.fadsrPos = -3; },
       "channel 3: an envelope point is past its envelope"},
  };
  std::string logged;
  kelvor::SetLog(
      [](void* user, const char* line) { static_cast<std::string*>(user)->assign(line); }, &logged);
  for (const auto& [what, change, message] : cases) {
    OwnSong song(kQuarryRun);
    song.SeekExact(530);  // channel 1 before row 10 of entry 3 (part 12), 160 ticks an entry
    kelvor::PlayState state;
    song.SaveState(state);
    change(song, state);
    kelvor::PlayState before;
    song.SaveState(before);
    logged.clear();
    EXPECT_EQ(song.RestoreState(state), -1) << what;
    EXPECT_EQ(logged, std::string("play state does not fit the song: ") + message) << what;
    kelvor::PlayState after;
    song.SaveState(after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << what << ": the song changed";
  }
  kelvor::SetLog(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The song's own noise

// Songs with their own noise rendered in turns, in odd sizes, each give the
// samples that a fresh process gives for it alone.
TEST(OwnNoise, InterleavedSongsEachRenderAsAlone) {
  const std::vector<std::string> paths = {kQuarryRun, kExampleSongs + "/harbour-lights.klt",
                                          kQuarryRun};
  std::vector<std::unique_ptr<OwnSong>> songs;
  std::vector<Samples> got(paths.size());
  for (const std::string& path : paths) songs.push_back(std::make_unique<OwnSong>(path));
  const unsigned long total = 400000;
  for (unsigned long done = 0, call = 0; done < total; ++call) {
    const unsigned long n = std::min(total - done, 1 + call * 977 % 9000);
    for (size_t s = 0; s < songs.size(); ++s) {
      const Samples part = Render(*songs[s], n);
      got[s].insert(got[s].end(), part.begin(), part.end());
    }
    done += n;
  }
  for (size_t s = 0; s < paths.size(); ++s) {
    const Samples alone = Host(paths[s], {"render", Number(total)});
    ASSERT_EQ(alone.size(), total);
    EXPECT_TRUE(SameBits(got[s].data(), alone.data(), total)) << paths[s];
  }
}

// Calls of a sample or two, in turn with a song on the shared generator that
// moves it between them: each song with its own noise still draws from its
// own alone.
TEST(OwnNoise, CallsOfASampleOrTwoDrawFromTheSongsOwn) {
  OwnSong first(kQuarryRun);
  OwnSong second(kExampleSongs + "/harbour-lights.klt");
  RecordingSong shared(kQuarryRun.c_str());
  const unsigned long total = 30000;
  Samples got[2];
  for (unsigned long done = 0, call = 0; done < total; ++call) {
    const unsigned long n = std::min(total - done, 1 + call % 2);
    for (int s = 0; s < 2; ++s) {
      const Samples part = Render(s == 0 ? first : second, n);
      got[s].insert(got[s].end(), part.begin(), part.end());
      Render(shared, n);
    }
    done += n;
  }
  const std::string paths[2] = {kQuarryRun, kExampleSongs + "/harbour-lights.klt"};
  for (int s = 0; s < 2; ++s) {
    const Samples alone = Host(paths[s], {"render", Number(total)});
    ASSERT_EQ(alone.size(), total);
    EXPECT_TRUE(SameBits(got[s].data(), alone.data(), total)) << paths[s];
  }
}

// The shared generator stays the default, and a song with its own noise
// neither reads nor moves it.
TEST(OwnNoise, TheSharedGeneratorIsTheDefaultAndLeftAlone) {
  RecordingSong shared(kQuarryRun.c_str());
  OwnSong own(kQuarryRun);
  EXPECT_FALSE(shared.OwnNoise());
  EXPECT_TRUE(own.OwnNoise());
  const int32_t before = noise_seed;
  Render(own, 100000);
  own.SeekExact(3000);
  EXPECT_EQ(noise_seed, before);
  Render(shared, 100000);
  EXPECT_NE(noise_seed, before);
  // Rendered twice from the start, the own-noise song gives the same samples.
  own.SeekExact(0);
  const Samples first = Render(own, 200000);
  own.SeekExact(0);
  EXPECT_TRUE(SameBits(Render(own, 200000).data(), first.data(), first.size()));
}

}  // namespace
