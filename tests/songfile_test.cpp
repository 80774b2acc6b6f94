// Tests of the song file: the worked example (Demo) in both forms, lossless
// round trips, hand-edited text, damaged files (each refused with one line on
// standard error and nothing leaked), files cut at every byte, random bytes,
// saving an empty song or to a path that cannot be created, and a loaded song
// that plays as the same song built in code.
#include "songfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kelvor.h"
#include "log.h"
#include "player.h"
#include "support.h"
#include "txt.h"

namespace {

using namespace test_support;

const char* const kDefaultNames[4] = {"Unnamed Song", "Unnamed Channel", "Unnamed Part",
                                      "Unnamed Ins"};

std::string ToString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Names as the file holds them: each closed by a zero byte, and in the text
// form followed by a newline.
std::string NameBlock(std::initializer_list<const char*> names, bool text) {
  std::string block;
  for (const char* name : names) {
    block += name;
    block += '\0';
    if (text) block += '\n';
  }
  return block;
}

// What a call returned and what it wrote on standard error meanwhile.
struct Outcome {
  int result;
  std::string err;
};

Outcome Capture(const std::function<int()>& call) {
  testing::internal::CaptureStderr();
  const int result = call();
  return {result, testing::internal::GetCapturedStderr()};
}

void SetSongName(Song& song, const char* text) {
  std::free(song.name);
  song.name = text ? strdup(text) : nullptr;
}

// Records edited after AllocDefSong or NewChannel get new players, as Load
// builds them once every record is in place.
void RestartPlayers(Song& song) {
  for (int c = 0; c < song.channelCount; ++c) {
    delete song.players[c];
    song.players[c] = new Player(&song, static_cast<uint8_t>(c));
  }
}

// The worked example: song Demo, spspal 882; channel Lead playing part 0
// untransposed; part Intro, sps 6, rows {37, 1, 0} and {0, 0, 0}; instrument
// Square with filter envelope {10, 200}, amplitude envelope {1, 255} {20, 0},
// sps 1, len 0x81, one step {note 0, mask 2}; one breakpoint {100, 1}.
void BuildDemo(Song& song) {
  song.AllocDefSong();
  SetSongName(song, "Demo");
  song.spspal = 882;

  Channel& lead = song.channels[0];
  lead.SetName("Lead");
  lead.len = 1;
  std::memset(lead.order, 0, 2 * kelvor::kOrderEntries);

  Part& intro = song.parts[0];
  intro.SetName("Intro");
  intro.sps = 6;
  intro.len = 2;
  std::memset(intro.rows, 0, 3 * kelvor::kPartRows);
  intro.rows[0] = 37;  // note
  intro.rows[1] = 1;   // ins

  Ins& square = song.ins[1];
  square.SetName("Square");
  std::memset(square.fadsr, 0, 2 * kelvor::kEnvelopePoints);
  std::memset(square.adsr, 0, 2 * kelvor::kEnvelopePoints);
  std::memset(square.steps, 0, 2 * kelvor::kInsSteps);
  square.fadsrLen = 1;
  square.fadsr[0] = 10;
  square.fadsr[1] = 200;
  square.adsrLen = 2;
  const uint8_t adsr[4] = {1, 255, 20, 0};
  std::memcpy(square.adsr, adsr, sizeof adsr);
  square.vibs = square.vibd = square.pwms = square.pwmd = square.res = 0;
  square.sps = 1;
  square.len = 0x81;
  square.steps[0] = 0;  // note
  square.steps[1] = 2;  // mask: wave form 2

  song.breakPoints[0] = {100, 1};
  song.breakPointCount = 1;
  RestartPlayers(song);
}

// Deterministic content over the whole range of each field.
class Dice {
 public:
  explicit Dice(unsigned seed) : rng_(seed) {}
  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }
  uint32_t Word() { return static_cast<uint32_t>(rng_()); }

 private:
  std::mt19937 rng_;
};

// `length` characters, '/' and blanks among them (names are not comments).
std::string MakeName(int seed, int length) {
  static const char kChars[] = "Abc/ xyZ-09_#.!";
  std::string name;
  for (int i = 0; i < length; ++i) name += kChars[(seed * 7 + i) % (sizeof kChars - 1)];
  return name;
}

void FillEnvelope(Dice& dice, uint8_t*& points, uint8_t& count, int wanted) {
  std::free(points);
  points = static_cast<uint8_t*>(CALLOC(2 * kelvor::kEnvelopePoints, 1));
  count = static_cast<uint8_t>(wanted);
  for (int k = 0; k < 2 * count; ++k) points[k] = dice.Byte();
}

// Four channels, 60 parts, 11 instruments with every field set (envelopes of
// 0 and 32 points, 0 and 127 steps), transposes -1 and -12, breakpoints at
// 2^31 and above with commands that have the top bit set, names of 0 to 70
// characters, spspal 65535.
void BuildRich(Song& song) {
  Dice dice(7);
  song.AllocDefSong();
  song.spspal = 65535;
  SetSongName(song, MakeName(1, 70).c_str());

  while (song.InsCount() < 12) song.NewIns(nullptr);
  for (int i = 1; i < song.insCount; ++i) {
    Ins& ins = song.ins[i];
    FillEnvelope(dice, ins.fadsr, ins.fadsrLen, i == 1 ? 32 : i == 2 ? 0 : 1 + dice.Below(32));
    FillEnvelope(dice, ins.adsr, ins.adsrLen, i == 1 ? 32 : i == 3 ? 0 : 1 + dice.Below(32));
    ins.vibs = static_cast<uint8_t>(1 + dice.Below(255));
    ins.vibd = static_cast<uint8_t>(1 + dice.Below(255));
    ins.pwms = static_cast<uint8_t>(1 + dice.Below(255));
    ins.pwmd = static_cast<uint8_t>(1 + dice.Below(255));
    ins.res = static_cast<uint8_t>(1 + dice.Below(255));
    ins.sps = static_cast<uint8_t>(1 + dice.Below(255));
    ins.len = i == 1 ? 0xFF : i == 2 ? 0x80 : i == 3 ? 0x7F : dice.Byte();
    std::memset(ins.steps, 0, 2 * kelvor::kInsSteps);
    for (int s = 0; s < 2 * (ins.len & 0x7F); ++s) ins.steps[s] = dice.Byte();
    ins.SetName(MakeName(i, (i * 13) % 71).c_str());
  }

  while (song.PartCount() < 60) song.NewPart(nullptr);
  for (int p = 0; p < song.partCount; ++p) {
    Part& part = song.parts[p];
    part.sps = dice.Byte();
    part.len = p == 0 ? 255 : p == 1 ? 0 : dice.Byte();
    std::memset(part.rows, 0, 3 * kelvor::kPartRows);
    for (int r = 0; r < part.len; ++r) {
      part.rows[3 * r] = dice.Byte();
      part.rows[3 * r + 1] = static_cast<uint8_t>(dice.Below(song.insCount));
      part.rows[3 * r + 2] = dice.Byte();
    }
    part.SetName(MakeName(100 + p, p == 2 ? 70 : p == 3 ? 0 : p % 71).c_str());
  }

  while (song.ChannelCount() < 4) song.NewChannel();
  const uint8_t lens[4] = {1, 255, 2, 128};
  for (int c = 0; c < 4; ++c) {
    Channel& channel = song.channels[c];
    channel.len = lens[c];
    std::memset(channel.order, 0, 2 * kelvor::kOrderEntries);
    for (int e = 0; e < channel.len; ++e) {
      channel.order[2 * e] = static_cast<uint8_t>(dice.Below(song.partCount));
      channel.order[2 * e + 1] = e == 0   ? static_cast<uint8_t>(-1)
                                 : e == 1 ? static_cast<uint8_t>(-12)
                                          : dice.Byte();
    }
    channel.SetName(MakeName(200 + c, 70 - 20 * c).c_str());
  }

  std::vector<uint32_t> positions = {0,           1,           100,         0x7FFFFFFF,
                                     0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  while (positions.size() < 20) positions.push_back(dice.Word());
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  const uint32_t commands[3] = {0x80000000u, 0xFFFFFFFFu, 0};
  song.breakPointCount = static_cast<uint8_t>(positions.size());
  for (size_t b = 0; b < positions.size(); ++b) {
    song.breakPoints[b] = {positions[b], b < 3 ? commands[b] : (dice.Word() | 0x80000000u)};
  }
  RestartPlayers(song);
}

void ExpectSameBuffer(const uint8_t* want, const uint8_t* got, int size, const std::string& what) {
  ASSERT_NE(want, nullptr) << what;
  ASSERT_NE(got, nullptr) << what;
  EXPECT_EQ(Bytes(want, want + size), Bytes(got, got + size)) << what;
}

void ExpectName(const char* want, const char* got, const std::string& what) {
  ASSERT_NE(got, nullptr) << what;
  EXPECT_STREQ(want, got) << what;
}

// Instrument 0 as every filled song has it.
void ExpectPlaceholder(const Ins& ins) {
  ExpectName("dummy", ins.name, "instrument 0");
  EXPECT_EQ(ins.fadsrLen, 1);
  EXPECT_EQ(ins.adsrLen, 1);
  EXPECT_EQ(ins.sps, 30);
  EXPECT_EQ(ins.len, 1);
  EXPECT_EQ(ins.res + ins.vibs + ins.vibd + ins.pwms + ins.pwmd, 0);
  const uint8_t zero[2] = {0, 0};
  ExpectSameBuffer(zero, ins.fadsr, 2, "instrument 0 filter envelope");
  ExpectSameBuffer(zero, ins.adsr, 2, "instrument 0 amplitude envelope");
  ExpectSameBuffer(zero, ins.steps, 2, "instrument 0 steps");
}

// Every field of every record in use, whole buffers (Load zeroes the slots
// past the counts, and the songs built here do too).
void ExpectSameSong(const Song& want, const Song& got) {
  ExpectName(want.name, got.name, "song name");
  EXPECT_EQ(want.spspal, got.spspal);
  ASSERT_EQ(want.channelCount, got.channelCount);
  ASSERT_EQ(want.partCount, got.partCount);
  ASSERT_EQ(want.insCount, got.insCount);
  ASSERT_EQ(want.breakPointCount, got.breakPointCount);
  for (int c = 0; c < want.channelCount; ++c) {
    const std::string what = "channel " + std::to_string(c);
    ExpectName(want.channels[c].name, got.channels[c].name, what);
    EXPECT_EQ(want.channels[c].len, got.channels[c].len) << what;
    ExpectSameBuffer(want.channels[c].order, got.channels[c].order, 2 * kelvor::kOrderEntries,
                     what);
  }
  for (int p = 0; p < want.partCount; ++p) {
    const std::string what = "part " + std::to_string(p);
    ExpectName(want.parts[p].name, got.parts[p].name, what);
    EXPECT_EQ(want.parts[p].sps, got.parts[p].sps) << what;
    EXPECT_EQ(want.parts[p].len, got.parts[p].len) << what;
    ExpectSameBuffer(want.parts[p].rows, got.parts[p].rows, 3 * kelvor::kPartRows, what);
  }
  if (got.insCount > 0) ExpectPlaceholder(got.ins[0]);
  for (int i = 1; i < want.insCount; ++i) {
    const std::string what = "instrument " + std::to_string(i);
    const Ins& a = want.ins[i];
    const Ins& b = got.ins[i];
    ExpectName(a.name, b.name, what);
    EXPECT_EQ(Bytes({a.fadsrLen, a.adsrLen, a.sps, a.res, a.vibs, a.vibd, a.pwms, a.pwmd, a.len}),
              Bytes({b.fadsrLen, b.adsrLen, b.sps, b.res, b.vibs, b.vibd, b.pwms, b.pwmd, b.len}))
        << what;
    ExpectSameBuffer(a.fadsr, b.fadsr, 2 * kelvor::kEnvelopePoints, what + " filter envelope");
    ExpectSameBuffer(a.adsr, b.adsr, 2 * kelvor::kEnvelopePoints, what + " amplitude envelope");
    ExpectSameBuffer(a.steps, b.steps, 2 * kelvor::kInsSteps, what + " steps");
  }
  for (int k = 0; k < want.breakPointCount; ++k) {
    EXPECT_EQ(want.breakPoints[k].pos, got.breakPoints[k].pos) << "breakpoint " << k;
    EXPECT_EQ(want.breakPoints[k].command, got.breakPoints[k].command) << "breakpoint " << k;
  }
}

// As a successful Load leaves a song: at tick 0 with a player per channel.
void ExpectReadyToPlay(const Song& song) {
  EXPECT_EQ(song.pos, 0u);
  EXPECT_EQ(song.tickLeft, 0);
  EXPECT_EQ(song.nextBreakPoint, 0);
  ASSERT_NE(song.players, nullptr);
  for (int c = 0; c < kelvor::kChannelSlots; ++c) {
    if (c < song.channelCount) {
      EXPECT_NE(song.players[c], nullptr) << "channel " << c;
    } else {
      EXPECT_EQ(song.players[c], nullptr) << "channel " << c;
    }
  }
}

int LongestLine(const std::string& text) {
  int longest = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    longest = std::max(longest, static_cast<int>(end - start));
    start = end;
  }
  return longest;
}

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Form {
  const char* fixture;
  bool binary;
};
const Form kForms[2] = {{"demo.klt", false}, {"demo.klv", true}};

// A host that keeps the breakpoint commands it is given.
// `ticks` ticks rendered one tick per Play call, so that each call may report
// the breakpoint of its tick.
std::vector<float> Render(Song& song, int ticks) {
  std::vector<float> samples(static_cast<size_t>(ticks) * 882);
  for (int t = 0; t < ticks; ++t) song.Play(&samples[static_cast<size_t>(t) * 882], 882);
  return samples;
}

Bytes DemoBinary() {
  return ReadFile(DataFile("demo.klv"));
}

std::string DemoText() {
  return ToString(ReadFile(DataFile("demo.klt")));
}

// ---------------------------------------------------------------------------
// The worked example

TEST(SongFileExample, FixturesHoldTheExample) {
  // The table of the worked example, row by row.
  const Bytes expected = {0x4B, 0x4C, 0x56, 0x44, 0x03, 0x72, 0x01, 0x01, 0x00, 0x01, 0x01,
                          0x06, 0x02, 0x01, 0x00, 0x00, 0x25, 0x00, 0x02, 0x01, 0x01, 0x0A,
                          0xC8, 0x02, 0x01, 0xFF, 0x14, 0x00, 0x05, 0x01, 0x81, 0x02, 0x00,
                          0x00, 0x01, 0x00, 0x02, 0x64, 0x00, 0x02, 0x01, 'D',  'e',  'm',
                          'o',  0x00, 'L',  'e',  'a',  'd',  0x00, 'I',  'n',  't',  'r',
                          'o',  0x00, 'S',  'q',  'u',  'a',  'r',  'e',  0x00};
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(ReadFile(DataFile("demo.klv")), expected);
  const std::string text = ToString(ReadFile(DataFile("demo.klt")));
  const std::string names = NameBlock({"Demo", "Lead", "Intro", "Square"}, true);
  EXPECT_EQ(text.substr(0, 5), "KLVT\n");
  ASSERT_GT(text.size(), names.size());
  EXPECT_EQ(text.substr(text.size() - names.size()), names);
}

TEST(SongFileExample, SaveWritesItByteForByte) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song song;
  BuildDemo(song);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.fixture);
    const Outcome saved = Capture([&] {
      song.Save(folder.File("out").c_str(), form.binary);
      return 0;
    });
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(ReadFile(folder.File("out")), ReadFile(DataFile(form.fixture)));
  }
}

TEST(SongFileExample, SaveMemoryGivesTheFileBytes) {
  Song song;
  BuildDemo(song);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.fixture);
    unsigned long size = 1;
    void* data = song.SaveMemory(form.binary, &size);
    ASSERT_NE(data, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(Bytes(bytes, bytes + size), ReadFile(DataFile(form.fixture)));
    std::free(data);
  }
}

TEST(SongFileExample, LoadGivesTheSong) {
  Song want;
  BuildDemo(want);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.fixture);
    Song song;
    const std::string path = DataFile(form.fixture);
    const Outcome loaded = Capture([&] { return song.Load(path.c_str()); });
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(song.status, 0);
    EXPECT_EQ(song.InitCheck(), 0);
    ExpectSameSong(want, song);
    ExpectReadyToPlay(song);

    // The same from memory.
    const Bytes bytes = ReadFile(path);
    Song fromMemory;
    EXPECT_EQ(fromMemory.LoadMemory(bytes.data(), bytes.size()), 0);
    ExpectSameSong(want, fromMemory);
  }
}

// Song(path) loads at once; the song plays, breakpoint included, exactly as
// the same song built in code.
TEST(SongFileExample, ConstructedFromAPathPlaysAsTheSongBuiltInCode) {
  RecordingSong built;
  BuildDemo(built);
  const std::vector<float> want = Render(built, 110);
  EXPECT_EQ(built.commands, std::vector<unsigned long>({1}));
  EXPECT_NE(std::count(want.begin(), want.end(), 0.0f), static_cast<long>(want.size()));

  for (const Form& form : kForms) {
    SCOPED_TRACE(form.fixture);
    RecordingSong loaded(DataFile(form.fixture).c_str());
    ASSERT_EQ(loaded.InitCheck(), 0);
    const std::vector<float> got = Render(loaded, 110);
    ASSERT_EQ(got.size(), want.size());
    size_t first = 0;
    while (first < got.size() && std::memcmp(&got[first], &want[first], sizeof(float)) == 0) {
      ++first;
    }
    EXPECT_EQ(first, got.size()) << "first differing sample";
    EXPECT_EQ(loaded.commands, std::vector<unsigned long>({1}));
    EXPECT_EQ(loaded.GetPos(), 110u);
  }
}

// ---------------------------------------------------------------------------
// Round trips

TEST(SongFileRoundTrip, EveryKindOfContentSurvivesBothForms) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song rich;
  BuildRich(rich);
  ASSERT_EQ(rich.InitCheck(), 0);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.binary ? "binary" : "text");
    const Bytes first = SaveToBytes(rich, folder.File("first"), form.binary);
    Song loaded;
    const Outcome result = Capture([&] { return loaded.Load(folder.File("first").c_str()); });
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.err, "");
    ExpectSameSong(rich, loaded);
    ExpectReadyToPlay(loaded);
    EXPECT_EQ(SaveToBytes(loaded, folder.File("second"), form.binary), first);
    // The other form from the loaded song is the other form of the original.
    EXPECT_EQ(SaveToBytes(loaded, folder.File("third"), !form.binary),
              SaveToBytes(rich, folder.File("fourth"), !form.binary));
    if (!form.binary) {
      EXPECT_LE(LongestLine(ToString(first)), 99);
    }
  }
}

// Fields written as the text form has them: spspal and bytes unsigned, pos
// and command as signed 32-bit numbers.
TEST(SongFileRoundTrip, TextHoldsUnsignedBytesAndSignedWords) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song song;
  BuildDemo(song);
  song.spspal = 65535;
  song.channels[0].order[1] = static_cast<uint8_t>(-1);
  song.breakPoints[0] = {0x80000000u, 0xFFFFFFFFu};
  std::string want = ToString(ReadFile(DataFile("demo.klt")));
  want = ReplaceOnce(want, "len\n882\n", "len\n65535\n");
  want = ReplaceOnce(want, "part-transp\n0\n0\n", "part-transp\n0\n255\n");
  want = ReplaceOnce(want, "command\n1\n100\n1\n", "command\n1\n-2147483648\n-1\n");
  EXPECT_EQ(ToString(SaveToBytes(song, folder.File("song.klt"), false)), want);

  for (const Form& form : kForms) {
    SCOPED_TRACE(form.fixture);
    song.Save(folder.File("song").c_str(), form.binary);
    Song loaded(folder.File("song").c_str());
    EXPECT_EQ(loaded.InitCheck(), 0);
    ExpectSameSong(song, loaded);
  }
}

TEST(SongFileRoundTrip, DefaultSongWith255BreakPoints) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song song;
  song.AllocDefSong();
  for (int b = 0; b < 255; ++b) {
    song.breakPoints[b] = {static_cast<uint32_t>(b) * 0x01010101u, 0xFFFFFF00u | b};
  }
  song.breakPointCount = 255;
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.binary ? "binary" : "text");
    song.Save(folder.File("song").c_str(), form.binary);
    Song loaded;
    EXPECT_EQ(loaded.Load(folder.File("song").c_str()), 0);
    ExpectSameSong(song, loaded);
    EXPECT_STREQ(loaded.name, "AutoSong");
    EXPECT_EQ(loaded.BreakPointCount(), 255);
    EXPECT_EQ(loaded.GetBreakPointByIndex(254), 0xFFFFFFFEu);
  }
}

// ---------------------------------------------------------------------------
// Text edited by hand

TEST(SongFileText, EditedCommentsAndBlankLinesStillLoad) {
  const std::string fixture = ToString(ReadFile(DataFile("demo.klt")));
  std::vector<std::string> lines;
  for (size_t start = 0; start < fixture.size();) {
    const size_t end = fixture.find('\n', start);
    lines.push_back(fixture.substr(start, end - start));
    start = end + 1;
  }
  const size_t names = lines.size() - 4;  // the last four lines are the names
  auto isValue = [](const std::string& l) {
    return !l.empty() && (std::isdigit(static_cast<unsigned char>(l[0])) || l[0] == '-');
  };
  // Each edit maps one line of the values section (from the second line on)
  // to the lines that replace it.
  using Edit = std::function<std::vector<std::string>(const std::string&, size_t)>;
  const struct {
    const char* what;
    const char* firstLine;
    Edit edit;
  } cases[] = {
      {"comments removed", "KLVT",
       [&](const std::string& l, size_t) {
         return isValue(l) ? std::vector<std::string>{l} : std::vector<std::string>{};
       }},
      {"comments changed", "KLVT",
       [&](const std::string& l, size_t i) {
         if (isValue(l) || l.empty()) return std::vector<std::string>{l};
         return std::vector<std::string>{i % 2 ? "/ edited 42 by hand" : "//7"};
       }},
      {"blank lines added", "KLVT",
       [](const std::string& l, size_t) {
         return std::vector<std::string>{"", "", l};  // none after the last value
       }},
      {"comments behind values", "KLVT// text form",
       [&](const std::string& l, size_t i) {
         if (!isValue(l)) return std::vector<std::string>{l};
         return std::vector<std::string>{i % 2 ? l + " // was " + l : l + "/9"};
       }},
      {"blanks before values", "KLVT",
       [&](const std::string& l, size_t i) {
         return std::vector<std::string>{isValue(l) ? (i % 2 ? "  " : "\t") + l : l};
       }},
      {"all at once", "KLVT//",
       [&](const std::string& l, size_t) {
         if (!isValue(l)) return std::vector<std::string>{"", "// new comment", ""};
         return std::vector<std::string>{" " + l + " / was " + l};
       }},
  };
  Song want;
  BuildDemo(want);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = std::string(c.firstLine) + "\n";
    for (size_t i = 1; i < names; ++i) {
      for (const std::string& l : c.edit(lines[i], i)) text += l + "\n";
    }
    for (size_t i = names; i < lines.size(); ++i) text += lines[i] + "\n";
    ASSERT_LE(LongestLine(text), 99);
    Song song;
    const Outcome loaded = Capture([&] { return song.LoadMemory(text.data(), text.size()); });
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.err, "");
    ExpectSameSong(want, song);
  }
}

// The names section has no comments: a line added before the names is the
// song's name, and every name after it moves one record on.
TEST(SongFileText, LineBeforeTheNamesIsAName) {
  const std::string names = NameBlock({"Demo", "Lead", "Intro", "Square"}, true);
  const std::string text = ReplaceOnce(DemoText(), names, "// names\n" + names);
  Song want;
  BuildDemo(want);
  SetSongName(want, "// names");
  want.channels[0].SetName("Demo");
  want.parts[0].SetName("Lead");
  want.ins[1].SetName("Intro");
  Song song;
  EXPECT_EQ(song.LoadMemory(text.data(), text.size()), 0);
  ExpectSameSong(want, song);
}

// Line ends written as CR LF, by hand or by an editor, and a UTF-8 byte
// order mark before the magic, read as the file without them: the same
// values and names, without a carriage return.
std::string WithCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(SongFileText, WindowsLineEndsAndByteOrderMarkLoadAsTheSameSong) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string names = NameBlock({"Demo", "Lead", "Intro", "Square"}, true);
  const std::string unterminated = "Demo\nLead\nIntro\nSquare\n";  // names as typed
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"CR LF", WithCarriageReturns(DemoText())},
      {"CR LF, names without zero bytes",
       WithCarriageReturns(ReplaceOnce(DemoText(), names, unterminated))},
      {"byte order mark, text", bom + DemoText()},
      {"byte order mark, CR LF", bom + WithCarriageReturns(DemoText())},
      {"byte order mark, binary", bom + ToString(DemoBinary())},
  };
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song want;
  BuildDemo(want);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Song fromMemory;
    const Outcome loaded =
        Capture([&] { return fromMemory.LoadMemory(c.file.data(), c.file.size()); });
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.err, "");
    ExpectSameSong(want, fromMemory);
    const std::string path = folder.File("song");
    WriteFile(path, ToBytes(c.file));
    Song fromFile(path.c_str());
    EXPECT_EQ(fromFile.InitCheck(), 0);
    ExpectSameSong(want, fromFile);
  }

  // A larger song, read from a file in chunks, with long name and comment lines.
  Song rich;
  BuildRich(rich);
  unsigned long size = 0;
  char* text = static_cast<char*>(rich.SaveMemory(false, &size));
  ASSERT_NE(text, nullptr);
  const std::string path = folder.File("rich");
  WriteFile(path, ToBytes(WithCarriageReturns(std::string(text, size))));
  std::free(text);
  Song loaded(path.c_str());
  EXPECT_EQ(loaded.InitCheck(), 0);
  ExpectSameSong(rich, loaded);
}

// A byte order mark not followed by a magic is read as it always was: the
// first four bytes are the magic, whatever they are.
TEST(SongFileText, ByteOrderMarkBeforeAnythingElseIsTheMagic) {
  const std::string text = DemoText();
  const std::string file = "\xEF\xBB\xBF/" + text.substr(text.find("/ KELVOR"));
  Song want;
  BuildDemo(want);
  Song song;
  EXPECT_EQ(song.LoadMemory(file.data(), file.size()), 0);
  ExpectSameSong(want, song);
}

// ---------------------------------------------------------------------------
// Damaged files

struct Damaged {
  const char* what;
  Bytes data;
  const char* reason;  // the message is "<source>: <reason>\n"; null for songlen
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<Damaged> DamagedFiles() {
  std::vector<Damaged> cases;
  const std::string text = DemoText();
  const Bytes binary = DemoBinary();
  const std::string names = NameBlock({"Demo", "Lead", "Intro", "Square"}, true);

  cases.push_back({"text, 5 channels",
                   ToBytes("KLVT\n882\n5\n" + Repeat("1\n0\n0\n", 5) + "0\n-1\n0\n" +
                           Repeat(std::string("x\0\n", 3), 6)),
                   "too many channels"});
  Bytes b = binary;
  b[6] = 5;
  cases.push_back({"binary, 5 channels", b, "too many channels"});
  b[6] = 255;
  cases.push_back({"binary, 255 channels", b, "too many channels"});

  cases.push_back({"text, 33 filter envelope points",
                   ToBytes(ReplaceOnce(text, "fadsr time-lev\n1\n10\n200\n",
                                       "fadsr time-lev\n33\n" + Repeat("10\n200\n", 33))),
                   "too many envelope points"});
  cases.push_back({"text, 33 amplitude envelope points",
                   ToBytes(ReplaceOnce(text, "adsr time-lev\n2\n1\n255\n",
                                       "adsr time-lev\n33\n" + Repeat("1\n255\n", 32))),
                   "too many envelope points"});
  b = binary;
  b[20] = 33;  // fadsrLen, then 32 more points {10, 200}
  for (int k = 0; k < 32; ++k) b.insert(b.begin() + 21, {0x0A, 0xC8});
  cases.push_back({"binary, 33 filter envelope points", b, "too many envelope points"});
  b = binary;
  b[23] = 33;  // adsrLen, then 31 more points {1, 255} before {20, 0}
  for (int k = 0; k < 31; ++k) b.insert(b.begin() + 26, {0x01, 0xFF});
  cases.push_back({"binary, 33 amplitude envelope points", b, "too many envelope points"});
  b = binary;
  b[20] = 255;
  cases.push_back({"binary, 255 filter envelope points", b, "too many envelope points"});

  b = Bytes(binary.begin(), binary.begin() + 41);  // the values, then a long song name
  for (const std::string& name :
       {std::string(99, 'x'), std::string("Lead"), std::string("Intro"), std::string("Square")}) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  }
  cases.push_back({"binary, song name of 99 characters", b, "name too long"});
  b = Bytes(binary.begin(), binary.end() - 7);  // all names but the last
  const std::string longName(150, 'q');
  b.insert(b.end(), longName.begin(), longName.end());
  b.push_back(0);
  cases.push_back({"binary, last name of 150 characters", b, "name too long"});

  cases.push_back(
      {"text, comment line of 100 characters",
       ToBytes(ReplaceOnce(text, "// # of parts\n", "//" + std::string(97, '-') + "\n")),
       "line too long"});
  cases.push_back(
      {"text, value with a comment behind it, 100 characters",
       ToBytes(ReplaceOnce(text, "lev\n1\n10\n", "lev\n1 //" + std::string(95, '-') + "\n10\n")),
       "line too long"});
  cases.push_back({"text, name line of 100 characters",
                   ToBytes(ReplaceOnce(text, std::string("Intro\0\n", 7),
                                       std::string(98, 'n') + std::string("\0\n", 2))),
                   "line too long"});

  cases.push_back({"text, cut after spspal", ToBytes(text.substr(0, text.find("882\n") + 4)),
                   "file ends early"});
  cases.push_back({"text, cut before the last value",
                   ToBytes(text.substr(0, text.size() - names.size() - 2)), "file ends early"});
  cases.push_back({"binary, cut in the instrument", Bytes(binary.begin(), binary.begin() + 25),
                   "file ends early"});
  cases.push_back(
      {"binary, the magic alone", Bytes(binary.begin(), binary.begin() + 4), "file ends early"});
  cases.push_back({"empty", Bytes(), "file ends early"});

  cases.push_back(
      {"text, channel len 0", ToBytes(ReplaceOnce(text, "// len\n1\n", "// len\n0\n")), nullptr});
  b = binary;
  b[7] = 0;
  cases.push_back({"binary, channel len 0", b, nullptr});
  return cases;
}

std::string Expected(const Damaged& c, const std::string& source) {
  return c.reason ? source + ": " + c.reason + "\n" : std::string("songlen < 1\n");
}

// Refused with one line, status -1 and nothing held; the song can then be
// freed and loaded again, and destroyed, without a leak.
TEST(SongFileDamaged, RefusedWithOneMessage) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song demo;
  BuildDemo(demo);
  const std::string good = DataFile("demo.klv");
  for (const Damaged& c : DamagedFiles()) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.File("damaged");
    WriteFile(path, c.data);

    Song fresh;
    Outcome o = Capture([&] { return fresh.LoadMemory(c.data.data(), c.data.size()); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.err, Expected(c, "song data"));
    EXPECT_EQ(fresh.status, -1);
    EXPECT_EQ(fresh.InitCheck(), -1);
    ExpectEmptySong(fresh);

    Song filled;
    filled.AllocDefSong();
    o = Capture([&] { return filled.Load(path.c_str()); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.err, Expected(c, path));
    EXPECT_EQ(filled.status, -1);
    ExpectEmptySong(filled);
    filled.FreeSong();
    filled.FreeSong();
    // A good file fills the song again; the failed load stays on record.
    o = Capture([&] { return filled.Load(good.c_str()); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.err, "");
    ExpectSameSong(demo, filled);
    ExpectReadyToPlay(filled);
  }
}

TEST(SongFileDamaged, MissingFile) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.File("no-such-song.klt");
  Song song;
  song.AllocDefSong();
  const Outcome o = Capture([&] { return song.Load(path.c_str()); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.err, path + ": no such file\n");
  EXPECT_EQ(song.status, -1);
  ExpectEmptySong(song);

  testing::internal::CaptureStderr();
  Song constructed(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": no such file\n");
  EXPECT_EQ(constructed.InitCheck(), -1);
  EXPECT_EQ(constructed.ChannelCount(), 0);
}

// A device of endless zeros is one line without end: refused at once.
TEST(SongFileDamaged, EndlessDevice) {
  Song song;
  const Outcome o = Capture([&] { return song.Load("/dev/zero"); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.err, "/dev/zero: line too long\n");
  ExpectEmptySong(song);
}

// The boundary beside "name too long": 98 characters are a name.
TEST(SongFileDamaged, BinaryNameOf98CharactersLoads) {
  const Bytes binary = DemoBinary();
  Bytes b(binary.begin(), binary.end() - 7);  // all names but the last
  const std::string name(98, 's');
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  Song song;
  EXPECT_EQ(song.LoadMemory(b.data(), b.size()), 0);
  ASSERT_EQ(song.InsCount(), 2);
  EXPECT_EQ(std::string(song.ins[1].name), name);
}

// The boundary beside "line too long": a line of 99 characters with its
// newline is read whole.
TEST(SongFileDamaged, TextLineOf99CharactersLoads) {
  const std::string text =
      ReplaceOnce(DemoText(), "// # of parts\n", "//" + std::string(96, '-') + "\n");
  ASSERT_EQ(LongestLine(text), 99);
  Song want;
  BuildDemo(want);
  Song song;
  EXPECT_EQ(song.LoadMemory(text.data(), text.size()), 0);
  ExpectSameSong(want, song);
}

// ---------------------------------------------------------------------------
// Files cut short: every prefix of the worked example

// The names that a cut leaves: whole, the characters before the cut, or the
// default when none of a name is left.
void NamesAfterCut(Song& song, size_t namesStart, size_t cut, size_t terminator) {
  const char* full[4] = {"Demo", "Lead", "Intro", "Square"};
  std::string got[4];
  size_t at = namesStart;
  for (int k = 0; k < 4; ++k) {
    const size_t length = std::strlen(full[k]);
    got[k] = cut <= at ? kDefaultNames[k] : std::string(full[k]).substr(0, cut - at);
    at += length + terminator;
  }
  SetSongName(song, got[0].c_str());
  song.channels[0].SetName(got[1].c_str());
  song.parts[0].SetName(got[2].c_str());
  song.ins[1].SetName(got[3].c_str());
}

void CheckEveryPrefix(const Bytes& file, size_t terminator) {
  size_t namesStart = file.size();
  for (const char* name : {"Demo", "Lead", "Intro", "Square"}) {
    namesStart -= std::strlen(name) + terminator;
  }
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
    Song song;
    const Outcome o = Capture([&] { return song.LoadMemory(file.data(), cut); });
    if (cut < namesStart) {
      EXPECT_EQ(o.result, -1);
      EXPECT_EQ(o.err, "song data: file ends early\n");
      EXPECT_EQ(song.status, -1);
      ExpectEmptySong(song);
    } else {
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(o.err, "");
      Song want;
      BuildDemo(want);
      NamesAfterCut(want, namesStart, cut, terminator);
      ExpectSameSong(want, song);
      ExpectReadyToPlay(song);
    }
  }
}

TEST(SongFileCut, EveryPrefixOfTheBinaryExample) {
  const Bytes file = DemoBinary();
  CheckEveryPrefix(file, 1);  // name, zero byte
}

TEST(SongFileCut, EveryPrefixOfTheTextExample) {
  const Bytes file = ReadFile(DataFile("demo.klt"));
  CheckEveryPrefix(file, 2);  // name, zero byte, newline
}

// ---------------------------------------------------------------------------
// Random bytes

// No crash, 0 or -1, and at most the one line of a fault. A fresh song for
// each buffer, and one song that takes them all in turn.
TEST(SongFileRandom, LoadMemoryOfRandomBytes) {
  Dice dice(20240611);
  const Bytes binary = DemoBinary();
  const Bytes text = ReadFile(DataFile("demo.klt"));
  const char kTextChars[] = "0123456789-/ \n\0x";
  Song reused;
  int loaded = 0;
  for (int i = 0; i < 3000; ++i) {
    Bytes data;
    switch (i % 4) {
      case 0:  // anything
        for (int n = dice.Below(300); n > 0; --n) data.push_back(dice.Byte());
        break;
      case 1:  // the magic, then anything
        data = {0x4B, 0x4C, 0x56, 0x44};
        for (int n = dice.Below(300); n > 0; --n) data.push_back(dice.Byte());
        break;
      case 2:  // the binary example with a few bytes changed and cut
        data = binary;
        for (int n = 1 + dice.Below(4); n > 0; --n) data[dice.Below(64)] = dice.Byte();
        data.resize(static_cast<size_t>(dice.Below(80)));
        break;
      default:  // the text example with a few characters changed
        data = text;
        for (int n = 1 + dice.Below(4); n > 0; --n) {
          data[dice.Below(static_cast<int>(data.size()))] =
              static_cast<uint8_t>(kTextChars[dice.Below(sizeof kTextChars - 1)]);
        }
        break;
    }
    SCOPED_TRACE("buffer " + std::to_string(i));
    Song song;
    const Outcome o = Capture([&] { return song.LoadMemory(data.data(), data.size()); });
    ASSERT_TRUE(o.result == 0 || o.result == -1) << o.result;
    if (o.result == 0) {
      ++loaded;
      EXPECT_EQ(o.err, "");
      EXPECT_LE(song.ChannelCount(), 4);
      for (int c = 0; c < song.ChannelCount(); ++c) EXPECT_GE(song.channels[c].len, 1);
      ExpectReadyToPlay(song);
    } else {
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
      EXPECT_TRUE(!o.err.empty() && o.err.back() == '\n') << o.err;
      if (song.status == -1) {
        ExpectEmptySong(song);
      } else {  // a complete song with a row naming a missing instrument
        EXPECT_EQ(o.err.rfind("ERROR-Ins-# too big: part #", 0), 0u) << o.err;
        ExpectReadyToPlay(song);
      }
    }
    const Outcome again = Capture([&] { return reused.LoadMemory(data.data(), data.size()); });
    ASSERT_TRUE(again.result == 0 || again.result == -1) << again.result;
    EXPECT_LE(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
  }
  EXPECT_GT(loaded, 0);  // some changed files still load
}

// ---------------------------------------------------------------------------
// Loading over content, InitCheck faults

TEST(SongFileLoad, ReleasesWhatTheSongHeld) {
  Song want;
  BuildDemo(want);
  Song song;
  BuildRich(song);
  EXPECT_EQ(song.Load(DataFile("demo.klv").c_str()), 0);
  ExpectSameSong(want, song);
  ExpectReadyToPlay(song);
  // The slots the rich song used are new and empty.
  EXPECT_EQ(song.channels[1].order, nullptr);
  EXPECT_EQ(song.parts[1].rows, nullptr);
  EXPECT_EQ(song.ins[2].steps, nullptr);
  EXPECT_EQ(song.breakPoints[1].pos, 0u);
  EXPECT_EQ(song.GetPart(1), nullptr);

  EXPECT_EQ(song.Load(DataFile("demo.klt").c_str()), 0);
  ExpectSameSong(want, song);
  const std::vector<float> samples = Render(song, 2);
  EXPECT_NE(std::count(samples.begin(), samples.end(), 0.0f), static_cast<long>(samples.size()));
}

// A row naming an instrument that is not there: InitCheck's message and -1,
// but the song is complete, playable, and its status stays 0.
TEST(SongFileLoad, RowWithAnUnknownInstrument) {
  Song want;
  BuildDemo(want);
  want.parts[0].rows[1] = 2;
  const std::string text = ReplaceOnce(DemoText(), "note\n1\n", "note\n2\n");
  Bytes binary = DemoBinary();
  binary[13] = 2;  // row 0: ins
  for (const Bytes& data : {ToBytes(text), binary}) {
    Song song;
    const Outcome o = Capture([&] { return song.LoadMemory(data.data(), data.size()); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.err, "ERROR-Ins-# too big: part #0 - row #0\n");
    EXPECT_EQ(song.status, 0);
    ExpectSameSong(want, song);
    ExpectReadyToPlay(song);
    testing::internal::CaptureStderr();
    EXPECT_EQ(song.InitCheck(), -1);
    testing::internal::GetCapturedStderr();
    const std::vector<float> samples = Render(song, 3);
    EXPECT_EQ(song.GetPos(), 3u);
    for (float sample : samples) ASSERT_TRUE(sample >= -1.0f && sample <= 1.0f) << sample;
  }
}

// Hosts show the last failure: plain words where the reader's line on
// standard error (kept as it is) would mislead or leave the line unnamed.
TEST(SongFileLoad, LastFailureSaysWhatIsWrongInPlainWords) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string text = DemoText();
  const struct {
    const char* what;
    std::string data;  // loaded from memory; empty: the folder itself, by path
    const char* err;   // the line on standard error, after the source's name
    const char* words;
  } cases[] = {
      {"a folder", "", "file ends early", "is a directory"},
      {"a picture", "\x89PNG\r\n\x1a\n" + std::string(300, 'x'), "line too long",
       "not a kelvor song file"},
      {"a comment of 100 characters on line 22",
       ReplaceOnce(text, "// # of parts\n", "//" + std::string(98, '-') + "\n"), "line too long",
       "line 22 is longer than the 99 characters a line may hold"},
      {"a name line of 100 characters, CR LF",
       ReplaceOnce(text, std::string("Intro\0\n", 7), std::string(99, 'n') + "\r\n"),
       "line too long", "line 77 is longer than the 99 characters a line may hold"},
      {"a row naming instrument 2", ReplaceOnce(text, "note\n1\n", "note\n2\n"), nullptr,
       "part 00, row 00 names instrument 02; the song has 01 to 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = c.data.empty() ? folder.File("") : "song data";
    Song song;
    kelvor::SetLastFailure("");
    const Outcome o = Capture([&] {
      return c.data.empty() ? song.Load(source.c_str())
                            : song.LoadMemory(c.data.data(), c.data.size());
    });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.err, c.err ? source + ": " + c.err + "\n"
                           : std::string("ERROR-Ins-# too big: part #0 - row #0\n"));
    EXPECT_EQ(kelvor::LastFailure(), source + ": " + c.words);
  }
}

// The line named by the message is counted in 64 bits.
TEST(SongFileLoad, LongLinePastTwoToThe31IsNamed) {
  const std::string text = ReplaceOnce(DemoText(), "// # of parts\n", std::string(100, '/') + "\n");
  txt in(static_cast<const void*>(text.data()), text.size());
  in.newlines = INT32_MAX;
  Song song;
  kelvor::SetLastFailure("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadSongFrom(song, in, "big"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "big: line too long\n");
  EXPECT_EQ(kelvor::LastFailure(),
            "big: line 2147483669 is longer than the 99 characters a line may hold");
}

// ---------------------------------------------------------------------------
// Save

// An empty song: spspal 0, no records, instrument count -1 (255), and the
// song's default name.
TEST(SongFileSave, EmptySongWritesAFileThatLoads) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string text =
      "KLVT\n// KELVOR Generated\n// spspal & len\n0\n"
      "\n\n\n// CHANNELS -----------\n// # of channels\n0\n"
      "\n\n\n// PARTS --------------\n// # of parts\n0\n"
      "\n\n\n// INSTRUMENTS\n// # of ins\n-1\n"
      "\n\n\n// breakpoints, PAL - command\n0\n" +
      std::string("Unnamed Song\0\n", 14);
  // Magic; spspal, channel and part counts: four zeros; 255; the breakpoint
  // count, a zero run of one closed by the name.
  Bytes binary = {0x4B, 0x4C, 0x56, 0x44, 0x00, 0x03, 0xFF, 0x00, 0x00};
  for (const char* p = "Unnamed Song"; *p; ++p) binary.push_back(static_cast<uint8_t>(*p));
  binary.push_back(0);
  const Bytes expected[2] = {ToBytes(text), binary};

  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(kForms[f].binary ? "binary" : "text");
    Song empty;
    const Bytes saved = SaveToBytes(empty, folder.File("empty"), kForms[f].binary);
    EXPECT_EQ(saved, expected[f]);
    Song loaded;
    const Outcome o = Capture([&] { return loaded.Load(folder.File("empty").c_str()); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(loaded.ChannelCount(), 0);
    EXPECT_EQ(loaded.PartCount(), 0);
    EXPECT_EQ(loaded.InsCount(), 0);
    EXPECT_EQ(loaded.BreakPointCount(), 0);
    EXPECT_STREQ(loaded.name, "Unnamed Song");
    ExpectReadyToPlay(loaded);
    float samples[64];
    loaded.Play(samples, 64);
    EXPECT_EQ(std::count(samples, samples + 64, 0.0f), 64);
    EXPECT_EQ(SaveToBytes(loaded, folder.File("again"), kForms[f].binary), saved);
  }
}

TEST(SongFileSave, UnsetNamesAreWrittenAsDefaultNames) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song song;
  BuildDemo(song);
  SetSongName(song, nullptr);
  for (char** name : {&song.channels[0].name, &song.parts[0].name, &song.ins[1].name}) {
    std::free(*name);
    *name = nullptr;
  }
  const std::string defaults =
      NameBlock({kDefaultNames[0], kDefaultNames[1], kDefaultNames[2], kDefaultNames[3]}, false);
  Bytes binary = DemoBinary();
  binary.resize(41);  // the values
  binary.insert(binary.end(), defaults.begin(), defaults.end());
  std::string text = DemoText();
  text = ReplaceOnce(text, "--- Lead\n", "--- Unnamed Channel\n");
  text = ReplaceOnce(text, "--- Intro\n", "--- Unnamed Part\n");
  text = ReplaceOnce(text, "--- Square\n", "--- Unnamed Ins\n");
  text = ReplaceOnce(
      text, NameBlock({"Demo", "Lead", "Intro", "Square"}, true),
      NameBlock({kDefaultNames[0], kDefaultNames[1], kDefaultNames[2], kDefaultNames[3]}, true));
  const Bytes expected[2] = {ToBytes(text), binary};

  Song want;
  BuildDemo(want);
  SetSongName(want, "Unnamed Song");
  want.channels[0].SetName(nullptr);
  want.parts[0].SetName(nullptr);
  want.ins[1].SetName(nullptr);
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(kForms[f].binary ? "binary" : "text");
    EXPECT_EQ(SaveToBytes(song, folder.File("song"), kForms[f].binary), expected[f]);
    Song loaded(folder.File("song").c_str());
    EXPECT_EQ(loaded.InitCheck(), 0);
    ExpectSameSong(want, loaded);
  }
}

// Names are cut at a newline and to 97 characters in both forms; the comment
// lines that show them are cut to fit 99 characters.
TEST(SongFileSave, LongNamesAreCutToALine) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song song;
  BuildDemo(song);
  while (song.PartCount() < 20) song.NewPart(nullptr);  // two-digit indices
  std::vector<std::string> partNames;
  for (int p = 0; p < song.partCount; ++p) {
    partNames.push_back(MakeName(p, 90 + p));  // 90 to 109 characters
    song.parts[p].SetName(partNames.back().c_str());
  }
  const std::string songName = MakeName(3, 200);
  SetSongName(song, songName.c_str());
  song.channels[0].SetName("first line\nsecond line");
  song.ins[1].SetName(std::string(97, 'i').c_str());

  Song want;
  BuildDemo(want);
  while (want.PartCount() < 20) want.NewPart(nullptr);
  for (int p = 0; p < want.partCount; ++p)
    want.parts[p].SetName(partNames[p].substr(0, 97).c_str());
  SetSongName(want, songName.substr(0, 97).c_str());
  want.channels[0].SetName("first line");
  want.ins[1].SetName(std::string(97, 'i').c_str());

  for (const Form& form : kForms) {
    SCOPED_TRACE(form.binary ? "binary" : "text");
    const Bytes saved = SaveToBytes(song, folder.File("song"), form.binary);
    if (!form.binary) {
      EXPECT_EQ(LongestLine(ToString(saved)), 99);
      EXPECT_NE(ToString(saved).find("\n// PART ------------- 13 --- " +
                                     partNames[19].substr(0, 69) + "\n// sps & len\n"),
                std::string::npos);
    }
    Song loaded;
    const Outcome o = Capture([&] { return loaded.Load(folder.File("song").c_str()); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, "");
    ExpectSameSong(want, loaded);
  }
}

TEST(SongFileSave, PathThatCannotBeCreated) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  Song song;
  BuildDemo(song);
  Song copy;
  BuildDemo(copy);
  const std::string paths[2] = {folder.File("missing/folder/song.klt"), folder.path()};
  for (const std::string& path : paths) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(path + (form.binary ? " binary" : " text"));
      const Outcome o = Capture([&] {
        song.Save(path.c_str(), form.binary);
        return 0;
      });
      EXPECT_EQ(o.err, path + ": no such file\n");
      EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
      EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
      ExpectSameSong(copy, song);
      EXPECT_EQ(SaveToBytes(song, folder.File("after"), form.binary),
                ReadFile(DataFile(form.fixture)));
    }
  }
}

}  // namespace
