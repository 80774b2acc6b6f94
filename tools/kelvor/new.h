// kelvor new: the built-in song written as a song file to edit.
#ifndef KELVOR_TOOL_NEW_H
#define KELVOR_TOOL_NEW_H

#include <string>

namespace tool {

struct NewOptions {
  std::string out;      // "-": standard output
  bool binary = false;  // else the text form, unless `out` ends in .klv
  bool force = false;   // replace an existing output
};

// Returns the exit status, or throws Failure or UsageError.
int RunNew(const NewOptions& options);

}  // namespace tool

#endif  // KELVOR_TOOL_NEW_H
