// corvane-sim: a reader module on pseudo-terminals, with virtual cards.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/command_line.h"
#include "sim/line/frame_capture.h"
#include "sim/line/server.h"
#include "sim/scenario/scenario.h"
#include "util/temp_dir.h"

namespace {

// Write end for OnSignal, read end for Server::Run. It is global because a signal handler gets no
// argument through which it could reach a local.
int g_signal_pipe[2] = {-1, -1};

// Only write() is called, which is async-signal-safe. errno is put back because the signal may
// land between a failed call and the code that reads its errno. The pipe is non-blocking, so a
// full one loses the byte instead of hanging the handler; the bytes already in it still wake the
// reader.
void OnSignal(int) {
  const int saved = errno;
  char c = 1;
  (void)!::write(g_signal_pipe[1], &c, 1);
  errno = saved;
}

// The control socket at path; -1 with the reason in error. A socket file
// left by an earlier run is replaced, one that still answers is not: another
// simulator is using it.
int ListenUnix(const std::string& path, std::string& error) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    error = "the socket path is too long (at most " + std::to_string(sizeof addr.sun_path - 1) + " bytes)";
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "exists and is not a socket; not replacing it";
      return -1;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      error = "in use by another program (another simulator?); not taking it over";
      return -1;
    }
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// A card from a dump is named by the file ("office" for office.mfd), made
// one word and unique among the field's cards ("office-2").
std::string DumpCardName(const std::string& path, const std::vector<corvane::sim::Card>& cards) {
  std::string stem = std::filesystem::path(path).stem().string();
  for (char& c : stem)
    if (std::isspace(static_cast<unsigned char>(c))) c = '_';
  if (stem.empty()) stem = "dump";
  const auto taken = [&](const std::string& name) {
    return std::any_of(cards.begin(), cards.end(), [&](const corvane::sim::Card& c) { return c.name == name; });
  };
  std::string name = stem;
  for (int k = 2; taken(name); ++k) name = stem + "-" + std::to_string(k);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  int exit_status = corvane::sim::kExitOk;
  const auto parsed = corvane::sim::ParseCommandLine(argc, argv, exit_status);
  if (!parsed) return exit_status;
  const corvane::sim::CommandLine& line = *parsed;
  if (line.print_scenario) {
    std::fputs(corvane::sim::DefaultScenarioText(), stdout);
    return corvane::sim::kExitOk;
  }
  std::string devices_dir = line.devices_dir;
  const std::string& control = line.control;
  const std::vector<std::string>& devices = line.devices;

  corvane::sim::Scenario scenario;
  try {
    scenario = line.scenario_path.empty() ? corvane::sim::DefaultScenario()
                                          : corvane::sim::LoadScenarioFile(line.scenario_path);
  } catch (const corvane::sim::ScenarioError& e) {
    std::fprintf(stderr, "corvane-sim: %s\n", e.what());
    return corvane::sim::kExitBadScenario;
  } catch (const std::exception& e) {
    // Out of memory on a huge file, say: still this file's fault, and said so.
    std::fprintf(stderr, "corvane-sim: %s: %s\n", line.scenario_path.c_str(), e.what());
    return corvane::sim::kExitBadScenario;
  }
  if (!line.dump_cards.empty()) {
    // Without a scenario file the dumps' cards are the field's only cards.
    if (line.scenario_path.empty()) scenario.cards.clear();
    try {
      for (const auto& path : line.dump_cards)
        scenario.cards.push_back(corvane::sim::CardFromDumpFile(path, DumpCardName(path, scenario.cards)));
    } catch (const corvane::sim::ScenarioError& e) {
      std::fprintf(stderr, "corvane-sim: --card-from-dump %s\n", e.what());
      return corvane::sim::kExitBadScenario;
    }
  }
  for (const auto& [name, identity] : scenario.devices) {
    bool served = false;
    for (const auto& d : devices) served = served || d == name;
    if (!served) std::fprintf(stderr, "corvane-sim: note: the scenario's device %s is not served\n", name.c_str());
  }

  bool made_dir = false;
  if (devices_dir.empty()) {
    std::error_code ec;
    devices_dir = corvane::util::MakeTempDir("corvane-sim", ec).string();
    if (devices_dir.empty()) {
      std::fprintf(stderr, "corvane-sim: cannot make a device directory in %s: %s\n", corvane::util::TempRoot().c_str(),
                   ec.message().c_str());
      return corvane::sim::kExitSetupFailed;
    }
    made_dir = true;
  } else {
    std::error_code ec;
    std::filesystem::create_directories(devices_dir, ec);
    if (ec || !std::filesystem::is_directory(devices_dir)) {
      std::fprintf(stderr, "corvane-sim: --devices: %s: %s\n", devices_dir.c_str(),
                   ec ? ec.message().c_str() : "not a directory");
      return corvane::sim::kExitSetupFailed;
    }
  }

  FILE* trace = nullptr;
  std::unique_ptr<corvane::sim::FrameCapture> capture;
  const std::string& trace_path = line.trace_path;
  // A trace that cannot be written stops at its first failed write, said
  // once; the run goes on and ends with kExitSetupFailed.
  const std::string trace_name = trace_path == "-" ? "(standard output)" : trace_path;
  bool trace_failed = false;
  auto trace_failure = [&trace_failed, &trace_name](int error) {
    if (trace_failed) return;
    trace_failed = true;
    std::fprintf(stderr, "corvane-sim: --trace: %s: %s; no more frames are traced\n", trace_name.c_str(),
                 std::strerror(error));
  };
  // A name ending in .pcapng asks for a capture; standard output stays text.
  const bool pcapng = trace_path != "-" && corvane::protocol::capture::IsPcapngName(trace_path.c_str());
  if (trace_path == "-") {
    trace = stdout;
  } else if (!trace_path.empty()) {
    trace = std::fopen(trace_path.c_str(), pcapng ? "wb" : "w");
    if (!trace) {
      std::fprintf(stderr, "corvane-sim: --trace: %s: %s\n", trace_path.c_str(), std::strerror(errno));
      if (made_dir) ::rmdir(devices_dir.c_str());
      return corvane::sim::kExitSetupFailed;
    }
    if (pcapng) {
      capture = corvane::sim::MakePcapngCapture(trace, "corvane-sim " CORVANE_VERSION, trace_failure);
      trace = nullptr;  // the capture owns the stream now
    }
  }

  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return corvane::sim::kExitSetupFailed;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);  // its terminal closed: clean up all the same
  ::signal(SIGPIPE, SIG_IGN);         // a control client that goes away is not our end

  corvane::sim::ServerOptions options;
  options.devices_dir = devices_dir;
  options.devices = devices;
  options.line_rate = line.line_rate;
  int status = corvane::sim::kExitOk;
  int listener = -1;
  {
    corvane::sim::Server server(scenario, options);
    if (trace) {
      server.SetTrace([trace, &trace_failed, &trace_failure](const std::string& line) {
        if (trace_failed) return;
        errno = 0;
        if (std::fputs(line.c_str(), trace) == EOF || std::fputc('\n', trace) == EOF || std::fflush(trace) != 0)
          trace_failure(errno != 0 ? errno : EIO);
      });
    }
    server.SetCapture(capture.get());
    try {
      server.Start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvane-sim: %s\n", e.what());
      status = corvane::sim::kExitSetupFailed;
    }
    if (status == corvane::sim::kExitOk && !control.empty()) {
      if (control == "-") {
        server.AddControlStream(STDIN_FILENO, STDOUT_FILENO, true);
      } else {
        std::string error;
        listener = ListenUnix(control, error);
        if (listener < 0) {
          std::fprintf(stderr, "corvane-sim: --control: %s: %s\n", control.c_str(), error.c_str());
          status = corvane::sim::kExitSetupFailed;
        } else {
          server.AddControlListener(listener);
        }
      }
    }
    if (status == corvane::sim::kExitOk) {
      for (const auto& [link, tty] : server.Links())
        std::fprintf(stderr, "corvane-sim: serving %s -> %s\n", link.c_str(), tty.c_str());
      if (made_dir) std::printf("export CORVANE_DEVICES=%s\n", devices_dir.c_str());
      std::fflush(stdout);
      server.Run(g_signal_pipe[0]);
    }
  }
  if (listener >= 0) {
    ::close(listener);
    ::unlink(control.c_str());
  }
  if (trace && trace != stdout) std::fclose(trace);
  if (made_dir) ::rmdir(devices_dir.c_str());
  if (trace_failed) {
    std::fprintf(stderr, "corvane-sim: the trace %s is incomplete\n", trace_name.c_str());
    if (status == corvane::sim::kExitOk) status = corvane::sim::kExitSetupFailed;
  }
  return status;
}
