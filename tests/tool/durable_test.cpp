// Outputs reach the device before their names do: each file is flushed
// before it is renamed into place and its folder after, and a flush that
// fails fails the command as any write does. A preloaded probe logs the
// tool's fsync and rename calls and refuses fsync on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

struct Call {
  std::string what;  // "fsync" or "rename"
  std::string path;  // fsync: the descriptor's file; rename: where from
  std::string to;    // rename only
};

class DurableTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SaveThreeChannelSong(dir / "song.klt");
  }

  // Runs the tool with the probe; `fail` is "", "file" or "folder".
  Outcome Probed(const std::vector<std::string>& args, const std::string& fail = "") {
    std::vector<std::string> settings{"KELVOR_SYNC_LOG=" + (dir / ".calls").string()};
    if (!fail.empty()) settings.push_back("KELVOR_SYNC_FAIL=" + fail);
    return Tool(args, Probe(settings));
  }

  // The calls logged since the last look, renames' paths made absolute.
  std::vector<Call> Calls() {
    std::istringstream lines(ReadFile(dir / ".calls"));
    fs::remove(dir / ".calls");
    std::vector<Call> calls;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      Call call;
      words >> call.what >> call.path >> call.to;
      if (call.what == "rename") {
        call.path = fs::weakly_canonical(dir / call.path).string();
        call.to = fs::weakly_canonical(dir / call.to).string();
      }
      calls.push_back(call);
    }
    return calls;
  }
};

bool Flushed(const std::vector<Call>& calls, size_t from, size_t to, const std::string& path) {
  for (size_t i = from; i < to; ++i) {
    if (calls[i].what == "fsync" && calls[i].path == path) return true;
  }
  return false;
}

TEST_F(DurableTest, EachOutputIsFlushedBeforeItsRenameAndItsFolderAfter) {
  fs::create_directory(dir / "sub");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  } cases[] = {
      {{"render", "-q", "song.klt", "-o", "out.wav"}, {"out.wav"}},
      {{"render", "-q", "song.klt", "-o", "out.flac"}, {"out.flac"}},
      {{"render", "-q", "song.klt", "--stems", "-o", "sub/mix.wav"},
       {"sub/mix.wav", "sub/mix.ch1.wav", "sub/mix.ch2.wav", "sub/mix.ch3.wav"}},
      {{"new", "new.klt"}, {"new.klt"}},
      {{"convert", "song.klt", "sub/song.klv"}, {"sub/song.klv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome run = Probed(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Call> calls = Calls();
    size_t renames = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].what != "rename") continue;
      ++renames;
      EXPECT_TRUE(Flushed(calls, 0, i, calls[i].path)) << calls[i].path << " renamed unflushed";
      const std::string into = fs::path(calls[i].to).parent_path().string();
      EXPECT_TRUE(Flushed(calls, i + 1, calls.size(), into)) << into << " not flushed after";
    }
    EXPECT_EQ(renames, c.outputs.size());
    for (const std::string& output : c.outputs) EXPECT_TRUE(fs::exists(dir / output)) << output;
  }
  const Audio mix = ReadAudio(dir / "sub/mix.wav");
  EXPECT_EQ(mix.samples.size(), kThreeChannelPassTicks * kTick);
  EXPECT_EQ(QuietSong((dir / "sub/song.klv").c_str()).InitCheck(), 0);
}

TEST_F(DurableTest, AFailedFlushOfTheFileFailsAndKeepsTheOldOne) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", "song.klt", "-o", "out.wav"},
        std::vector<std::string>{"render", "song.klt", "-o", "out.flac"},
        std::vector<std::string>{"new", "--force", "out.klt"},
        std::vector<std::string>{"convert", "--force", "song.klt", "out.klv"}}) {
    SCOPED_TRACE(args.back());
    WriteFile(dir / args.back(), "old");
    const Outcome run = Probed(args, "file");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kelvor: " + args.back() + ": cannot write: Input/output error\n");
    EXPECT_EQ(ReadFile(dir / args.back()), "old");
    fs::remove(dir / args.back());
    fs::remove(dir / ".calls");
    EXPECT_EQ(Files(), std::set<std::string>{"song.klt"});
  }
}

TEST_F(DurableTest, AFailedFlushOfTheFolderFailsWithTheFileWholeInPlace) {
  const Outcome run = Probed({"render", "song.klt", "-o", "out.wav"}, "folder");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvor: out.wav: cannot write: Input/output error\n");
  EXPECT_EQ(ReadAudio(dir / "out.wav").samples.size(), kThreeChannelPassTicks * kTick);
}

// fsync on a pipe or a terminal fails (EINVAL): standard output is written
// as before, unflushed.
TEST_F(DurableTest, StandardOutputAndPipesAreNotFlushed) {
  const std::string probe = std::string("LD_PRELOAD=") + KELVOR_SYNC_PROBE +
                            " KELVOR_SYNC_LOG=.calls KELVOR_SYNC_FAIL=file "
                            "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 " +
                            ToolCommand() + " render -q song.klt ";
  EXPECT_EQ(Shell(probe + "-o - -f wav | cat > piped.wav"), 0);
  EXPECT_EQ(Shell(probe + "-o - -f flac | cat > piped.flac"), 0);
  EXPECT_EQ(Shell(probe + "-o - -f wav > redirected.wav"), 0);
  for (const char* name : {"piped.wav", "piped.flac", "redirected.wav"}) {
    EXPECT_EQ(ReadAudio(dir / name).samples.size(), kThreeChannelPassTicks * kTick) << name;
  }
  EXPECT_FALSE(fs::exists(dir / ".calls")) << ReadFile(dir / ".calls");
}

}  // namespace
