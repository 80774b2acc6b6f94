// kelvor convert: a song file into the other form, or the form asked for.
#ifndef KELVOR_TOOL_CONVERT_H
#define KELVOR_TOOL_CONVERT_H

#include <string>

namespace tool {

struct ConvertOptions {
  std::string in;
  std::string out;
  bool text = false;
  bool binary = false;
  bool force = false;  // replace an existing output
};

// Returns the exit status, or throws Failure or UsageError.
int RunConvert(const ConvertOptions& options);

}  // namespace tool

#endif  // KELVOR_TOOL_CONVERT_H
