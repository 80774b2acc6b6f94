/*
 * Runs a command and turns what it throws into one line on standard error and an exit status.
 */
#include "failures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "visible.h"

namespace tool {

// std::exception comes last because the other two derive from it; an AudioFailure ends there, with
// status 1.
int ReportFailures(const std::function<int()>& command, const std::string& help) {
  try {
    return command();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kelvor: %s (see %s)\n", Visible(e.what()).c_str(), help.c_str());
    return kExitUsage;
  } catch (const Failure& e) {
    std::fprintf(stderr, "kelvor: %s\n", Visible(e.what()).c_str());
    return e.status;
  } catch (const std::exception& e) {  // the audio output, out of memory
    std::fprintf(stderr, "kelvor: %s\n", Visible(e.what()).c_str());
    return kExitFailure;
  }
}

std::string SystemError(const char* what) {
  // Reads errno at the call, so nothing that may change it should come between.
  return SystemReason(what, errno);
}

std::string SystemReason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace tool
