// Songs as the tool reads them: through a pipe or standard input ("-"),
// written with CR LF line ends or a byte order mark, and files that are no
// song at all, each refused in plain words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

// The three-channel song in both forms, and each command that reads a song,
// run on the file, through a pipe (<(cat FILE)) and on standard input.
class SongInput : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SaveThreeChannelSong(dir / "song.klt");
    ASSERT_EQ(Tool({"convert", "song.klt", "song.klv"}).status, 0);
  }

  // The command's standard output, with FILE standing for the input's name.
  std::string Run(const std::string& command, const std::string& input, int status = 0) {
    const std::string line = ToolCommand() + " " + command.substr(0, command.find("FILE")) + input +
                             command.substr(command.find("FILE") + 4) + " > out.txt 2> err.txt";
    EXPECT_EQ(Shell(line), status) << line << ": " << ReadFile(dir / "err.txt");
    return ReadFile(dir / "out.txt");
  }
};

TEST_F(SongInput, APipeOrStandardInputReadsAsTheFile) {
  for (const char* song : {"song.klt", "song.klv"}) {
    SCOPED_TRACE(song);
    const std::string file = song;
    const std::vector<std::string> inputs = {"<(cat " + file + ")", "- < " + file,
                                             "/dev/stdin < " + file};
    for (const std::string& command :
         {std::string("render FILE -q -o OUT.wav"), std::string("convert --force FILE OUT.klt"),
          std::string("convert --force FILE OUT.klv")}) {
      const std::string extension = command.substr(command.rfind('.'));
      Run(std::string(command).replace(command.find("OUT"), 3, "want"), file);
      for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        Run(std::string(command).replace(command.find("OUT"), 3, "got"), input);
        EXPECT_EQ(ReadFile(dir / ("got" + extension)), ReadFile(dir / ("want" + extension)));
        fs::remove(dir / ("got" + extension));
      }
    }
    const std::string info = Run("info --json FILE", file);
    ASSERT_FALSE(info.empty());
    for (const std::string& input : inputs) EXPECT_EQ(Run("info --json FILE", input), info);
  }
  // Its third channel names a part that does not exist, on line 32.
  const std::string finding = ":32: channel 3 entry 00 names part 07, past the last (01)\n";
  EXPECT_EQ(Run("check FILE", "song.klt", 1), "song.klt" + finding);
  EXPECT_EQ(Run("check FILE", "- < song.klt", 1), "standard input" + finding);
  EXPECT_EQ(Run("check FILE", "<(cat song.klt)", 1).substr(0, 8), "/dev/fd/");
}

TEST_F(SongInput, StandardInputNeedsAnOutputName) {
  const Outcome run = Tool({"render", "-"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "kelvor: a song read from standard input (-) needs -o (see kelvor render --help)\n");
  EXPECT_EQ(Tool({"render", "-", "song.klt"}).status, 2);
  EXPECT_EQ(Shell(ToolCommand() + " render - -o x.wav < song.klv 2> err.txt"), 0);
  EXPECT_EQ(Shell(ToolCommand() + " render - -o y.wav < /dev/null 2> err.txt"), 1);
  EXPECT_EQ(ReadFile(dir / "err.txt"),
            "kelvor: standard input: is empty: a song file has at least its first line\n");
  EXPECT_FALSE(fs::exists(dir / "y.wav"));
}

// A song saved by an editor that ends lines with CR LF, or puts a byte order
// mark first, renders and converts as the song itself, names and all.
TEST_F(SongInput, WindowsLineEndsAndByteOrderMarkReadAsTheSong) {
  ASSERT_EQ(Tool({"new", "built-in.klt"}).status, 0);
  std::string crlf;
  for (char c : ReadFile(dir / "built-in.klt"))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile(dir / "crlf.klt", crlf);
  WriteFile(dir / "bom.klt", "\xEF\xBB\xBF" + crlf);
  ASSERT_EQ(Tool({"render", "-q", "-o", "want.wav"}).status, 0);
  for (const char* song : {"crlf.klt", "bom.klt"}) {
    SCOPED_TRACE(song);
    Outcome run = Tool({"render", "-q", song, "-o", "got.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "got.wav"), ReadFile(dir / "want.wav"));
    run = Tool({"convert", "--force", song, "got.klt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "got.klt"), ReadFile(dir / "built-in.klt"));
    run = Tool({"check", song});
    EXPECT_EQ(run.status, 0) << run.out;
  }
}

}  // namespace
