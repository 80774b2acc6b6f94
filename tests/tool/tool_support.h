// What the tests of the kelvor tool share: running the built tool in a
// temporary folder, and reading back what it wrote.
#ifndef KELVOR_TESTS_TOOL_SUPPORT_H
#define KELVOR_TESTS_TOOL_SUPPORT_H

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kelvor.h"

namespace tool_test {

namespace fs = std::filesystem;

constexpr unsigned long kTick = 882;  // samples per tick of every song here

// The default song and two more channels, 48, 60 and 48 ticks long:
//   0: part 0 (sps 6 × len 8 = 48 ticks)
//   1: part 0 up an octave, then part 1 (sps 3 × len 4 = 12) down an octave
//   2: part 7, which does not exist and lasts 0, then part 0
// with breakpoints {tick 0, 0xab} and {tick 10, 0x1}.
inline void SaveThreeChannelSong(const fs::path& path) {
  Song song;
  song.AllocDefSong();
  const int part = song.NewPart(nullptr);
  song.parts[part].sps = 3;
  song.parts[part].len = 4;
  song.parts[part].rows[0] = 60;  // note
  song.parts[part].rows[1] = 1;   // ins

  Channel& up = song.channels[song.NewChannel()];
  up.len = 2;
  const uint8_t upOrder[4] = {0, 12, 1, static_cast<uint8_t>(-12)};
  std::memcpy(up.order, upOrder, sizeof upOrder);

  Channel& missing = song.channels[song.NewChannel()];
  missing.len = 2;
  const uint8_t missingOrder[4] = {7, 0, 0, 0};
  std::memcpy(missing.order, missingOrder, sizeof missingOrder);

  song.breakPoints[0] = {0, 0xab};
  song.breakPoints[1] = {10, 0x1};
  song.breakPointCount = 2;
  song.Save(path.c_str(), false);
}
constexpr unsigned long kThreeChannelPassTicks = 60;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<float> FloatsOf(const std::string& bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The root mean square of `count` samples; 0 for none.
inline double Rms(const float* samples, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

inline double Rms(const std::vector<float>& samples) {
  return Rms(samples.data(), samples.size());
}

struct Audio {
  SF_INFO info{};
  std::vector<float> samples;
};

inline Audio ReadAudio(const fs::path& path) {
  Audio audio;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
  if (!file) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  // Read to the end: a stream written to a pipe does not know its length.
  const size_t channels = static_cast<size_t>(audio.info.channels);
  std::vector<float> chunk(4096 * channels);
  for (sf_count_t got; (got = sf_readf_float(file, chunk.data(), 4096)) > 0;) {
    audio.samples.insert(audio.samples.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(got * channels));
  }
  if (audio.info.frames < SF_COUNT_MAX / 2) {  // a length the header gives
    EXPECT_EQ(audio.samples.size(), static_cast<size_t>(audio.info.frames) * channels) << path;
  }
  sf_close(file);
  return audio;
}

// The library's Break prints every breakpoint; the tests' songs keep quiet.
class QuietSong : public Song {
 public:
  explicit QuietSong(const char* path) : Song(path) {}
  void Break(unsigned long /*command*/) override {}
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvor-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool in the test's folder, with `environment` ("NAME=value")
  // added to the test's own.
  Outcome Tool(const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {}) {
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
      freopen(out.c_str(), "wb", stdout);
      freopen(err.c_str(), "wb", stderr);
      std::vector<char*> argv{const_cast<char*>(KELVOR_TOOL)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(KELVOR_TOOL, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // The environment that preloads the probe of system calls (sync_probe.c)
  // into the tool, with `settings` ("NAME=value") for it.
  static std::vector<std::string> Probe(std::vector<std::string> settings) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    settings.push_back("LD_PRELOAD=" KELVOR_SYNC_PROBE);
    // The probe comes before the sanitizer's runtime in a sanitized build.
    settings.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                       ":verify_asan_link_order=0");
    return settings;
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      names.insert(entry.path().lexically_relative(dir).string());
    }
    return names;
  }

  // Runs a bash command line in the test's folder; gives its exit status.
  int Shell(const std::string& commands) {
    const std::string line = "cd '" + dir.string() + "' && { " + commands + "\n}";
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string ToolCommand() { return std::string("'") + KELVOR_TOOL + "'"; }

  // Runs python3 on `script`, with `d` the JSON that `run` printed, and
  // returns what the script printed.
  std::string PythonOnJson(const Outcome& run, const char* script) {
    const fs::path json = dir / "info.json", code = dir / "check.py", result = dir / "result";
    WriteFile(json, run.out);
    WriteFile(code, std::string("import json, sys\n"
                                "d = json.load(open(sys.argv[1], encoding='utf-8'))\n") +
                        script);
    const std::string command = std::string(KELVOR_PYTHON3) + " " + code.string() + " " +
                                json.string() + " > " + result.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << run.out;
    return ReadFile(result);
  }

  fs::path dir;
};

}  // namespace tool_test

#endif  // KELVOR_TESTS_TOOL_SUPPORT_H
