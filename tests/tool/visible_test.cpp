// What reaches a terminal: no byte of a song's names and values, or of a
// path, can start a control sequence. C0 and C1 controls (as raw bytes and
// as UTF-8), DEL and bytes that are no UTF-8 are shown as "\xNN"; text,
// UTF-8 included, is shown as it is.
#include "visible.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

// True when a terminal would act on a byte of `text` rather than show it:
// a C0 control but the newline, DEL, a C1 control as a byte or as UTF-8, or
// a byte that starts no UTF-8 sequence.
bool HasControl(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c < 0xC2)) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return false;
}

TEST(Visible, ShowsControlsAndStrayBytesAsEscapes) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text / with a path", "plain text / with a path"},
      {"\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07"},
      {"tab\tnewline\ncr\r", "tab\\x09newline\\x0acr\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"raw c1 \x9b"
       "2J",
       "raw c1 \\x9b2J"},
      {"utf-8 c1 \xC2\x9B"
       "2J \xC2\x85",
       "utf-8 c1 \\xc2\\x9b2J \\xc2\\x85"},
      {"caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
       "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"stray \xFF \xC3 end", "stray \\xff \\xc3 end"},
      {std::string("zero\0byte", 9), "zero\\x00byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool::Visible(c.text), c.shown);
    EXPECT_FALSE(HasControl(tool::Visible(c.text))) << c.shown;
  }
}

// A song whose names and lenient values hold escape sequences, and paths
// that do: check, info and the messages show them, and act on none.
TEST_F(ToolTest, NoControlOfASongOrAPathReachesTheTerminal) {
  Song song;
  song.AllocDefSong();
  std::free(song.name);
  song.name = strdup("\x1b]0;PWNED\x07 del\x7f c1\x9b utf8\xC2\x9B caf\xC3\xA9");
  song.GetChannel(0)->SetName("\x1b[2Jchannel");
  song.Save((dir / "names.klt").c_str(), false);
  std::string text = ReadFile(dir / "names.klt");
  text.replace(text.find("\n882\n"), 5, "\n882\x1b[2J\x1b]0;PWNED\x07\n");
  WriteFile(dir / "names.klt", text);

  const Outcome info = Tool({"info", "names.klt"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_FALSE(HasControl(info.out)) << info.out;
  EXPECT_NE(
      info.out.find("song \"\\x1b]0;PWNED\\x07 del\\x7f c1\\x9b utf8\\xc2\\x9b caf\xC3\xA9\""),
      std::string::npos)
      << info.out;

  // JSON keeps every character of the name, escaped, and stays valid.
  const Outcome json = Tool({"info", "--json", "names.klt"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_FALSE(HasControl(json.out)) << json.out;
  EXPECT_EQ(PythonOnJson(json, "print(ascii(d['name']), ascii(d['channels'][0]['name']))\n"),
            "'\\x1b]0;PWNED\\x07 del\\x7f c1\\ufffd utf8\\x9b caf\\xe9' '\\x1b[2Jchannel'\n");

  const Outcome check = Tool({"check", "names.klt"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "names.klt:4: spspal: \"882\\x1b[2J\\x1b]0;PWNED\\x07\" reads as 882\n");

  const std::string path = "\x1b]0;X\x07nofile.klt";
  const Outcome missing = Tool({"info", path});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "kelvor: \\x1b]0;X\\x07nofile.klt: cannot open: No such file or directory\n");

  const std::string out = "\x1b[2Jout.wav";
  const Outcome render = Tool({"render", "names.klt", "--ticks", "1", "-o", out});
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(render.err, "wrote \\x1b[2Jout.wav: 882 samples (0.02 s)\n");
  EXPECT_TRUE(fs::exists(dir / out));  // the file keeps the name it was given
}

}  // namespace
