#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>

namespace tool {

std::string CaptureStderr(const std::function<void()>& work) {
  std::fflush(stderr);
  FILE* sink = std::tmpfile();
  const int saved = sink ? dup(STDERR_FILENO) : -1;
  if (saved < 0) {  // nowhere to catch it: let the caller's code speak for itself
    if (sink) std::fclose(sink);
    work();
    return "";
  }
  dup2(fileno(sink), STDERR_FILENO);
  work();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
  std::fclose(sink);
  return text;
}

}  // namespace tool
