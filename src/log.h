// Where the library's messages go: every line it writes (load failures, the
// default Break, the breakpoint traces, the dump listings) passes through Log,
// which writes it to standard error or output, or hands it to the host's log
// function. Failures are also kept as the calling thread's last failure.
#ifndef KELVOR_LOG_H
#define KELVOR_LOG_H

#include <string>

namespace kelvor {

enum class LogStream { Error, Output };  // standard error, standard output

// What a line is, for a host that files lines by weight (the values of the
// C interface's KELVOR_LOG_ constants).
enum class LogLevel { Trace = 0, Report = 1, Failure = 2 };
// Receives one line with its level, without its newline.
using LevelLogFunction = void (*)(void* user, int level, const char* line);

// As SetLog, for a function that takes each line's level: Trace for what goes
// to standard output, Report for the rest of standard error, Failure for
// LogFailure. Replaces a function SetLog set, and the other way round.
void SetLevelLog(LevelLogFunction function, void* user);

// printf-style text: written as it stands to the stream, or split into lines
// (without their newlines) for the host's log function.
void Log(LogStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// As Log on standard error, and kept (its first line, without the newline)
// as the calling thread's last failure.
void LogFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The calling thread's last failure, "" when there is none.
const std::string& LastFailure();
void SetLastFailure(const std::string& message);

}  // namespace kelvor

#endif  // KELVOR_LOG_H
