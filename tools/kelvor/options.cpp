// Command-line value checks and the length options.
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "levels.h"

namespace tool {

namespace {

constexpr double kMostSeconds = 1e9;
constexpr unsigned long long kMostTicks = 0xFFFFFFFFull;  // tick positions are 32-bit
constexpr unsigned long long kMostLoops = 1000000;        // keeps samples within 64 bits

std::string Allowed(const std::string& least, const std::string& most, const char* unit) {
  return " (allowed: " + least + " to " + most + " " + unit + ")";
}

std::string Quoted(const std::string& value) {
  return "\"" + value + "\"";
}

}  // namespace

// The range text is built once and copied into the lambda, which CLI11 runs later, while parsing;
// an empty string returned there means success.
CLI::Validator DecimalIn(double least, double most, const char* unit) {
  const std::string allowed = Allowed(Decimal(least), Decimal(most), unit);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
        // Empty text must be tested first: strtod was not called, so `end` is still null. "5s"
        // leaves `*end` at the s, and the finite test refuses "nan", "inf" and "1e999", which
        // overflows.
        if (text.empty() || *end != '\0' || !std::isfinite(value)) {
          return Quoted(text) + " is not a number" + allowed;
        }
        if (value < least || value > most) return text + " is out of range" + allowed;
        return "";
      },
      "");
}

CLI::Validator WholeIn(unsigned long long least, unsigned long long most, const char* unit) {
  const std::string allowed = Allowed(std::to_string(least), std::to_string(most), unit);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        // A minus sign before digits is told apart so that "-5" is called out of range, not "not a
        // whole number"; "-0" is refused the same way.
        const bool negative = text.size() > 1 && text[0] == '-' &&
                              text.find_first_not_of("0123456789", 1) == std::string::npos;
        if (!digits && !negative) return Quoted(text) + " is not a whole number" + allowed;
        // strtoull never clears errno, so a leftover ERANGE would refuse a good number below.
        errno = 0;
        const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
        if (negative || errno == ERANGE || value < least || value > most) {
          return text + " is out of range" + allowed;
        }
        return "";
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        for (const std::string& name : names) {
          if (text == name) return "";
        }
        return Quoted(text) + " is not one of " + list;
      },
      "");
}

CLI::Validator FileName(const std::string& what) {
  const std::string line = "an empty name is no file: give " + what;
  return CLI::Validator([=](std::string& text) { return text.empty() ? line : std::string(); }, "");
}

// CLI11 writes through `length` and `start` when the command line is parsed, so both must outlive
// that. An option not given leaves its value as the caller set it.
void AddLengthOptions(CLI::App& command, Length& length, long long& start, const char* verb) {
  const std::string doing = verb;
  CLI::Option* seconds = command.add_option("--seconds", length.seconds, doing + " S seconds")
                             ->type_name("S")
                             ->check(DecimalIn(0, kMostSeconds, "seconds"));
  CLI::Option* ticks = command.add_option("--ticks", length.ticks, doing + " N ticks")
                           ->type_name("N")
                           ->check(WholeIn(0, kMostTicks, "ticks"));
  CLI::Option* loops = command.add_option("--loops", length.loops, doing + " N passes")
                           ->type_name("N")
                           ->check(WholeIn(0, kMostLoops, "passes"));
  // CLI11 records an exclusion on both options, so these three calls cover all three pairs in
  // either order.
  seconds->excludes(ticks)->excludes(loops);
  ticks->excludes(loops);
  std::string lower = doing;
  // Lowered to read inside the help sentence: "Render" gives "a full render has there".
  lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  command
      .add_option("--start", start,
                  "Start at tick TICK, with the very samples a full " + lower +
                      " has there (at most an hour of song in)")
      ->type_name("TICK")
      ->check(WholeIn(0, kMostTicks, "ticks"));
}

// An empty result can only mean a refusal: even "" counts as one part, an empty one, which is
// refused. For "-1,0.5" the comma at 2 ends "-1", `from` becomes 3, and "0.5" runs to the end.
std::vector<float> ParsePans(const std::string& text) {
  std::vector<float> pans;
  size_t from = 0;
  for (;;) {
    // With no comma left, find gives npos and the minimum turns it into the text's end, which also
    // ends the loop.
    const size_t comma = std::min(text.find(',', from), text.size());
    const std::string part = text.substr(from, comma - from);
    char* end = nullptr;
    const double pan = part.empty() ? NAN : std::strtod(part.c_str(), &end);
    // Written as a negated range so that "nan", for which both comparisons are false, is refused
    // too. A trailing comma, as in "1,", leaves an empty last part and fails here.
    if (part.empty() || *end != '\0' || !(pan >= -1.0 && pan <= 1.0)) return {};
    pans.push_back(static_cast<float>(pan));
    if (comma == text.size()) break;
    from = comma + 1;
  }
  if (pans.size() > static_cast<size_t>(kelvor::kChannelSlots)) return {};
  return pans;
}

void AddShapeOptions(CLI::App& command, OutputShape& shape) {
  const std::string gainRange = Decimal(kLeastGainDb) + " to " + Decimal(kMostGainDb);
  command
      .add_option("--gain", shape.gainDb,
                  "Multiply the mix by 10^(DB/20), DB from " + gainRange + ", then clamp to -1..1")
      ->type_name("DB")
      ->check(DecimalIn(kLeastGainDb, kMostGainDb, "dB"));
  command
      .add_option("--fade", shape.fadeSeconds, "Fade linearly to silence over the last S seconds")
      ->type_name("S")
      ->check(DecimalIn(0, kMostSeconds, "seconds"));
  // CLI11 runs the check before this function, so the second ParsePans stores a list already known
  // to be good, not an empty one. `shape` is held by reference until then.
  command
      .add_option_function<std::string>(
          "--pan", [&shape](const std::string& text) { shape.pans = ParsePans(text); },
          "Stereo: place channels 1, 2, ... from -1 (left) to 1 (right), missing ones 0")
      ->type_name("P1,P2,P3,P4")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            if (!ParsePans(text).empty()) return "";
            return Quoted(text) + " is not 1 to 4 numbers from -1 to 1, separated by commas";
          },
          ""));
}

// The default appears in the help alone: without the option, `rate` keeps what the caller put
// there.
void AddRateOption(CLI::App& command, int& rate, const char* verb) {
  const std::string help = std::string(verb) + " HZ samples per second, " +
                           std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) +
                           " (default " + Decimal(kSampleRate) + ")";
  command.add_option("--rate", rate, help)
      ->type_name("HZ")
      ->check(WholeIn(kMinRate, kMaxRate, "Hz"));
}

}  // namespace tool
