// Outputs on a full file system: every format render writes, the song files
// of new and convert, and stems fail with the system's reason and leave
// nothing behind, never a file cut short reported as written.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

// A 1 MiB tmpfs, "full/" in the test's folder; mounting needs root.
class FullDisk : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    full = dir / "full";
    fs::create_directory(full);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1M") != 0) {
      GTEST_SKIP() << "cannot mount a 1 MiB tmpfs on " << full << ": " << std::strerror(errno)
                   << " (needs root)";
    }
    mounted = true;
    SaveThreeChannelSong(dir / "song.klt");
  }
  void TearDown() override {
    if (mounted) umount2(full.c_str(), MNT_DETACH);
    ToolTest::TearDown();
  }

  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(full)) names.push_back(entry.path().filename());
    return names;
  }

  fs::path full;
  bool mounted = false;
};

struct FormatCase {
  const char* format;
  const char* rate;  // Opus takes 48000 Hz, not 44100
};

TEST_F(FullDisk, EveryFormatFailsWithTheReasonAndLeavesNothing) {
  const FormatCase formats[] = {{"wav", "44100"}, {"wav16", "44100"}, {"flac", "44100"},
                                {"ogg", "44100"}, {"opus", "48000"},  {"mp3", "44100"},
                                {"raw", "44100"}};
  for (const FormatCase& c : formats) {
    SCOPED_TRACE(c.format);
    const Outcome probe = Tool({"render", "song.klt", "-q", "--seconds", "1", "-f", c.format,
                                "--rate", c.rate, "-o", "probe"});
    if (probe.status != 0) {  // this libsndfile cannot write it
      EXPECT_NE(probe.err.find("cannot write " + std::string(c.format)), std::string::npos)
          << probe.err;
      continue;
    }
    // 300 s: several MiB in every format, the lossy ones too.
    const std::string out = "full/out." + std::string(c.format);
    const Outcome run = Tool(
        {"render", "song.klt", "--seconds", "300", "-f", c.format, "--rate", c.rate, "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kelvor: " + out + ": cannot write: No space left on device\n");
    EXPECT_EQ(Left(), std::vector<std::string>{});
  }

  const Outcome stems =
      Tool({"render", "song.klt", "--seconds", "300", "--stems", "-o", "full/mix.flac"});
  EXPECT_EQ(stems.status, 1);
  EXPECT_NE(stems.err.find(": cannot write: No space left on device\n"), std::string::npos)
      << stems.err;
  EXPECT_EQ(Left(), std::vector<std::string>{});
}

// Standard output on the full disk, directly or through a pipe whose reader
// then fails: the render fails with the reason it met. FLAC and Ogg to
// standard output are rendered whole before their first write, so the disk
// is filled first but for 64 KiB: a render then needs no more than that,
// the pipe's 64 KiB and cat's buffer to meet the failure (one too short
// would succeed, and fail the test).
TEST_F(FullDisk, StandardOutputOnAFullDiskFailsWithTheReason) {
  ASSERT_EQ(Shell("head -c 960K /dev/zero > full/filler"), 0);
  const struct {
    const char* format;
    const char* seconds;  // some 700 KB: over twice what meets the failure
  } cases[] = {{"flac", "10"}, {"ogg", "40"}};
  for (const auto& [format, seconds] : cases) {
    SCOPED_TRACE(format);
    const std::string render = ToolCommand() + " render -q song.klt --seconds " + seconds +
                               " -o - -f " + format + " 2> err";
    const std::string out = std::string(" > full/out.") + format;
    ASSERT_EQ(Shell(render + out + "; echo $? > status"), 0);
    EXPECT_EQ(ReadFile(dir / "status"), "1\n");
    EXPECT_EQ(ReadFile(dir / "err"),
              "kelvor: standard output: cannot write: No space left on device\n");
    ASSERT_EQ(Shell(render + " | cat" + out + " 2> /dev/null; echo ${PIPESTATUS[0]} > status"), 0);
    EXPECT_EQ(ReadFile(dir / "status"), "1\n");
    EXPECT_EQ(ReadFile(dir / "err"), "kelvor: standard output: cannot write: Broken pipe\n");
    fs::remove(full / (std::string("out.") + format));
  }
}

// The song files are small: the disk is filled first. Audio then fails on
// its first bytes.
TEST_F(FullDisk, SongFilesAndAudioOnAFullDiskFailWithTheReasonAndLeaveNothing) {
  EXPECT_NE(Shell("head -c 2M /dev/zero > full/filler 2> /dev/null"), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"new", "full/new.klt"},
        std::vector<std::string>{"new", "--binary", "full/new.klv"},
        std::vector<std::string>{"convert", "song.klt", "full/song.klv"},
        std::vector<std::string>{"convert", "--text", "song.klt", "full/song.txt"},
        std::vector<std::string>{"render", "song.klt", "--ticks", "1", "-o", "full/tick.wav"},
        std::vector<std::string>{"render", "song.klt", "--ticks", "1", "-o", "full/tick.mp3"}}) {
    const Outcome run = Tool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kelvor: " + args.back() + ": cannot write: No space left on device\n");
    EXPECT_EQ(Left(), std::vector<std::string>{"filler"});
  }
}

}  // namespace
