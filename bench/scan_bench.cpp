// One full scan of the built-in scenario's card, as the demo makes it, over
// corvane-sim paced at 115200 baud, held against its floor: the request and
// answer bytes of the scan at 86.8 us a byte, plus the fixed waits the scan
// has by design. Both are counted from the scan itself (the library's frame
// trace and the platform's Sleep), and each wait is named.
//
// Each round makes two scans, each ending with its result message: the
// first one of a session, which opens the library (the port, the serial
// number request) as the demo's first tap does, and a second one on the
// open session. Each figure is a ratio to the floor of the same scan, given
// as min / median / max over the rounds.
//
//   scan_bench [--rounds N] [--line-rate BAUD] [--timeline]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/line_floor.h"
#include "scan/scan_session.h"
#include "scan/scan_settings.h"
#include "testing/sim_process.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

// The port layer pauses this long after opening a SER device, before the
// first request goes out.
constexpr uint32_t kSerOpenPauseMs = 100;

class QuietView final : public corvane::scan::ScanView {
 public:
  void ShowReport(std::u16string_view) override {}
  void ShowBusy(bool) override {}
  bool Iso15693Requested() override { return false; }
};

LRESULT IgnoreMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A fixed wait is known by where it comes in the scan and how long it is.
// Returns its name, or null for a pause that is not there by design.
const char* WaitName(const corvane::bench::Pause& pause) {
  if (pause.main_thread && pause.requests_before == 0 && pause.ms == kSerOpenPauseMs)
    return "after opening SER1, before the serial number request (port layer)";
  if (!pause.main_thread && pause.ms == corvane::scan::kWaitBeforeFirstCommandMs)
    return "before the scan thread's first discover (scan thread)";
  if (!pause.main_thread && pause.ms == corvane::scan::kWaitBeforeRfEndWithoutCardMs)
    return "before ending the RF session without a card (scan thread)";
  return nullptr;
}

struct ScanRun {
  int64_t start_ns = 0;
  std::vector<corvane::bench::LineCount::Event> timeline;
  double wall_ms = 0;
  double line_ms = 0;   // bytes at the byte time
  double waits_ms = 0;  // fixed waits by design
  double other_pauses_ms = 0;
  uint64_t request_bytes = 0, answer_bytes = 0, exchanges = 0;
  std::vector<std::pair<const char*, uint32_t>> waits;
  std::vector<corvane::bench::Pause> pauses;
  double floor_ms() const { return line_ms + waits_ms; }
};

// Runs one scan on the session and waits for its result message.
bool RunScan(corvane::scan::ScanSession& session, HWND window, corvane::bench::LineCount& line,
             corvane::bench::PauseLog& pauses, double byte_us, ScanRun& run, std::string& failure) {
  QuietView view;
  line.Clear();
  pauses.Take();
  const int64_t start = corvane::bench::NowNs();
  const corvane::scan::StartResult started = session.Start(view);
  if (started != corvane::scan::StartResult::kStarted) {
    failure = started == corvane::scan::StartResult::kInitFailed
                  ? "the library did not open on SER1: " + std::to_string(session.initResult())
                  : "the scan did not start";
    return false;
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
    return false;
  }
  if (line.unsound() != 0) {
    failure = std::to_string(line.unsound()) + " answers were not sound";
    return false;
  }
  run.start_ns = start;
  run.timeline = line.timeline();
  run.wall_ms = static_cast<double>(end - start) / 1e6;
  run.request_bytes = line.request_bytes();
  run.answer_bytes = line.answer_bytes();
  run.exchanges = line.requests();
  run.line_ms = static_cast<double>(line.bytes()) * byte_us / 1000;
  run.pauses = pauses.Take();
  for (const corvane::bench::Pause& pause : run.pauses) {
    if (const char* name = WaitName(pause)) {
      run.waits.emplace_back(name, pause.ms);
      run.waits_ms += pause.ms;
    } else {
      run.other_pauses_ms += pause.ms;
    }
  }
  return true;
}

void Describe(const char* title, const ScanRun& run, double byte_us) {
  std::printf("%s:\n", title);
  std::printf("  on the line: %llu exchanges, %llu request + %llu answer bytes = %llu bytes x %.1f us = %.1f ms\n",
              static_cast<unsigned long long>(run.exchanges), static_cast<unsigned long long>(run.request_bytes),
              static_cast<unsigned long long>(run.answer_bytes),
              static_cast<unsigned long long>(run.request_bytes + run.answer_bytes), byte_us, run.line_ms);
  for (const auto& [name, ms] : run.waits) std::printf("  fixed wait %4u ms: %s\n", ms, name);
  if (run.waits.empty()) std::printf("  fixed waits: none\n");
  if (run.other_pauses_ms > 0)
    std::printf("  other pauses (not by design, not in the floor): %.0f ms\n", run.other_pauses_ms);
  std::printf("  floor: %.1f ms\n", run.floor_ms());
  if (run.timeline.empty()) return;
  for (const auto& p : run.pauses)
    std::printf("  pause %u ms from %.3f to %.3f ms\n", p.ms, static_cast<double>(p.start_ns - run.start_ns) / 1e6,
                static_cast<double>(p.end_ns - run.start_ns) / 1e6);
  // Where each exchange began and how long it took beyond its bytes' time.
  std::printf("  %10s %6s %8s %8s %10s %10s\n", "start ms", "code", "request", "answer", "took ms", "beyond ms");
  for (const auto& e : run.timeline) {
    const double took = static_cast<double>(e.answer_ns - e.request_ns) / 1e6;
    const double bytes_ms = static_cast<double>(e.request_size + e.answer_size) * byte_us / 1000;
    std::printf("  %10.3f %6u %8zu %8zu %10.3f %10.3f\n", static_cast<double>(e.request_ns - run.start_ns) / 1e6,
                e.code, e.request_size, e.answer_size, took, took - bytes_ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  uint32_t baud = 115200;
  bool timeline = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if ((a == "--rounds" || a == "--line-rate") && k + 1 < argc) {
      const long value = std::strtol(argv[++k], nullptr, 10);
      if (value < 1) {
        std::fprintf(stderr, "scan_bench: %s needs a positive number\n", a.c_str());
        return 2;
      }
      if (a == "--rounds") {
        rounds = static_cast<int>(value);
      } else {
        baud = static_cast<uint32_t>(value);
      }
    } else if (a == "--timeline") {
      timeline = true;
    } else if (a == "-h" || a == "--help") {
      std::printf(
          "usage: scan_bench [--rounds N] [--line-rate BAUD] [--timeline]\n"
          "  defaults: 15 rounds at 115200 baud; each round a first scan (opening the library)\n"
          "  and a second one, each against its floor; --timeline shows the last round's exchanges\n");
      return 0;
    } else {
      std::fprintf(stderr, "scan_bench: unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  const double byte_us = corvane::bench::ByteUs(baud);

  corvane::test::SimOptions options;
  options.set_devices_env = true;
  options.extra_arguments = {"--line-rate", std::to_string(baud)};
  corvane::test::SimProcess sim(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "scan_bench: corvane-sim did not start: %s\n", sim.log().c_str());
    return 1;
  }
  corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);

  corvane::bench::LineCount line;
  line.KeepTimeline(timeline);
  corvane::bench::PauseLog pauses(line);
  HWND window = CreateMessageWindow(&IgnoreMessage, nullptr);
  std::vector<double> ratio[2], wall[2], over[2];
  ScanRun last[2];
  std::string failure;
  // Round -1 warms up (the simulator's buffers, the page cache).
  for (int round = -1; round < rounds && failure.empty(); ++round) {
    corvane::scan::ScanSession session(window, corvane::scan::TheScannedCard(), corvane::scan::kDemoPort);
    ScanRun runs[2];
    for (int k = 0; k < 2 && failure.empty(); ++k) {
      if (!RunScan(session, window, line, pauses, byte_us, runs[k], failure)) break;
      if (round < 0) continue;
      ratio[k].push_back(runs[k].wall_ms / runs[k].floor_ms());
      wall[k].push_back(runs[k].wall_ms);
      over[k].push_back(runs[k].wall_ms - runs[k].floor_ms());
      last[k] = runs[k];
    }
  }
  DestroyWindow(window);
  if (!failure.empty()) {
    std::fprintf(stderr, "scan_bench: %s\n", failure.c_str());
    return 1;
  }

  std::printf(
      "One full scan of the built-in scenario's card (a Calypso card, type B) over corvane-sim "
      "--line-rate %u\n%d rounds, each a first scan and a second one\n\n",
      baud, rounds);
  const char* titles[2] = {"first scan (opens the library on SER1)", "second scan (library open)"};
  for (int k = 0; k < 2; ++k) Describe(titles[k], last[k], byte_us);
  std::printf("\n%-40s %26s %26s %8s\n", "scan", "wall ms min / median / max", "wall / floor", "goal");
  for (int k = 0; k < 2; ++k) {
    const corvane::bench::Spread w = corvane::bench::SpreadOf(wall[k]);
    const corvane::bench::Spread r = corvane::bench::SpreadOf(ratio[k]);
    std::printf("%-40s %8.1f /%7.1f /%7.1f %8.3f /%7.3f /%7.3f %8s\n", titles[k], w.min, w.median, w.max, r.min,
                r.median, r.max, "<= 1.05");
  }
  for (int k = 0; k < 2; ++k) {
    const corvane::bench::Spread o = corvane::bench::SpreadOf(over[k]);
    std::printf("%-40s beyond the floor: %.1f / %.1f / %.1f ms\n", titles[k], o.min, o.median, o.max);
  }
  return 0;
}
