// Runs a simulator in the test process on its own thread, serving real
// pseudo-terminals in a fresh device directory that CORVANE_DEVICES names,
// with a control connection for the test.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/line/server.h"
#include "util/temp_dir.h"

namespace corvane::test {

class SimHarness {
 public:
  SimHarness(const sim::Scenario& scenario, std::vector<std::string> devices, uint32_t line_rate = 0) {
    std::error_code error;
    dir_ = util::MakeTempDir("corvane-sim-test", error).string();
    if (dir_.empty()) std::abort();
    ::setenv("CORVANE_DEVICES", dir_.c_str(), 1);
    sim::ServerOptions options;
    options.devices_dir = dir_;
    options.devices = std::move(devices);
    options.line_rate = line_rate;
    server_ = std::make_unique<sim::Server>(scenario, options);
    server_->Start();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control_) != 0 || ::pipe(stop_) != 0) std::abort();
    server_->AddControlStream(control_[1], control_[1], false);
    thread_ = std::thread([this] { server_->Run(stop_[0]); });
  }

  ~SimHarness() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    server_.reset();
    for (int fd : {control_[0], control_[1], stop_[0], stop_[1]}) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Sends one control line and returns the whole reply.
  std::string Control(const std::string& line) {
    std::string l = line + "\n";
    (void)!::write(control_[0], l.data(), l.size());
    std::string reply;
    char buf[512];
    for (;;) {
      ssize_t n = ::read(control_[0], buf, sizeof buf);
      if (n <= 0) return reply;
      reply.append(buf, static_cast<size_t>(n));
      // The last line starts with "ok" or "error".
      size_t last = reply.rfind('\n', reply.size() - 2);
      std::string tail = reply.substr(last == std::string::npos ? 0 : last + 1);
      if (reply.back() == '\n' && (tail.rfind("ok", 0) == 0 || tail.rfind("error", 0) == 0)) return reply;
    }
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<sim::Server> server_;
  int control_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace corvane::test
