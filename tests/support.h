// Helpers shared by the unit tests: byte files, a temporary folder, a song
// that records its breakpoint reports, and the check of an empty song.
#ifndef KELVOR_TESTS_SUPPORT_H
#define KELVOR_TESTS_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "kelvor.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

// A file of the tests' data folder.
inline std::string DataFile(const char* name) {
  return std::string(KELVOR_TEST_DATA) + "/" + name;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The bytes Save writes to `path` in the form asked for.
inline Bytes SaveToBytes(Song& song, const std::string& path, bool binary) {
  song.Save(path.c_str(), binary);
  return ReadFile(path);
}

// `count` samples of the song rendered in Play calls of `call` samples each
// (the last one shorter); `call` 0 renders them in one call.
inline std::vector<float> RenderInCalls(Song& song, size_t count, size_t call) {
  std::vector<float> samples(count);
  for (size_t done = 0; done < count;) {
    const size_t n = call == 0 ? count : std::min(call, count - done);
    song.Play(samples.data() + done, static_cast<unsigned long>(n));
    done += n;
  }
  return samples;
}

// A fresh folder under the test temp folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "kelvor_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whether the first `count` bytes at `bytes` are all 0.
inline bool AllZero(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A song that keeps every command Play reports through Break, in order.
class RecordingSong : public Song {
 public:
  using Song::Song;
  void Break(unsigned long command) override { commands.push_back(command); }
  std::vector<unsigned long> commands;
};

// An empty song, as construction, FreeSong or a failed Load leaves it:
// counts 0, accessors null, no tables and no players.
inline void ExpectEmptySong(Song& song) {
  EXPECT_EQ(song.ChannelCount(), 0);
  EXPECT_EQ(song.PartCount(), 0);
  EXPECT_EQ(song.InsCount(), 0);
  EXPECT_EQ(song.BreakPointCount(), 0);
  EXPECT_EQ(song.GetChannel(0), nullptr);
  EXPECT_EQ(song.GetPart(0), nullptr);
  EXPECT_EQ(song.GetIns(0), nullptr);
  EXPECT_EQ(song.channels, nullptr);
  EXPECT_EQ(song.parts, nullptr);
  EXPECT_EQ(song.ins, nullptr);
  EXPECT_EQ(song.breakPoints, nullptr);
  EXPECT_EQ(song.players, nullptr);
}

}  // namespace test_support

#endif  // KELVOR_TESTS_SUPPORT_H
