// The man page and the bash completion script say what --help says: every
// command, and every option of each command.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace tool_test;

// The lines of one section of a help text ("Subcommands:", "Options:").
std::vector<std::string> Section(const std::string& help, const std::string& title) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) inside = false;
    if (inside && line.compare(0, 2, "  ") == 0 && line[2] != ' ') lines.push_back(line.substr(2));
    if (line == title) inside = true;
  }
  return lines;
}

// The first word of each line: a command, or options such as "-o,--output".
std::set<std::string> Names(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  for (const std::string& line : lines) {
    std::istringstream words(line.substr(0, line.find(' ')));
    for (std::string name; std::getline(words, name, ',');) names.insert(name);
  }
  return names;
}

// "-o" as the man page's roff writes it: "\fB\-o\fR".
std::string InRoff(const std::string& option) {
  std::string escaped;
  for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return "\\fB" + escaped + "\\fR";
}

// The man page's ".SS command" section.
std::string ManSection(const std::string& page, const std::string& command) {
  const size_t start = page.find(".SS " + command + "\n");
  if (start == std::string::npos) return "";
  const size_t end = page.find("\n.S", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class Manual : public ToolTest {
 protected:
  std::set<std::string> Commands() { return Names(Section(Tool({"--help"}).out, "Subcommands:")); }

  std::set<std::string> Options(const std::string& command) {
    std::set<std::string> options = Names(Section(Tool({command, "--help"}).out, "Options:"));
    EXPECT_FALSE(options.empty()) << command;
    return options;
  }

  // What the completion script offers after `words` (the last one being
  // completed).
  std::set<std::string> Completed(const std::vector<std::string>& words) {
    std::string line = "source '" KELVOR_COMPLETION "'; COMP_WORDS=(kelvor";
    for (const std::string& word : words) line += " '" + word + "'";
    line += "); COMP_CWORD=" + std::to_string(words.size()) +
            "; _kelvor; printf '%s\\n' \"${COMPREPLY[@]}\" > completed";
    EXPECT_EQ(Shell(line), 0) << line;
    std::set<std::string> offered;
    std::istringstream in(ReadFile(dir / "completed"));
    for (std::string word; std::getline(in, word);) {
      if (!word.empty()) offered.insert(word);
    }
    return offered;
  }
};

TEST_F(Manual, CompletionOffersEveryCommandAndEachCommandsOptions) {
  std::set<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 6u);
  std::set<std::string> top = commands;
  top.insert({"-h", "--help", "--version"});
  EXPECT_EQ(Completed({""}), top);
  for (const std::string& command : commands) {
    EXPECT_EQ(Completed({command, "-"}), Options(command)) << command;
  }
}

// Where a song is taken: song files of either form (in any case) and
// folders, and for check, which reads the text form only, text files.
TEST_F(Manual, CompletionOffersTheSongFilesEachCommandReads) {
  for (const char* name : {"a.klt", "b.klv", "C.KLT", "d.wav", "e.txt"}) WriteFile(dir / name, "");
  std::filesystem::create_directory(dir / "songs");
  const std::set<std::string> both{"a.klt", "b.klv", "C.KLT", "songs"};
  for (const char* command : {"render", "play", "convert", "info"}) {
    EXPECT_EQ(Completed({command, ""}), both) << command;
  }
  EXPECT_EQ(Completed({"check", ""}), (std::set<std::string>{"a.klt", "C.KLT", "songs"}));
}

TEST_F(Manual, CompletionOffersTheFormatsTheToolTakes) {
  const std::string err = Tool({"render", "--format", "bogus"}).err;
  const std::string before = "is not one of ";
  const size_t start = err.find(before);
  ASSERT_NE(start, std::string::npos) << err;
  const size_t end = err.find(" (see", start);
  std::istringstream list(err.substr(start + before.size(), end - start - before.size()));
  std::set<std::string> taken;
  for (std::string name; std::getline(list >> std::ws, name, ',');) taken.insert(name);
  EXPECT_TRUE(taken.count("wav16")) << err;
  EXPECT_EQ(Completed({"render", "--format", ""}), taken);
  // "--format=" reaches the script as "--format", "=" and the word begun.
  EXPECT_EQ(Completed({"render", "--format", "="}), taken);
  EXPECT_EQ(Completed({"render", "-f", "=", ""}), taken);
  EXPECT_EQ(Completed({"render", "--format", "=", "wav1"}), std::set<std::string>{"wav16"});
}

// Each command's help says what its exit statuses mean for it: only play
// and the tool as a whole can fail for want of an audio output.
TEST_F(Manual, EachCommandsHelpStatesItsOwnExitStatus) {
  std::set<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 6u);
  commands.insert("");
  for (const std::string& command : commands) {
    const std::string help = command.empty() ? Tool({"--help"}).out : Tool({command, "--help"}).out;
    EXPECT_NE(help.find("Exit status: 0"), std::string::npos) << command;
    const bool audio = command.empty() || command == "play";
    EXPECT_EQ(help.find("no audio output") != std::string::npos, audio) << command;
  }
}

TEST_F(Manual, ManPageDescribesEveryCommandAndEachCommandsOptions) {
  const std::string page = ReadFile(KELVOR_MAN_PAGE);
  for (const std::string& command : Commands()) {
    const std::string section = ManSection(page, command);
    ASSERT_FALSE(section.empty()) << command;
    for (const std::string& option : Options(command)) {
      if (option == "-h" || option == "--help") continue;  // every command's, said once
      EXPECT_NE(section.find(InRoff(option)), std::string::npos) << command << " " << option;
    }
  }
}

}  // namespace
