/*
 * Formats printf-style messages and delivers them either to the standard streams or to one
 * function set by the host. Log and LogFailure both build the whole text first and pass it to
 * Emit, which takes a copy of the shared target under a mutex and then works without it. The last
 * failure is separate state, held per thread and so used without a lock.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kelvor.h"

namespace kelvor {

namespace {

struct LogTarget {
  LogFunction function = nullptr;
  LevelLogFunction levelFunction = nullptr;
  void* user = nullptr;
};

// A local static is built on first use, so logging also works while other files' globals are still
// being initialised.
std::mutex& TargetLock() {
  static std::mutex lock;
  return lock;
}

LogTarget& Target() {
  static LogTarget target;
  return target;
}

// Copying under the lock keeps a function together with its own user pointer when another thread
// changes the target.
LogTarget CurrentTarget() {
  std::lock_guard<std::mutex> hold(TargetLock());
  return Target();
}

std::string& ThreadFailure() {
  thread_local std::string failure;
  return failure;
}

std::string Format(const char* format, va_list arguments) {
  va_list counting;
  // The first vsnprintf call only measures and uses up its list, so it gets a copy and the second
  // call can still read the arguments.
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (length <= 0) return std::string();
  // One extra character leaves room for vsnprintf's terminating zero; the resize below drops it
  // again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The host's function is called without the lock held, so that it may set
// another target itself.
void Emit(LogStream stream, LogLevel level, const std::string& text) {
  const LogTarget target = CurrentTarget();
  if (!target.function && !target.levelFunction) {
    std::fputs(text.c_str(), stream == LogStream::Error ? stderr : stdout);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    // "a\nb\n" gives the lines "a" and "b": the final newline adds no empty line, while a leading
    // one does.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (target.levelFunction) {
      target.levelFunction(target.user, static_cast<int>(level), line.c_str());
    } else {
      target.function(target.user, line.c_str());
    }
    start = end + 1;
  }
}

}  // namespace

void SetLog(LogFunction function, void* user) {
  std::lock_guard<std::mutex> hold(TargetLock());
  // Setting one function clears the other, so at most one is ever set; a null function brings back
  // the standard streams.
  Target() = {function, nullptr, user};
}

void SetLevelLog(LevelLogFunction function, void* user) {
  std::lock_guard<std::mutex> hold(TargetLock());
  Target() = {nullptr, function, user};
}

void Log(LogStream stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  Emit(stream, stream == LogStream::Output ? LogLevel::Trace : LogLevel::Report, text);
}

void LogFailure(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  // Stored before Emit, so the host's function can already read it through LastFailure on this
  // thread.
  SetLastFailure(text.substr(0, text.find('\n')));
  Emit(LogStream::Error, LogLevel::Failure, text);
}

const std::string& LastFailure() {
  return ThreadFailure();
}

void SetLastFailure(const std::string& message) {
  ThreadFailure() = message;
}

}  // namespace kelvor
