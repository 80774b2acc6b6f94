// The one line a command line that does not parse becomes: what is wrong in
// plain words, the nearest name for a misspelt command or option, and the
// help to read.
#ifndef KELVOR_TOOL_PARSE_FAILURE_H
#define KELVOR_TOOL_PARSE_FAILURE_H

#include <CLI/CLI.hpp>
#include <string>

namespace tool {

// The line (without "kelvor: ") for `error`, raised by parsing argv with
// `app`: "unknown option --secnds (did you mean --seconds?) (see kelvor
// render --help)".
std::string ParseFailureLine(CLI::App& app, const CLI::ParseError& error, int argc, char** argv);

}  // namespace tool

#endif  // KELVOR_TOOL_PARSE_FAILURE_H
