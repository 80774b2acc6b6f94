// How the kelvor tool's commands fail: the exceptions they throw, and the
// one line on standard error and the exit status each becomes.
#ifndef KELVOR_TOOL_FAILURES_H
#define KELVOR_TOOL_FAILURES_H

#include <functional>
#include <stdexcept>
#include <string>

namespace tool {

constexpr int kExitFailure = 1;  // a song or audio file could not be read or written
constexpr int kExitUsage = 2;    // the command line makes no sense

// A failed read or write, or a write refused; the message names the file.
struct Failure : std::runtime_error {
  Failure(const std::string& file, const std::string& problem, int status = kExitFailure)
      : std::runtime_error(file + ": " + problem), status(status) {}
  int status;  // the tool's exit status
};

// A request that makes no sense, found after parsing.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure of the audio output, which no file names: its message is the
// whole line.
struct AudioFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a command and gives its exit status; a failure it throws becomes its
// one line on standard error ("kelvor: ...") and its status. A usage error's
// line ends by pointing at `help` ("kelvor render --help").
int ReportFailures(const std::function<int()>& command, const std::string& help = "kelvor --help");

// "<what>: <the text of errno>", or of `error`.
std::string SystemError(const char* what);
std::string SystemReason(const char* what, int error);

}  // namespace tool

#endif  // KELVOR_TOOL_FAILURES_H
