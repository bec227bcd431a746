/*
 * Turns a stop signal into a stored number and a byte in a pipe, and ties both to the life of an
 * opened reader. While a StopSignals stands, the handler fills the two; the waits poll the pipe
 * beside their own descriptor, so a signal ends them early. A ReaderSession opens the port under
 * its own StopSignals, and its Close switches the field off, then exits the library, then leaves
 * the note that StopLine appends. Number, pipe and note belong to the process and outlast the
 * session, until ForgetStopSignal empties them.
 */
#include "cli/reader_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>

#include "cli/port_option.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler writes it");
// A byte in this pipe once a signal came; never read but by ForgetStopSignal,
// so that every wait polling it wakes, however late it starts.
int g_latch[2] = {-1, -1};
int g_depth = 0;
struct sigaction g_saved[std::size(kStopSignals)];
std::string g_closed;  // what the last session closed after a stop

void OnSignal(int signal) {
  int none = 0;
  // The first signal wins: SIGTERM after SIGINT leaves 2 here, so the exit status stays 128 + 2 =
  // 130.
  g_signal.compare_exchange_strong(none, signal);
  const char byte = 1;
  // write may be called from a handler, and the pipe is non-blocking: when it is full the byte is
  // lost, but those already there wake the waits.
  [[maybe_unused]] const ssize_t n = ::write(g_latch[1], &byte, 1);
}

bool LatchReady() {
  if (g_latch[0] >= 0) return true;
  return ::pipe2(g_latch, O_CLOEXEC | O_NONBLOCK) == 0;
}

// Waits until fd (or, with fd -1, nothing but the latch) can be read or
// timeout_ms pass (-1: no limit); true when the latch woke it.
bool WaitForLatch(int fd, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (g_signal.load() != 0) return true;
    pollfd fds[2] = {{g_latch[0], POLLIN, 0}, {fd, POLLIN, 0}};
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      // Worked out anew each turn, so that a poll cut short by a signal does not start the full
      // time again; below 0 poll would wait without limit.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int ready = ::poll(fds, 2, wait);  // a negative fd is passed over
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return g_signal.load() != 0;
    if ((fds[0].revents & POLLIN) != 0 || g_signal.load() != 0) return true;
    // A hang-up or error on fd counts too, so the caller goes on to its read and meets the end of
    // input there.
    if (fd >= 0 && fds[1].revents != 0) return false;
  }
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace

StopSignals::StopSignals() {
  // The depth rises even if the pipe fails, because the destructor lowers it regardless;
  // installed_ then stays false and nothing is restored.
  if (g_depth++ > 0 || !LatchReady()) return;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  // Calls under way go on: the library's waits poll again after a signal.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &g_saved[i]);
  installed_ = true;
}

StopSignals::~StopSignals() {
  // The watcher polls quit_[0], so it is woken and joined before the descriptors are closed.
  if (watcher_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(quit_[1], &byte, 1);
    watcher_.join();
  }
  for (int& fd : quit_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  --g_depth;
  if (!installed_) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &g_saved[i], nullptr);
}

void StopSignals::OnStop(std::function<void()> stop) {
  if (watcher_.joinable() || !LatchReady() || ::pipe2(quit_, O_CLOEXEC) != 0) return;
  watcher_ = std::thread([this, stop = std::move(stop)] {
    // False means the byte from the destructor: the session ended without a signal, and stop is
    // not run.
    if (!WaitForLatch(quit_[0], -1)) return;
    stop();
  });
}

int StopSignal() { return g_signal.load(); }

void ForgetStopSignal() {
  g_signal.store(0);
  g_closed.clear();
  char bytes[64];
  while (g_latch[0] >= 0 && ::read(g_latch[0], bytes, sizeof bytes) > 0) {
  }
}

bool WaitUnlessStopped(uint32_t interval_ms) {
  if (!LatchReady()) return g_signal.load() == 0;
  // Without the cap 4294967295 would turn into -1, which WaitForLatch takes as no limit.
  return !WaitForLatch(-1, static_cast<int>(std::min<uint32_t>(interval_ms, INT32_MAX)));
}

WaitEnd WaitWatching(int fd, uint32_t interval_ms) {
  if (!LatchReady()) return g_signal.load() != 0 ? WaitEnd::kStopped : WaitEnd::kWaited;
  const auto timeout = static_cast<int>(std::min<uint32_t>(interval_ms, INT32_MAX));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    if (g_signal.load() != 0) return WaitEnd::kStopped;
    // No events asked of fd: poll tells its hang-up and errors anyway (a
    // pipe whose reader has gone reports POLLERR), and nothing else.
    pollfd fds[2] = {{g_latch[0], POLLIN, 0}, {fd, 0, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return g_signal.load() != 0 ? WaitEnd::kStopped : WaitEnd::kWaited;
    if ((fds[0].revents & POLLIN) != 0 || g_signal.load() != 0) return WaitEnd::kStopped;
    if ((fds[1].revents & (POLLERR | POLLHUP)) != 0) return WaitEnd::kHungUp;
    // A descriptor that is not open makes poll return at once each time, so the rest of the
    // interval is waited on the latch alone.
    if ((fds[1].revents & POLLNVAL) != 0)
      return WaitUnlessStopped(static_cast<uint32_t>(left.count())) ? WaitEnd::kWaited : WaitEnd::kStopped;
  }
}

bool ReadAnswer(std::istream& in, std::string& answer) {
  if (&in == &std::cin && LatchReady() && WaitForLatch(STDIN_FILENO, -1)) return false;
  return static_cast<bool>(std::getline(in, answer));
}

int StopExitStatus() { return 128 + g_signal.load(); }

std::string StopSignalName() { return SignalName(g_signal.load()); }

std::string StopLine() { return "corvane: interrupted by " + StopSignalName() + g_closed; }

void NoteSessionClosed(const std::string& port_name, bool field_off) {
  if (g_signal.load() == 0) return;
  g_closed =
      std::string("; ") + (field_off ? "the field is off and " : "") + "the reader on " + port_name + " is closed";
}

ReaderSession::ReaderSession(const std::string& port_name, FieldUse field) : port_(port_name), field_(field) {
  error_ = PortProblem(port_name);
  if (!error_.empty()) return;
  const int32_t result = OpenReader(port_name);
  if (result == 0) {
    open_ = true;
    return;
  }
  error_ = OpenFailure(port_name, result);
  if (result < 0) result_ = result;
}

ReaderSession::~ReaderSession() { Close(); }

void ReaderSession::Close() {
  if (!open_) return;
  // Cleared first, so the destructor's call after an explicit one finds nothing to do. The field
  // command goes through the library and must come before its exit.
  open_ = false;
  if (field_ == FieldUse::kOn) {
    uint16_t status = 0;
    CV_Set_RFDriver(CV_RF_OFF, &status);
  }
  CV_Exit_Library();
  NoteSessionClosed(port_, field_ == FieldUse::kOn);
}

std::string ResultText(int32_t result) {
  return std::string(CV_Get_ErrorText(result)) + " (" + std::to_string(result) + ")";
}

std::string TerminalLines(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    // Reading c[1] stays inside the text, as the last character is followed by the terminator. A
    // '\r' without '\n' is kept.
    if (c[0] == '\r' && c[1] == '\n') continue;
    out += *c;
  }
  return out;
}

}  // namespace corvane::cli
