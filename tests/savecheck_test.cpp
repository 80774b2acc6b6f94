// The check hosts make before saving: a song it passes loads back from
// either form as the same song (names and every saved byte), and each song
// it refuses would not, with the reason naming the record.
#include "savecheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kelvor.h"

namespace {

// Drops every log line it is given, so loads that are meant to fail do not fill the test output
// with messages.
void Swallow(void*, const char*) {}

// Instrument 0 is left out, so only instruments from 1 up have their names compared. A song with
// more or fewer records gives a list of another length, so lost records show up as a mismatch too.
// Every name read here must be non-null.
std::vector<std::string> Names(Song& song) {
  std::vector<std::string> names{song.name};
  for (int c = 0; c < song.ChannelCount(); ++c) names.push_back(song.GetChannel(c)->name);
  for (int p = 0; p < song.PartCount(); ++p) names.push_back(song.GetPart(p)->name);
  for (int i = 1; i < song.InsCount(); ++i) names.push_back(song.GetIns(i)->name);
  return names;
}

// SaveMemory hands over a buffer that the caller must free. The string is built with the explicit
// size, so zero bytes in the binary form do not cut it short.
std::string Saved(Song& song, bool binary) {
  unsigned long size = 0;
  void* data = song.SaveMemory(binary, &size);
  std::string bytes(static_cast<const char*>(data), size);
  std::free(data);
  return bytes;
}

// Two seconds of the song from tick 0, with noise of its own.
std::vector<float> Played(Song& song) {
  // The default noise generator is shared by the whole process, so without this the second song
  // played would continue the first one's noise and the samples would differ.
  song.SetOwnNoise(true);
  song.SeekExact(0);
  std::vector<float> samples(2 * 44100);
  song.Play(samples.data(), samples.size());
  return samples;
}

bool LoadsBackTheSame(Song& song, bool binary) {
  const std::string bytes = Saved(song, binary);
  Song back;
  kelvor::SetLog(Swallow, nullptr);
  const int loaded = back.LoadMemory(bytes.data(), bytes.size());
  kelvor::SetLog(nullptr, nullptr);
  // The order matters: && stops at a failed load, before Names reads the names of a song that may
  // have none. Playing comes last because it moves the position; Played seeks to tick 0 itself, so
  // a second call on the same song starts equally.
  return loaded == 0 && Names(back) == Names(song) && Saved(back, binary) == bytes &&
         Played(back) == Played(song);
}

// The record owns its name from the C allocator, hence free and strdup.
void Rename(char*& field, const std::string& name) {
  std::free(field);
  field = strdup(name.c_str());
}

struct SaveCase {
  const char* what;
  std::function<void(Song&)> edit;
  const char* problem;  // "" when the song saves
};

// Lengths are tried on both sides of the limit, 97 and 98, and count bytes: 49 of C3 and 49 of x
// make 98. A row takes three bytes with the instrument second, so rows[3 * 5 + 1] is the
// instrument of row 5. Row 200 lies past the part's 8 rows and may name anything.
const SaveCase kCases[] = {
    {"the built-in song", [](Song&) {}, ""},
    {"a song name of 97 bytes", [](Song& s) { Rename(s.name, std::string(97, 's')); }, ""},
    {"a song name of 98 bytes", [](Song& s) { Rename(s.name, std::string(98, 's')); },
     "the name of the song: a name holds at most 97 bytes; this one has 98"},
    {"a part name with a line feed", [](Song& s) { Rename(s.parts[0].name, "two\nlines"); },
     "the name of part 00: a name cannot hold a line break"},
    {"a channel name of 98 bytes",
     [](Song& s) { Rename(s.channels[0].name, std::string(49, '\xC3') + std::string(49, 'x')); },
     "the name of channel 1: a name holds at most 97 bytes; this one has 98"},
    {"an instrument name with a carriage return",
     [](Song& s) { Rename(s.ins[1].name, "cr\rinside"); }, ""},
    {"a part name ending in a carriage return", [](Song& s) { Rename(s.parts[0].name, "cr\r"); },
     ""},
    {"an empty song name", [](Song& s) { Rename(s.name, ""); }, ""},
    {"an order list of no entries", [](Song& s) { s.channels[0].len = 0; },
     "channel 1 has no order entries"},
    {"a row naming an instrument past the song's", [](Song& s) { s.parts[0].rows[3 * 5 + 1] = 2; },
     "part 00, row 05 names instrument 02; the song has 01 to 01"},
    {"a part of no rows, whose row 0 still plays", [](Song& s) { s.parts[0].len = 0; },
     "part 00 has no rows, yet plays a row 00 that is not empty"},
    {"a part of no rows and an empty row 0",
     [](Song& s) {
       s.parts[0].len = 0;
       std::memset(s.parts[0].rows, 0, 3);
     },
     ""},
    {"an instrument of no steps, whose step 0 still plays", [](Song& s) { s.ins[1].len = 0x80; },
     "instrument 01 has no steps, yet plays a step 00 that is not empty"},
    {"a row past the part's length naming one", [](Song& s) { s.parts[0].rows[3 * 200 + 1] = 9; },
     ""},
};

// Checks both directions: a song that passes must survive both forms, and a refused one must fail
// to come back in both, so a needlessly strict check fails here as well.
TEST(SaveCheck, PassesExactlyTheSongsThatLoadBackTheSame) {
  for (const SaveCase& c : kCases) {
    Song song;
    song.AllocDefSong();
    c.edit(song);
    EXPECT_EQ(kelvor::SaveProblem(song), c.problem) << c.what;
    const bool passes = *c.problem == '\0';
    EXPECT_EQ(LoadsBackTheSame(song, false), passes) << c.what << ", text";
    EXPECT_EQ(LoadsBackTheSame(song, true), passes) << c.what << ", binary";
  }
}

TEST(SaveCheck, RefusesASongWhoseLoadFailed) {
  Song song;
  kelvor::SetLog(Swallow, nullptr);
  // The result is ignored on purpose: SaveProblem has to learn of the failure from the song
  // itself.
  song.LoadMemory("nothing", 7);
  kelvor::SetLog(nullptr, nullptr);
  EXPECT_EQ(kelvor::SaveProblem(song), "the song did not load");
}

}  // namespace
