// The reader library's session for one command: opened on the port the
// user named, closed again on every path, also after Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <thread>

namespace corvane::cli {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP while a command holds the reader. The
// handler only notes the signal: an exchange under way runs to its end, so
// the reader and the link stay in step. The command stops at its next step
// (a wait wakes at once), its session switches the field off and closes
// the library, and Finish ends the run with 128 + the signal's number and
// a line saying so. Outside every StopSignals the signals keep their
// default; only the outermost of nested ones installs and restores.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Runs stop once, on a thread of its own, when a signal comes (at once
  // when one came before): for a wait that the command cannot end itself,
  // such as the scan thread's polling. One per StopSignals.
  void OnStop(std::function<void()> stop);

 private:
  bool installed_ = false;
  int quit_[2] = {-1, -1};
  std::thread watcher_;
};

// The signal that came while a StopSignals was in place, 0 none. It stays
// noted after the session has closed, for Finish.
int StopSignal();

// Forgets the noted signal: for corvane poll, whose normal end it is, and
// for tests.
void ForgetStopSignal();

// Waits interval_ms; false, at once, when a stop signal has come.
bool WaitUnlessStopped(uint32_t interval_ms);

// Waits interval_ms unless a stop signal comes or the far end of fd goes
// away (the reader of a pipe closed it, a terminal hung up), whichever is
// first; each is noticed at once.
enum class WaitEnd { kWaited, kStopped, kHungUp };
WaitEnd WaitWatching(int fd, uint32_t interval_ms);

// One line of an answer to a question; from standard input the wait ends
// at a stop signal too. False at the input's end or at a stop.
bool ReadAnswer(std::istream& in, std::string& answer);

// What ends a run after a stop signal: 128 + its number, and the line
// "corvane: interrupted by SIGINT (Ctrl-C); the field is off and the reader
// on SER1 is closed" (what the last session noted when it closed).
int StopExitStatus();
std::string StopLine();
// "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP".
std::string StopSignalName();

// Whether the session's commands may have switched the RF field on: then
// the session switches it off before it closes.
enum class FieldUse { kNone, kOn };

class ReaderSession {
 public:
  explicit ReaderSession(const std::string& port_name, FieldUse field = FieldUse::kOn);
  ~ReaderSession();
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;

  bool open() const { return open_; }
  // Why it did not open, naming the port: "" when open.
  const std::string& error() const { return error_; }
  // The library's result of the open that failed (a CV_E_* code, or the
  // serial number answer's length), none for a name that is no port.
  std::optional<int32_t> result() const { return result_; }
  // Switches the field off (FieldUse::kOn) and closes the library; again
  // does nothing. Safe from inside a firmware load's progress window.
  void Close();

 private:
  StopSignals signals_;  // in place before the open, until after the close
  std::string port_;
  FieldUse field_;
  bool open_ = false;
  std::string error_;
  std::optional<int32_t> result_;
};

// Notes, for StopLine, what a session closed after a stop: its port and
// whether the field went off. Sessions that are no ReaderSession (the
// scan's) call it themselves.
void NoteSessionClosed(const std::string& port_name, bool field_off);

// "the text (code)" for a negative library result.
std::string ResultText(int32_t result);

// A library text with "\r\n" line ends, as the terminal wants it.
std::string TerminalLines(const char* text);

}  // namespace corvane::cli
