/*
 * Formats each line into a fixed buffer and hands it to the first taker: the sink, the log
 * function found in the running process, or standard error.
 */
#include "drivers/pcsc/log.h"

#include <dlfcn.h>

#include <cstdio>

namespace corvane::pcsc {
namespace {

// pcscd exports its log function to the drivers it loads.
using DaemonLog = void (*)(int priority, const char* format, ...);

DaemonLog FindDaemonLog() { return reinterpret_cast<DaemonLog>(::dlsym(RTLD_DEFAULT, "log_msg")); }

LogSink g_sink = nullptr;
void* g_sink_user = nullptr;

}  // namespace

void SetLogSink(LogSink sink, void* user) {
  g_sink = sink;
  g_sink_user = user;
}

void Log(LogLevel level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Cuts a line after 511 characters.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_sink != nullptr) {
    g_sink(level, line, g_sink_user);
    return;
  }
  // Looked up once, at the first line without a sink; a null result is kept too.
  static const DaemonLog daemon_log = FindDaemonLog();
  if (daemon_log != nullptr) {
    daemon_log(static_cast<int>(level), "ifd-corvane: %s", line);
  } else {
    std::fprintf(stderr, "ifd-corvane: %s\n", line);
  }
}

}  // namespace corvane::pcsc
