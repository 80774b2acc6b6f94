// Command-line options the kelvor commands share: value checks whose failure
// is one line naming the option, the value and what is allowed, and the
// length of a render.
#ifndef KELVOR_TOOL_OPTIONS_H
#define KELVOR_TOOL_OPTIONS_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tool.h"

namespace tool {

// A finite decimal number from `least` to `most`, in `unit`: "--seconds:
// "abc" is not a number (allowed: 0 to 1000000000 seconds)".
CLI::Validator DecimalIn(double least, double most, const char* unit);
// A whole number, digits only, from `least` to `most`, in `unit`.
CLI::Validator WholeIn(unsigned long long least, unsigned long long most, const char* unit);
// One of `names`: "--format: "mp4" is not one of wav, flac".
CLI::Validator OneOf(const std::vector<std::string>& names);
// A file name that is not empty, which would otherwise read as "none given"
// or fail as ": cannot open": "an empty name is no file: give WHAT".
CLI::Validator FileName(const std::string& what);

// --seconds, --ticks and --loops (one of them at most) and --start, their
// help saying what `verb` ("Render", "Play") does.
void AddLengthOptions(CLI::App& command, Length& length, long long& start, const char* verb);
// --gain, --fade and --pan, as render and play take them.
void AddShapeOptions(CLI::App& command, OutputShape& shape);
// "-1,0.5" as pans: one to kChannelSlots numbers from -1 to 1, by commas.
// Empty when `text` is not such a list.
std::vector<float> ParsePans(const std::string& text);

// --rate, from kMinRate to kMaxRate Hz, its help saying what `verb` ("Write",
// "Play at") does.
void AddRateOption(CLI::App& command, int& rate, const char* verb);

}  // namespace tool

#endif  // KELVOR_TOOL_OPTIONS_H
