// kelvor check: what a text song file holds that the loader reads other
// than as written.
#ifndef KELVOR_TOOL_CHECK_H
#define KELVOR_TOOL_CHECK_H

#include <string>

namespace tool {

struct CheckOptions {
  std::string song;  // in the text form; "-": standard input
};

// Lists what the text-form song holds that the loader reads other than as
// written, or that cannot play as written: 0 when nothing, 1 else; throws
// Failure (exit status 2) for the binary form.
int RunCheck(const CheckOptions& options);

}  // namespace tool

#endif  // KELVOR_TOOL_CHECK_H
