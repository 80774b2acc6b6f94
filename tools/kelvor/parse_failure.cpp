#include "parse_failure.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tool {

namespace {

constexpr size_t kMostEdits = 2;  // a misspelling this close is suggested

// Letters inserted, removed or changed to turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean NAME?)" for the one of `names` nearest `typed`, when it is
// near enough to be a misspelling; "" else.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& names) {
  const std::string* nearest = nullptr;
  size_t least = kMostEdits + 1;
  for (const std::string& name : names) {
    const size_t edits = EditDistance(typed, name);
    if (edits < least && edits < name.size() / 2) {
      least = edits;
      nearest = &name;
    }
  }
  return nearest ? " (did you mean " + *nearest + "?)" : "";
}

std::vector<const CLI::App*> Commands(const CLI::App& app) {
  std::vector<const CLI::App*> commands;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.push_back(command);
  }
  return commands;
}

std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : Commands(app)) {
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  return list;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

bool Takes(const CLI::App& command, const std::string& option) {
  const std::vector<std::string> names = OptionNames(command);
  return std::find(names.begin(), names.end(), option) != names.end();
}

// The command given when it takes `option`, else the first that does, or
// null.
const CLI::App* CommandTaking(const CLI::App& app, const CLI::App* given,
                              const std::string& option) {
  if (given && Takes(*given, option)) return given;
  for (const CLI::App* command : Commands(app)) {
    if (Takes(*command, option)) return command;
  }
  return nullptr;
}

// Whether `word` comes before the command's name on the command line.
bool BeforeCommand(const std::string& word, const CLI::App* command, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (command && argv[i] == command->get_name()) return false;
    if (argv[i] == word) return true;
  }
  return false;
}

// ": info takes SONG only, one song a command" for a word past the
// command's positionals (its songs when it takes several, as render does, are
// never too many).
std::string TooMany(const CLI::App& command) {
  std::string names;
  int count = 0;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    std::string name = option->get_name();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names += (names.empty() ? "" : " and ") + name;
    ++count;
  }
  if (count == 0) return "";
  return ": " + command.get_name() + " takes " + names + " only" +
         (count == 1 ? ", one song a command" : "");
}

// What the first word left over means: an option the command does not take
// (or one given before the command), or a song or file too many.
std::string Extra(const CLI::App& app, const CLI::App* command, int argc, char** argv) {
  std::vector<std::string> extras = command ? command->remaining() : std::vector<std::string>{};
  const bool own = !extras.empty();
  if (!own) extras = app.remaining();
  if (extras.empty()) return "";
  const std::string& word = extras.front();
  const std::string option = word.substr(0, word.find('='));
  if (!own && BeforeCommand(word, command, argc, argv)) {
    const CLI::App* taker = CommandTaking(app, command, option);
    if (!taker) return "unknown option " + option;
    return option + " goes after the command (kelvor " + taker->get_name() + " " + option + " ...)";
  }
  if (word.size() < 2 || word[0] != '-' || !own) {
    return "unexpected argument \"" + word + "\"" + (own ? TooMany(*command) : "");
  }
  return "unknown option " + option + " for " + command->get_name() +
         Suggestion(option, OptionNames(*command));
}

// "convert needs OUT, the song file to write": the first required
// positional not given.
std::string Missing(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional() || !option->get_required() || option->count() > 0) continue;
    std::string name = option->get_name();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string what = option->get_description().substr(0, option->get_description().find(" ("));
    if (!what.empty())
      what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    return command.get_name() + " needs " + name + (what.empty() ? "" : ", the " + what);
  }
  return "";
}

// CLI11's words for an option given without its value, or more than once.
std::string Mismatch(const std::string& message) {
  const size_t colon = message.find(": ");
  if (colon == std::string::npos) return message;
  const std::string option = message.substr(0, colon);
  const std::string rest = message.substr(colon + 2);
  if (rest.find(" missing") != std::string::npos) return option + " needs a value";
  const size_t received = rest.find("received ");
  if (rest.compare(0, 8, "At Most ") == 0 && received != std::string::npos) {
    return option + " is given " + rest.substr(received + 9) + " times; give it once";
  }
  return message;
}

// "--seconds excludes --ticks" in CLI11's words.
std::string Excludes(const std::string& message) {
  const size_t at = message.find(" excludes ");
  if (at == std::string::npos) return message;
  return message.substr(0, at) + " and " + message.substr(at + 10) +
         " cannot both be given: give one";
}

std::string Problem(CLI::App& app, const CLI::App* command, const CLI::ParseError& error, int argc,
                    char** argv) {
  if (!command && argc > 1 && argv[1][0] != '-') {
    std::vector<std::string> names;
    for (const CLI::App* each : Commands(app)) names.push_back(each->get_name());
    return "unknown command \"" + std::string(argv[1]) + "\"" + Suggestion(argv[1], names) +
           " (commands: " + CommandList(app) + ")";
  }
  std::string line;
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) line = Extra(app, command, argc, argv);
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    line = command ? Missing(*command) : "no command given (commands: " + CommandList(app) + ")";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) line = Mismatch(error.what());
  if (dynamic_cast<const CLI::ExcludesError*>(&error)) line = Excludes(error.what());
  return line.empty() ? error.what() : line;
}

}  // namespace

std::string ParseFailureLine(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  const std::vector<CLI::App*> given = app.get_subcommands();
  const CLI::App* command = given.empty() ? nullptr : given.front();
  const std::string help = command ? "kelvor " + command->get_name() + " --help" : "kelvor --help";
  return Problem(app, command, error, argc, argv) + " (see " + help + ")";
}

}  // namespace tool
