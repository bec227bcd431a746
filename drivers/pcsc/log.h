// The driver's log lines. Inside pcscd they go through the daemon's own log
// (what `pcscd -f -d` prints); elsewhere to standard error. No line carries
// a command's data: key bytes never reach the log.
#pragma once

#include <cstdarg>

namespace corvane::pcsc {

// pcsc-lite's levels.
enum class LogLevel { kDebug = 0, kInfo = 1, kError = 2, kCritical = 3 };

void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where the lines go instead, for tests: each line without its end; null
// restores the daemon's log.
using LogSink = void (*)(LogLevel level, const char* line, void* user);
void SetLogSink(LogSink sink, void* user);

}  // namespace corvane::pcsc
