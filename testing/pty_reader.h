// A scripted reader on the far end of a real pseudo-terminal, linked into a
// fresh device directory as SER1 (or another entry), with $CORVANE_DEVICES
// pointing there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "testing/far_end.h"
#include "util/temp_dir.h"

namespace corvane::test {

// No bytes with close_line false leaves the request unanswered.
struct Action {
  Bytes bytes;              // what goes on the line (already scrambled)
  int byte_delay_us = 0;    // > 0: one byte at a time, with this pause
  bool close_line = false;  // hang up instead of answering
};

using PtyScript = std::function<Action(const Request& request, FarEnd& reader, int index)>;

// The answer when no script is set: the serial for code 1 with parameter 4, otherwise the
// request's own data sent back, both with 0x9000.
inline Action UsualAction(const Request& request, FarEnd& reader) {
  if (request.code == 1 && request.parameter == 4) return {reader.Answer(0x9000, reader.serial())};
  return {reader.Answer(0x9000, request.data)};
}

// The constructor sets up the terminal and starts one thread, which then does all reading and
// writing on master_ until the destructor joins it. Scripts run on that thread; mutex_ guards
// script_ while a test replaces it.
class PtyReader {
 public:
  explicit PtyReader(const std::string& entry = "SER1") {
    std::error_code error;
    dir_ = util::MakeTempDir("corvane-link", error).string();
    if (dir_.empty()) std::abort();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    std::string slave = ptsname(master_);
    // Our own slave descriptor keeps the line up while the library closes and
    // reopens its side.
    slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave_, &t);
    // Without raw mode the terminal would echo bytes and translate some of them, which would spoil
    // binary frames.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    std::filesystem::create_symlink(slave, dir_ + "/" + entry);
    setenv("CORVANE_DEVICES", dir_.c_str(), 1);
    // Started last, because Serve uses master_ from its first round.
    thread_ = std::thread([this] { Serve(); });
  }

  ~PtyReader() {
    stop_ = true;
    // Serve looks at stop_ between its short waits. The join comes before the closing below
    // because the thread still uses master_ and may itself close it.
    thread_.join();
    if (master_ >= 0) close(master_);
    close(slave_);
    std::filesystem::remove_all(dir_);
  }

  void SetScript(PtyScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }
  int requests() const { return requests_; }
  const std::string& dir() const { return dir_; }
  FarEnd& reader() { return reader_; }

 private:
  void Serve() {
    // Holds bytes across reads, since a frame can arrive in pieces and one read can bring several
    // frames.
    Bytes pending;
    while (!stop_) {
      if (master_ < 0) {
        usleep(5000);
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t chunk[600];
      ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) {
        usleep(5000);
        continue;
      }
      pending.insert(pending.end(), chunk, chunk + n);
      while (pending.size() >= 7) {
        int length = reader_.PeekLength(pending);
        // A frame is its length plus 10 bytes, so length 5 needs 15. A negative length or a frame
        // still incomplete waits for more bytes.
        if (length < 0 || pending.size() < static_cast<size_t>(length) + 10) break;
        Bytes frame(pending.begin(), pending.begin() + length + 10);
        pending.erase(pending.begin(), pending.begin() + length + 10);
        Request request = reader_.Decode(frame);
        // Copied under the lock and called without it, so that a script may itself call SetScript.
        PtyScript script;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          script = script_;
        }
        // The index passed is the count before this request, so the first request has index 0.
        Action action = script ? script(request, reader_, requests_) : UsualAction(request, reader_);
        // Counted before the answer goes out, so a client that has its answer finds the request
        // included in requests().
        ++requests_;
        if (action.close_line) {
          close(master_);
          // Marks the line as hung up for good: Serve only idles from here on, and the destructor
          // does not close the descriptor again.
          master_ = -1;
          pending.clear();
          break;
        }
        Send(action);
      }
    }
  }

  void Send(const Action& action) {
    if (action.byte_delay_us <= 0) {
      WriteAll(action.bytes.data(), action.bytes.size());
      return;
    }
    for (uint8_t b : action.bytes) {
      WriteAll(&b, 1);
      usleep(static_cast<useconds_t>(action.byte_delay_us));
    }
  }

  // write may take only part of the bytes, so the rest is offered again; on an error the remainder
  // is dropped.
  void WriteAll(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      ssize_t n = write(master_, bytes, count);
      if (n <= 0) return;
      bytes += n;
      count -= static_cast<size_t>(n);
    }
  }

  std::string dir_;
  int master_ = -1;
  int slave_ = -1;
  FarEnd reader_;
  std::mutex mutex_;
  PtyScript script_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace corvane::test
