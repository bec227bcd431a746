// One full scan of the built-in scenario's card, as the demo makes it, over
// corvane-sim paced at 115200 baud: on the simulator's pseudo-terminal
// itself (the baseline) and through ser2net on the loopback interface, with
// ser2net's defaults and with the settings that README's ser2net example
// gives, over RFC 2217 and over raw TCP. Each way has a simulator device of
// its own (ser2net keeps a tty from a second port for a moment after a
// client leaves); the rounds take the ways in turn, so that a slower moment
// of the machine falls on all of them.
//
// Each round makes two scans on each way: the first one of a session, which
// opens the library (the port, the serial number request), and a second one
// on the open session, the figure that the goal is for.
//
// What costs the time through ser2net: its character delay (after each
// byte from the tty it waits two characters' time, at least 1 ms and up to
// 20 ms, for more before it sends), which README's example turns off; and
// Nagle's algorithm on ser2net's socket against a delayed acknowledgement
// (a purge's answer and the reader's answer behind it went 40 ms apart),
// which the library's immediate acknowledgement removes whatever the
// server's settings. The link takes whatever waits with each read, so the
// three parts of an answer cost one system call when they came together.
//
//   network_scan_bench [--rounds N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "scan/scan_session.h"
#include "scan/scan_settings.h"
#include "testing/ser2net_process.h"
#include "testing/sim_process.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

// The goal for a scan through ser2net against the same scan on the pty.
constexpr double kGoal = 1.10;

class QuietView final : public corvane::scan::ScanView {
 public:
  void ShowReport(std::u16string_view) override {}
  void ShowBusy(bool) override {}
  bool Iso15693Requested() override { return false; }
};

LRESULT IgnoreMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Way {
  const char* name;
  const char* entry;  // the simulator's device it uses
  bool network;
  corvane::test::Ser2netOptions ser2net;
  std::unique_ptr<corvane::test::Ser2netProcess> server;
  std::string port;  // what CV_Set_PortDevice maps the demo's port to
  std::vector<double> wall[2];
};

// Runs one scan on the session and waits for its result message; the wall
// time in ms, or a negative number when it did not read the card.
double RunScan(corvane::scan::ScanSession& session, HWND window, std::string& failure) {
  QuietView view;
  const int64_t start = corvane::bench::NowNs();
  const corvane::scan::StartResult started = session.Start(view);
  if (started != corvane::scan::StartResult::kStarted) {
    failure = started == corvane::scan::StartResult::kInitFailed
                  ? "the library did not open: " + std::to_string(session.initResult())
                  : "the scan did not start";
    return -1;
  }
  MSG message{};
  while (GetMessage(&message, window, 0, 0) > 0 && !corvane::scan::IsScanResultMessage(message.message)) {
    DispatchMessage(&message);
  }
  const int64_t end = corvane::bench::NowNs();
  QuietView after;
  session.HandleResult(message.message, message.wParam, message.lParam, after, {});
  if (message.message != corvane::scan::kMsgCardRead) {
    failure = "the scan ended with message " + std::to_string(message.message) + " instead of a card read";
    return -1;
  }
  return static_cast<double>(end - start) / 1e6;
}

corvane::test::Ser2netOptions Served(bool telnet, bool tuned) {
  corvane::test::Ser2netOptions options;
  options.telnet = telnet;
  if (tuned) options.connection_options = {"chardelay: false"};
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--rounds" && k + 1 < argc) {
      rounds = static_cast<int>(std::strtol(argv[++k], nullptr, 10));
      if (rounds < 1) {
        std::fprintf(stderr, "network_scan_bench: --rounds needs a positive number\n");
        return 2;
      }
    } else if (a == "-h" || a == "--help") {
      std::printf(
          "usage: network_scan_bench [--rounds N]\n"
          "  defaults: 10 rounds; each round a first and a second scan on the pty and through ser2net\n");
      return 0;
    } else {
      std::fprintf(stderr, "network_scan_bench: unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  if (corvane::test::Ser2netProcess::Program().empty()) {
    std::fprintf(stderr, "network_scan_bench: ser2net is not installed (scripts/install-deps.sh installs it)\n");
    return 1;
  }

  Way ways[] = {
      {"pty (baseline)", "SER1", false, {}, nullptr, {}, {}},
      {"ser2net rfc2217, its defaults", "SER2", true, Served(true, false), nullptr, {}, {}},
      {"ser2net rfc2217, README's settings", "SER3", true, Served(true, true), nullptr, {}, {}},
      {"ser2net raw tcp, its defaults", "SER4", true, Served(false, false), nullptr, {}, {}},
      {"ser2net raw tcp, README's settings", "SER5", true, Served(false, true), nullptr, {}, {}},
  };
  corvane::test::SimOptions options;
  options.set_devices_env = true;
  options.extra_arguments = {"--line-rate", "115200"};
  options.devices.clear();
  for (const Way& way : ways) options.devices.push_back(way.entry);
  corvane::test::SimProcess sim(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "network_scan_bench: corvane-sim did not start: %s\n", sim.log().c_str());
    return 1;
  }
  for (Way& way : ways) {
    const std::filesystem::path entry = sim.devices() / way.entry;
    if (!way.network) {
      way.port = entry.string();
      continue;
    }
    way.ser2net.device = std::filesystem::read_symlink(entry).string();
    way.server = std::make_unique<corvane::test::Ser2netProcess>(way.ser2net);
    if (!way.server->ok()) {
      std::fprintf(stderr, "network_scan_bench: ser2net did not start: %s\n", way.server->failure().c_str());
      return 1;
    }
    way.port = way.server->url();
  }
  corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
  HWND window = CreateMessageWindow(&IgnoreMessage, nullptr);
  std::string failure;
  // Round -1 warms up (the simulator's buffers, the page cache).
  for (int round = -1; round < rounds && failure.empty(); ++round) {
    for (Way& way : ways) {
      CV_Set_PortDevice(corvane::scan::kDemoPort, way.port.c_str());
      corvane::scan::ScanSession session(window, corvane::scan::TheScannedCard(), corvane::scan::kDemoPort);
      for (int k = 0; k < 2 && failure.empty(); ++k) {
        const double ms = RunScan(session, window, failure);
        if (ms < 0) failure = std::string(way.name) + ": " + failure;
        if (round >= 0 && ms >= 0) way.wall[k].push_back(ms);
      }
      if (!failure.empty()) break;
    }
  }
  DestroyWindow(window);
  if (!failure.empty()) {
    std::fprintf(stderr, "network_scan_bench: %s\n", failure.c_str());
    return 1;
  }

  std::printf(
      "One full scan of the built-in scenario's card over corvane-sim --line-rate 115200, on its pty and\n"
      "through ser2net %s on 127.0.0.1; %d rounds, the ways in turn\n"
      "README's settings: the connection option chardelay: false (the first scan on the pty has the SER\n"
      "device's 100 ms pause after the open, which a network port does not have)\n\n",
      corvane::test::Ser2netProcess::Program().c_str(), rounds);
  const char* scans[2] = {"first scan (opens the library)", "second scan (library open)"};
  for (int k = 0; k < 2; ++k) {
    const double base = corvane::bench::SpreadOf(ways[0].wall[k]).median;
    std::printf("%s\n%-38s %26s %8s %8s\n", scans[k], "way", "wall ms min / median / max", "ratio", "goal");
    for (const Way& way : ways) {
      const corvane::bench::Spread w = corvane::bench::SpreadOf(way.wall[k]);
      char goal[16] = "";
      if (way.network && k == 1) std::snprintf(goal, sizeof goal, "<= %.2f", kGoal);
      std::printf("%-38s %8.1f /%7.1f /%7.1f %8.3f %8s\n", way.name, w.min, w.median, w.max, w.median / base, goal);
    }
    std::printf("\n");
  }
  return 0;
}
