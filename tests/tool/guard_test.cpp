// What the tool will not overwrite, what a file it replaces keeps, and the
// workers of a render of several songs stopped with the tool.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

class Guard : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SaveThreeChannelSong(dir / "song.klt");
  }
  mode_t Mode(const fs::path& path) {
    struct stat file {};
    EXPECT_EQ(stat(path.c_str(), &file), 0) << path;
    return file.st_mode & 07777;
  }
};

// The hint "give --format" must not lead to a song replaced by audio, in
// either form, whatever the format, unless --force says so.
TEST_F(Guard, AudioIsNotWrittenOverASongFile) {
  ASSERT_EQ(Tool({"convert", "song.klt", "victim.klv"}).status, 0);
  WriteFile(dir / "victim.klt", "\xEF\xBB\xBF" + ReadFile(dir / "song.klt"));
  for (const char* victim : {"victim.klv", "victim.klt"}) {
    SCOPED_TRACE(victim);
    const std::string before = ReadFile(dir / victim);
    for (const char* format : {"wav", "raw"}) {
      const Outcome run = Tool({"render", "song.klt", "-o", victim, "-f", format});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "kelvor: " + std::string(victim) +
                             ": is a song file; give --force to write audio over it\n");
      EXPECT_EQ(ReadFile(dir / victim), before);
    }
    const Outcome forced = Tool({"render", "song.klt", "-q", "-o", victim, "-f", "wav", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(dir / victim).substr(0, 4), "RIFF");
  }
  // A stem's name is guarded as the mix's.
  ASSERT_EQ(Tool({"convert", "song.klt", "mix.ch1.wav", "--text", "--force"}).status, 0);
  EXPECT_EQ(Tool({"render", "song.klt", "-o", "mix.wav", "--stems"}).status, 2);
  EXPECT_FALSE(fs::exists(dir / "mix.wav"));
}

// The temporary file beside an output takes a shortened name: an output
// named as long as a folder allows is written, audio and song alike.
TEST_F(Guard, OutputsNamedAsLongAsAFolderAllowsAreWritten) {
  const std::string stem(251, 'n');  // with its extension, the 255 bytes a name may hold
  const std::vector<std::vector<std::string>> runs = {
      {"render", "song.klt", "-q", "--seconds", "0.1", "-o", stem + ".wav"},
      {"convert", "song.klt", stem + ".klv"}};
  for (const std::vector<std::string>& args : runs) {
    const Outcome run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / args.back()));
  }
  EXPECT_EQ(Tool({"info", stem + ".klv"}).status, 0);
}

TEST_F(Guard, StemsNeedARegularOutput) {
  for (const char* out : {"/dev/null", "/dev/stdout"}) {
    const Outcome run = Tool({"render", "song.klt", "--stems", "-o", out});
    EXPECT_EQ(run.status, 2) << out;
    EXPECT_EQ(run.err, "kelvor: " + std::string(out) +
                           ": is no regular file: --stems names each channel's file after the "
                           "output\n");
  }
  EXPECT_FALSE(fs::exists("/dev/null.ch1"));
  EXPECT_FALSE(fs::exists("/dev/null.ch2"));
  EXPECT_EQ(Tool({"render", "song.klt", "--stems", "-q", "-o", "mix.wav"}).status, 0);
  EXPECT_TRUE(fs::exists(dir / "mix.ch2.wav"));
}

// A replaced file keeps its mode and group (a plain rename would give the
// new file 0644 and the user's group); one marked read-only is kept whole.
TEST_F(Guard, ReplacedFilesKeepModeAndGroupAndReadOnlyOnesStay) {
  const group* other = getgrnam("nogroup");
  const gid_t gid = other ? other->gr_gid : getegid();
  const std::vector<std::vector<std::string>> writers = {
      {"render", "song.klt", "-q", "-o", "out.wav"},
      {"convert", "--force", "song.klt", "out.wav"},
      {"new", "--force", "out.wav"}};
  for (const std::vector<std::string>& args : writers) {
    SCOPED_TRACE(args[0]);
    WriteFile(dir / "out.wav", "old");
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0640), 0);
    if (chown((dir / "out.wav").c_str(), static_cast<uid_t>(-1), gid) != 0) {
      ADD_FAILURE() << "cannot give the file group " << gid;
    }
    const Outcome run = Tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(dir / "out.wav"), "old");
    struct stat file {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(file.st_gid, gid);

    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0444), 0);
    const std::string kept = ReadFile(dir / "out.wav");
    const Outcome refused = Tool(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kelvor: out.wav: cannot write: Permission denied\n");
    EXPECT_EQ(ReadFile(dir / "out.wav"), kept);
    EXPECT_EQ(Mode(dir / "out.wav"), 0444u);
    fs::remove(dir / "out.wav");
  }
  // A new file has what a plain create gives.
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(Tool({"render", "song.klt", "-q", "-o", "fresh.wav"}).status, 0);
  EXPECT_EQ(Mode(dir / "fresh.wav"), 0666u & ~mask);
}

// The process ids of `parent`'s children.
std::vector<pid_t> Children(pid_t parent) {
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// Kills what is left of a process group when the test is done with it.
struct GroupReaper {
  pid_t leader;
  ~GroupReaper() {
    kill(-leader, SIGKILL);
    while (waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
};

bool IsTemporary(const fs::path& path) {
  return path.filename().string().rfind("kelvor.", 0) == 0;
}

// Each worker's output is a FIFO that nobody reads, so that every worker
// waits, its render done, until the parent is stopped: then the workers go
// too, with their temporary files, and nothing is put in place.
TEST_F(Guard, StoppingARenderOfSeveralSongsStopsItsWorkers) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    for (const char* song : {"a", "b"}) {
      fs::copy_file(dir / "song.klt", dir / (std::string(song) + ".klt"),
                    fs::copy_options::overwrite_existing);
      fs::remove(dir / (std::string(song) + ".wav"));
      ASSERT_EQ(mkfifo((dir / (std::string(song) + ".wav")).c_str(), 0600), 0);
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (IsTemporary(entry.path())) fs::remove(entry.path());
    }
    const std::string tmp = "TMPDIR=" + dir.string();
    const pid_t parent = fork();
    if (parent == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      putenv(const_cast<char*>(tmp.c_str()));
      setpgid(0, 0);  // the signal below reaches the parent alone
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execl(KELVOR_TOOL, KELVOR_TOOL, "render", "-j", "2", "--seconds", "0.5", "a.klt", "b.klt",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const GroupReaper reaper{parent};
    std::vector<pid_t> workers;
    int temporaries = 0;  // written whole, each waiting for its FIFO to open
    for (int tries = 0; tries < 200 && (workers.size() < 2 || temporaries < 2); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      workers = Children(parent);
      temporaries = 0;
      for (const auto& entry : fs::directory_iterator(dir)) {
        temporaries += IsTemporary(entry.path());
      }
    }
    ASSERT_EQ(workers.size(), 2u);
    ASSERT_EQ(temporaries, 2);
    ASSERT_EQ(kill(parent, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (pid_t worker : workers) {
      EXPECT_NE(kill(worker, 0), 0) << "worker " << worker << " runs on";
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename();
      EXPECT_FALSE(IsTemporary(entry.path())) << name << " left behind";
      if (name.size() > 4 && name.substr(name.size() - 4) == ".wav") {
        EXPECT_TRUE(fs::is_fifo(entry.path())) << name << " was replaced";
      }
    }
  }
}

}  // namespace
