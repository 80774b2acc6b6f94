#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace tool {

namespace {

// Standard error sent to `sink` while one is alive, and put back after, also
// when the work throws.
class Redirected {
 public:
  Redirected(int saved, FILE* sink) : saved(saved) { dup2(fileno(sink), STDERR_FILENO); }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;
  ~Redirected() {
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
  }

 private:
  int saved;  // the descriptor standard error had
};

std::string Contents(FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

}  // namespace

std::string CaptureStderr(const std::function<void()>& work) {
  std::fflush(stderr);
  const std::unique_ptr<FILE, int (*)(FILE*)> sink(std::tmpfile(), &std::fclose);
  const int saved = sink ? dup(STDERR_FILENO) : -1;
  if (saved < 0) {  // nowhere to catch it: let the caller's code speak for itself
    work();
    return "";
  }
  {
    const Redirected redirected(saved, sink.get());
    work();
  }
  return Contents(sink.get());
}

}  // namespace tool
