// Helpers shared by the fuzz targets: a song that stays quiet, a private
// temp folder for the files that Save writes, saving to bytes, the reader of
// the api programs, a check that aborts so that libFuzzer keeps the input,
// and the start-up hook.
#ifndef KELVOR_FUZZ_UTIL_H
#define KELVOR_FUZZ_UTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelvor.h"

namespace fuzz {

// Breakpoint reports would write a line on standard error for each one.
class QuietSong : public Song {
 public:
  QuietSong() : Song(nullptr) {}
  void Break(unsigned long /*command*/) override {}
};

// One folder per process (libFuzzer's workers are processes), removed at exit.
class TempFolder {
 public:
  static TempFolder& Get() {
    static TempFolder folder;
    return folder;
  }
  std::string File(const char* name) const { return path_ + "/" + name; }
  // Removes what an earlier input saved, so that each input runs alike.
  void Clear() const {
    for (const char* name : kNames) unlink(File(name).c_str());
  }

 private:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvor_fuzz_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~TempFolder() {
    Clear();
    rmdir(path_.c_str());
  }
  // Every file name the targets use, so that the folder can be emptied.
  static constexpr const char* kNames[] = {"song.klv", "song.klt", "again.klv", "again.klt"};
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What Save writes in one form, through a file of the temp folder.
inline std::string SaveBytes(Song& song, bool binary, const char* name) {
  const std::string path = TempFolder::Get().File(name);
  song.Save(path.c_str(), binary);
  return ReadFile(path);
}

// Index of the first byte where two files differ, for the abort message.
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

// The program's bytes, front to back.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t remaining_bytes() const { return size_ - at_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  uint32_t Word32() { return static_cast<uint32_t>(Word16()) << 16 | Word16(); }
  // Up to `count` bytes, fewer at the end.
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, remaining_bytes());
    std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + count);
    at_ += count;
    return bytes;
  }
  // A length byte, then that many characters (a zero byte ends them early).
  std::string Text() {
    const std::vector<uint8_t> bytes = Bytes(Byte());
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// FNV-1a over the input: positions and sizes that follow the data.
inline uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                  \
  do {                                                    \
    if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (0)

namespace fuzz {

// The round-trip law: saves `song` in both forms; when Load takes the binary
// file, each form loaded into a fresh song must be taken too and save again
// to the bytes of both forms. Returns whether Load took the binary file.
inline bool CheckRoundTrip(Song& song) {
  const std::string binary = SaveBytes(song, true, "song.klv");
  const std::string text = SaveBytes(song, false, "song.klt");
  for (const bool fromBinary : {true, false}) {
    QuietSong again;
    const std::string path = TempFolder::Get().File(fromBinary ? "song.klv" : "song.klt");
    const int loaded = again.Load(path.c_str());
    if (fromBinary && loaded != 0) return false;
    FUZZ_CHECK(loaded == 0);  // else one form is taken and the other refused
    FUZZ_CHECK(SaveBytes(again, true, "again.klv") == binary);
    FUZZ_CHECK(SaveBytes(again, false, "again.klt") == text);
  }
  return true;
}

}  // namespace fuzz

// libFuzzer's start-up hook, the same for every target (each is one source
// file that includes this header): NewBreakPoint's trace lines, and nothing
// else of ours, go to standard output; the temp folder is made before the
// first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  fuzz::TempFolder::Get();
  return 0;
}

#endif  // KELVOR_FUZZ_UTIL_H
