// Standard error caught while a call runs: PortAudio and the sound system
// under it print there, which would tear the play display.
#ifndef KELVOR_TOOL_STDERR_CAPTURE_H
#define KELVOR_TOOL_STDERR_CAPTURE_H

#include <functional>
#include <string>

namespace tool {

// Runs `work` with standard error caught, and returns what it wrote there.
// When there is nowhere to catch it, `work` runs and writes as it would.
std::string CaptureStderr(const std::function<void()>& work);

}  // namespace tool

#endif  // KELVOR_TOOL_STDERR_CAPTURE_H
