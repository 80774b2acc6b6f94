// What the fuzzers guard, as tests of the normal build:
// - every song file they found a fault with (tests/data/fuzz/) loads from
//   memory, renders with an odd buffer size, seeks, renders again, saves in
//   both forms and takes a new instrument, every sample within -1 to 1 (the
//   api target's programs, in tests/data/fuzz/api/, are replayed by
//   fuzz/run.sh api);
// - the round-trip law for every song file under tests/data: when Load takes
//   it, Save then Load gives a song that saves to the same bytes, in both
//   forms;
// - songs whose ticks or rows last nothing (spspal 0, parts of sps 0, order
//   lists whose parts all last 0 ticks) render and seek in bounded time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvor.h"
#include "player.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Breakpoint reports would write on standard error.
class QuietSong : public Song {
 public:
  void Break(unsigned long /*command*/) override {}
};

// Plays `total` samples in calls of `chunk` and counts those outside -1 to 1
// (NaN among them).
int RenderOutOfRange(Song& song, size_t total, size_t chunk) {
  std::vector<float> buffer(chunk);
  int bad = 0;
  for (size_t done = 0; done < total; done += chunk) {
    song.Play(buffer.data(), static_cast<unsigned long>(chunk));
    for (float sample : buffer) bad += !(sample >= -1.0f && sample <= 1.0f);
  }
  return bad;
}

// Runs `work` on a thread of its own; a run past `limit` is a hang, which
// ends the test program, since the thread cannot be stopped.
void RunBounded(const char* what, const std::function<void()>& work,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) == std::future_status::timeout) {
    std::fprintf(stderr, "%s did not finish within %lld s\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
  done.get();
}

std::vector<std::string> FilesUnder(const std::string& folder, bool recursive) {
  std::vector<std::string> files;
  std::error_code error;
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  } else {
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The round-trip law for a song that Load took: each saved form, loaded into
// a fresh song, saves again to the bytes of both forms.
void ExpectRoundTrip(Song& song, const TempFolder& temp, const std::string& label) {
  const Bytes binary = SaveToBytes(song, temp.File("song.klv"), true);
  const Bytes text = SaveToBytes(song, temp.File("song.klt"), false);
  ASSERT_FALSE(binary.empty()) << label;
  ASSERT_FALSE(text.empty()) << label;
  for (const char* saved : {"song.klv", "song.klt"}) {
    QuietSong again;
    ASSERT_EQ(again.Load(temp.File(saved).c_str()), 0) << label << ", loading its " << saved;
    EXPECT_EQ(SaveToBytes(again, temp.File("again.klv"), true), binary)
        << label << ", binary form after loading its " << saved;
    EXPECT_EQ(SaveToBytes(again, temp.File("again.klt"), false), text)
        << label << ", text form after loading its " << saved;
  }
}

// ---------------------------------------------------------------------------
// The fuzzers' findings.

std::vector<std::string> FuzzFixtures() {
  return FilesUnder(std::string(KELVOR_TEST_DATA) + "/fuzz", false);
}

std::string FixtureName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FuzzFixture : public ::testing::TestWithParam<std::string> {};

// The fuzzer's own sequence: a few ticks in odd-sized calls, a seek, more
// ticks, both forms saved; a file that Load takes also keeps the law.
TEST_P(FuzzFixture, LoadsRendersSeeksAndSaves) {
  const Bytes file = ReadFile(GetParam());
  ASSERT_FALSE(file.empty());
  TempFolder temp;
  ASSERT_TRUE(temp.ok());
  RunBounded(GetParam().c_str(), [&] {
    QuietSong song;
    const int loaded = song.LoadMemory(file.data(), file.size());
    if (loaded != 0) {
      EXPECT_EQ(loaded, -1);
      EXPECT_EQ(song.InitCheck(), -1);  // a refused song stays refused
      return;
    }
    // 4 ticks of the default 882 samples, 5 calls of an odd 711, and longer
    // runs of short ticks; each fixture shows its fault within this.
    EXPECT_EQ(RenderOutOfRange(song, 711 * 5, 711), 0) << "before the seek";
    for (const uint32_t target : {0u, 7u, 1000u, 0xFFFFFFFFu}) {
      song.SetPos(target);
      EXPECT_EQ(song.GetPos(), target);
      EXPECT_EQ(RenderOutOfRange(song, 333 * 3, 333), 0) << "after SetPos(" << target << ")";
    }
    ExpectRoundTrip(song, temp, GetParam());

    // A new instrument never takes the placeholder's slot, whose step table
    // the voices read until their first trigger, and the song plays on.
    if (song.InsCount() < 255) {
      EXPECT_GE(song.NewIns(nullptr), 1);
      ASSERT_NE(song.GetIns(0), nullptr);
      EXPECT_STREQ(song.GetIns(0)->name, "dummy");
    }
    EXPECT_EQ(RenderOutOfRange(song, 711 * 5, 711), 0) << "after NewIns";
  });
}

INSTANTIATE_TEST_SUITE_P(Found, FuzzFixture, ::testing::ValuesIn(FuzzFixtures()), FixtureName);

// ---------------------------------------------------------------------------
// The round-trip law over every song file the tests keep.

TEST(RoundTripLaw, EveryFixtureThatLoadsSavesToTheSameBytes) {
  TempFolder temp;
  ASSERT_TRUE(temp.ok());
  int taken = 0;
  for (const std::string& path : FilesUnder(KELVOR_TEST_DATA, true)) {
    QuietSong song;
    if (song.Load(path.c_str()) != 0) continue;
    ++taken;
    ExpectRoundTrip(song, temp, path);
  }
  EXPECT_GE(taken, 2);  // the worked example in both forms, at least
}

// ---------------------------------------------------------------------------
// Bounded time where nothing lasts. Songs are written in the text form, one
// value a line, in file order, so that they go through Load as a host's would.

struct Row {
  int note, ins, eff;
};

struct PartPlan {
  int sps;
  std::vector<Row> rows;
};

// Order entries {part, transp} of one channel.
using OrderList = std::vector<std::pair<int, int>>;

// One instrument: a looping pulse step, one-tick envelopes to full level.
std::string TextSong(int spspal, const std::vector<OrderList>& channels,
                     const std::vector<PartPlan>& parts) {
  std::vector<int> values = {spspal, static_cast<int>(channels.size())};
  for (const OrderList& order : channels) {
    values.push_back(static_cast<int>(order.size()));
    for (const auto& entry : order) {
      values.push_back(entry.first);
      values.push_back(entry.second);
    }
  }
  values.push_back(static_cast<int>(parts.size()));
  for (const PartPlan& part : parts) {
    values.push_back(part.sps);
    values.push_back(static_cast<int>(part.rows.size()));
    for (const Row& row : part.rows) {
      values.push_back(row.ins);
      values.push_back(row.eff);
      values.push_back(row.note);
    }
  }
  const std::vector<int> ins = {1,   1, 250,  1, 1, 250,  // fadsr, adsr: one point each
                                0,   0, 0,    0,          // vibs, vibd, pwms, pwmd
                                30,  1, 0x81,             // res, sps, len: one step, looping
                                0x2, 0};                  // mask (pulse), note
  values.push_back(1);
  values.insert(values.end(), ins.begin(), ins.end());
  values.push_back(0);  // no breakpoints

  std::string text = "KLVT\n";
  for (int v : values) text += std::to_string(v) + "\n";
  std::vector<std::string> names = {"Song"};
  for (size_t c = 0; c < channels.size(); ++c) names.push_back("Channel");
  for (size_t p = 0; p < parts.size(); ++p) names.push_back("Part");
  names.push_back("Pulse");
  for (const std::string& name : names) text += name + '\0' + "\n";
  return text;
}

struct NothingLasts {
  const char* description;
  std::string song;
};

// Printed by description, so that a failure names its case.
void PrintTo(const NothingLasts& c, std::ostream* os) {
  *os << c.description;
}

const std::vector<Row> kFourNotes = {{60, 1, 0}, {64, 0, 0xB3}, {67, 1, 0x15}, {0, 0, 0}};

std::vector<NothingLasts> NothingLastsCases() {
  return {
      {"spspal 0", TextSong(0, {{{0, 0}}}, {{6, kFourNotes}})},
      {"spspal 0 on four channels, parts of sps 0",
       TextSong(0, {{{0, 0}}, {{1, 12}}, {{0, -12}, {1, 0}}, {{1, 1}}},
                {{0, kFourNotes}, {0, {{50, 1, 0}}}})},
      {"one part of sps 0", TextSong(882, {{{0, 0}}}, {{0, kFourNotes}})},
      {"parts of no rows", TextSong(882, {{{0, 0}, {1, 0}, {0, 5}}}, {{6, {}}, {0, {}}})},
      {"order entries that name no part", TextSong(882, {{{7, 0}, {200, 0}, {255, 0}}}, {})},
      {"255 entries of 0 ticks on four channels",
       TextSong(1, std::vector<OrderList>(4, OrderList(255, {0, 0})), {{0, {}}})},
  };
}

class NothingLastsTest : public ::testing::TestWithParam<NothingLasts> {};

// Play and SetPos return: a call of n samples begins at most n ticks, every
// sample stays within -1 to 1, and a seek lands on the position asked for,
// also at the far end of the 32-bit range.
TEST_P(NothingLastsTest, RendersAndSeeksInBoundedTime) {
  const std::string& file = GetParam().song;
  RunBounded(GetParam().description, [&] {
    QuietSong song;
    ASSERT_EQ(song.LoadMemory(file.data(), file.size()), 0);
    EXPECT_EQ(RenderOutOfRange(song, 20000, 999), 0);
    EXPECT_GE(song.GetPos(), 1u);
    EXPECT_LE(song.GetPos(), 20979u);  // 21 calls of 999 samples
    for (const uint32_t target : {0u, 1u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      song.SetPos(target);
      EXPECT_EQ(song.GetPos(), target);
      EXPECT_EQ(RenderOutOfRange(song, 999, 999), 0);
    }
  });
}

std::string CaseName(const ::testing::TestParamInfo<NothingLasts>& info) {
  std::string name = info.param.description;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Songs, NothingLastsTest, ::testing::ValuesIn(NothingLastsCases()),
                         CaseName);

// The walk skips entries of 0 ticks: with entries of 0, 6 (sps 2, 3 rows)
// and 0 ticks, a loop lasts 6 ticks, and tick 6k + 3 lies in entry 1, row
// 3 / 2 = 1, tick 3 mod 2 = 1. JumpPos counts that row as read, so the
// player reads row 2 next, after 2 - 1 = 1 tick.
TEST(NothingLastsWalk, EntriesOfNoTicksAreSkipped) {
  const std::string file = TextSong(882, {{{0, 0}, {1, 0}, {0, 0}}},
                                    {{0, kFourNotes}, {2, {{60, 1, 0}, {0, 0, 0}, {62, 0, 0}}}});
  QuietSong song;
  ASSERT_EQ(song.LoadMemory(file.data(), file.size()), 0);
  for (const uint32_t target : {3u, 6u * 1000 + 3, 6u * 715827882 + 3}) {
    song.SetPos(target);
    const Player& player = *song.players[0];
    EXPECT_EQ(player.orderIndex, 1) << target;
    EXPECT_EQ(player.rowIndex, 2) << target;
    EXPECT_EQ(player.rowTicksLeft, 1) << target;
  }
}

}  // namespace
