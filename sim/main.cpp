// corvane-sim: a reader module on pseudo-terminals, with virtual cards.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"
#include "server.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  char c = 1;
  (void)!::write(g_signal_pipe[1], &c, 1);
  errno = saved;
}

const char kUsage[] =
    "Usage: corvane-sim [options]\n"
    "Plays a contactless reader module on pseudo-terminals, with virtual cards in its field.\n"
    "\n"
    "  --devices DIR     device directory to link the devices into (made if missing);\n"
    "                    default: a fresh directory, printed as an export line\n"
    "  --device NAME     serve a serial device of that name (SER1, COM9, ...); repeatable;\n"
    "                    default SER1 when neither --device nor --usb is given\n"
    "  --usb N           serve the USB devices USB0 .. USB(N-1), N from 1 to 9\n"
    "  --scenario FILE   cards, reader identity and faults (JSON); default: built in\n"
    "  --control PATH    control channel: a Unix socket at PATH, or - for standard input\n"
    "                    (its end then stops the simulator)\n"
    "  --trace FILE      write every frame, unscrambled, to FILE (- for standard output)\n"
    "  --line-rate BAUD  pace answers at the byte time of BAUD, 8N1 (e.g. 115200); default off\n"
    "  --print-scenario  print the built-in scenario and exit\n"
    "  -h, --help        this text\n"
    "\n"
    "Runs until SIGINT, SIGTERM or SIGHUP (or \"quit\" on the control channel) and removes its links.\n";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "corvane-sim: %s\n(see corvane-sim --help)\n", message.c_str());
  std::exit(2);
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

unsigned long Number(const char* option, const char* text, unsigned long min, unsigned long max) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno || end == text || *end || v < min || v > max || text[0] == '-')
    UsageError(std::string(option) + ": expected a number from " + std::to_string(min) + " to " + std::to_string(max) +
               ", got \"" + text + "\"");
  return v;
}

int ListenUnix(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) UsageError("--control: socket path too long: " + path);
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) UsageError("--control: " + path + " exists and is not a socket");
    ::unlink(path.c_str());  // left behind by an earlier run
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string devices_dir, scenario_path, control, trace_path;
  std::vector<std::string> devices;
  unsigned long usb = 0, line_rate = 0;

  enum { kDevices = 1000, kDevice, kUsb, kScenario, kControl, kTrace, kLineRate, kPrintScenario };
  static const option kOptions[] = {
      {"devices", required_argument, nullptr, kDevices},   {"device", required_argument, nullptr, kDevice},
      {"usb", required_argument, nullptr, kUsb},           {"scenario", required_argument, nullptr, kScenario},
      {"control", required_argument, nullptr, kControl},   {"trace", required_argument, nullptr, kTrace},
      {"line-rate", required_argument, nullptr, kLineRate}, {"print-scenario", no_argument, nullptr, kPrintScenario},
      {"help", no_argument, nullptr, 'h'},                 {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (c) {
      case kDevices: devices_dir = optarg; break;
      case kDevice: {
        std::string name = optarg;
        if (!name.empty() && name.back() == ':') name.pop_back();  // "SER1:" as the host writes it
        if (!ValidName(name)) UsageError(std::string("--device: not a device name: \"") + optarg + "\"");
        devices.push_back(name);
        break;
      }
      case kUsb: usb = Number("--usb", optarg, 1, 9); break;
      case kScenario: scenario_path = optarg; break;
      case kControl: control = optarg; break;
      case kTrace: trace_path = optarg; break;
      case kLineRate: line_rate = Number("--line-rate", optarg, 300, 4000000); break;
      case kPrintScenario: std::fputs(corvane::sim::DefaultScenarioText(), stdout); return 0;
      case 'h': std::fputs(kUsage, stdout); return 0;
      default:
        UsageError(optopt ? std::string("option needs a value or is unknown: ") + argv[optind - 1]
                          : std::string("unknown option: ") + argv[optind - 1]);
    }
  }
  if (optind < argc) UsageError(std::string("unexpected argument: ") + argv[optind]);
  for (unsigned long k = 0; k < usb; ++k) devices.push_back("USB" + std::to_string(k));
  if (devices.empty()) devices.push_back("SER1");
  for (size_t a = 0; a < devices.size(); ++a)
    for (size_t b = a + 1; b < devices.size(); ++b)
      if (devices[a] == devices[b]) UsageError("device " + devices[a] + " given twice");

  corvane::sim::Scenario scenario;
  try {
    scenario = scenario_path.empty() ? corvane::sim::DefaultScenario() : corvane::sim::LoadScenarioFile(scenario_path);
  } catch (const corvane::sim::ScenarioError& e) {
    std::fprintf(stderr, "corvane-sim: %s\n", e.what());
    return 2;
  }
  for (const auto& [name, identity] : scenario.devices) {
    bool served = false;
    for (const auto& d : devices) served = served || d == name;
    if (!served) std::fprintf(stderr, "corvane-sim: note: the scenario's device %s is not served\n", name.c_str());
  }

  bool made_dir = false;
  if (devices_dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-sim.XXXXXX";
    if (!::mkdtemp(templ.data())) {
      std::fprintf(stderr, "corvane-sim: cannot make a device directory: %s\n", std::strerror(errno));
      return 1;
    }
    devices_dir = templ;
    made_dir = true;
  } else {
    std::error_code ec;
    std::filesystem::create_directories(devices_dir, ec);
    if (ec || !std::filesystem::is_directory(devices_dir)) {
      std::fprintf(stderr, "corvane-sim: --devices: %s: %s\n", devices_dir.c_str(),
                   ec ? ec.message().c_str() : "not a directory");
      return 2;
    }
  }

  FILE* trace = nullptr;
  if (trace_path == "-") {
    trace = stdout;
  } else if (!trace_path.empty()) {
    trace = std::fopen(trace_path.c_str(), "w");
    if (!trace) {
      std::fprintf(stderr, "corvane-sim: --trace: %s: %s\n", trace_path.c_str(), std::strerror(errno));
      return 2;
    }
  }

  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);  // its terminal closed: clean up all the same
  ::signal(SIGPIPE, SIG_IGN);  // a control client that goes away is not our end

  corvane::sim::ServerOptions options;
  options.devices_dir = devices_dir;
  options.devices = devices;
  options.line_rate = static_cast<uint32_t>(line_rate);
  int status = 0;
  int listener = -1;
  {
    corvane::sim::Server server(scenario, options);
    if (trace) {
      server.SetTrace([trace](const std::string& line) {
        std::fputs(line.c_str(), trace);
        std::fputc('\n', trace);
        std::fflush(trace);
      });
    }
    try {
      server.Start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvane-sim: %s\n", e.what());
      status = 1;
    }
    if (status == 0 && !control.empty()) {
      if (control == "-") {
        server.AddControlStream(STDIN_FILENO, STDOUT_FILENO, true);
      } else {
        listener = ListenUnix(control);
        if (listener < 0) {
          std::fprintf(stderr, "corvane-sim: --control: %s: %s\n", control.c_str(), std::strerror(errno));
          status = 1;
        } else {
          server.AddControlListener(listener);
        }
      }
    }
    if (status == 0) {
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
  return status;
}
