// Firmware loads (CV_TOOL_LoadFirmware: the part in blocks of 512 bytes
// and the final record, after the reader's identity) over corvane-sim paced
// at each line rate a reader runs at, 9600 to 230400 baud, with the host
// set to the same rate (CV_Change_HostBaud), each held against its line
// time: the request and answer bytes of the load at ten bit times a byte,
// counted through the library's frame trace. The loader has no fixed wait
// by design; any pause it makes is shown and counted as cost. Each round is
// one load; the figure is the ratio of its wall time to its own line time,
// min / median / max over the rounds. The part grows with the rate, so that
// each load takes about two seconds of line time.
//
//   firmware_load_bench [--rounds N] [--kib N] [--line-rate BAUD]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/line_floor.h"
#include "testing/firmware_text.h"
#include "testing/sim_process.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

// A reader that takes its firmware from 0x1400 with a long final record
// and the system mode request first: every step of a load.
constexpr uint32_t kStartOffset = 0x1400;
constexpr const char* kScenario = R"({"reader": {"model": "pd-82x"}})";

// Counts the progress messages the loader dispatches to the window.
LRESULT CountProgress(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == CV_MSG_PROGRESS) ++*static_cast<int*>(GetWindowUserData(window));
  return 0;
}

}  // namespace

namespace {

constexpr uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400};

struct RateResult {
  uint32_t baud = 0;
  long kib = 0;
  uint64_t exchanges = 0, bytes = 0;
  double byte_us = 0, line_ms = 0, paused_ms = 0;
  int progress = 0;
  std::vector<double> wall, ratio, over;
};

// The loads of one rate against a simulator of its own. 0 when every load
// ended with 2 and sound answers; else the reason is on standard error.
int LoadAtRate(uint32_t baud, long kib, int rounds, RateResult& out) {
  out.baud = baud;
  out.kib = kib;
  out.byte_us = corvane::bench::ByteUs(baud);
  const corvane::util::TempDir folder("corvane-load-bench");
  if (!folder.ok()) {
    std::fprintf(stderr, "firmware_load_bench: no temporary folder: %s\n", folder.error().message().c_str());
    return 1;
  }
  const std::string file = (folder / "fw.hex").string();
  const size_t part = static_cast<size_t>(kib) * 1024;
  corvane::test::WriteText(file, corvane::test::IntelHexOf(corvane::test::Pattern(kStartOffset + part)));

  corvane::test::SimOptions options;
  options.scenario_json = kScenario;
  options.set_devices_env = true;
  options.extra_arguments = {"--line-rate", std::to_string(baud)};
  corvane::test::SimProcess sim(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "firmware_load_bench: corvane-sim did not start: %s\n", sim.log().c_str());
    return 1;
  }

  corvane::bench::LineCount line;
  corvane::bench::PauseLog pauses(line);
  const int32_t opened = CV_Init_Library(101, 0);
  if (opened != 0) {
    std::fprintf(stderr, "firmware_load_bench: the library did not open on SER1: %s (%d)\n", CV_Get_ErrorText(opened),
                 opened);
    return 1;
  }
  const int32_t rated = CV_Change_HostBaud(baud);
  if (rated != 0) {
    std::fprintf(stderr, "firmware_load_bench: the host's line did not take %u baud: %s (%d)\n", baud,
                 CV_Get_ErrorText(rated), rated);
    CV_Exit_Library();
    return 1;
  }
  HWND window = CreateMessageWindow(&CountProgress, &out.progress);
  int status = 0;
  for (int round = 0; round < rounds && status == 0; ++round) {
    line.Clear();
    pauses.Take();
    out.progress = 0;
    const int64_t start = corvane::bench::NowNs();
    const int32_t result = CV_TOOL_LoadFirmware(file.c_str(), &window);
    const int64_t end = corvane::bench::NowNs();
    MSG message;
    while (PeekMessage(&message, window, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    if (result != 2 || line.unsound() != 0) {
      std::fprintf(stderr, "firmware_load_bench: at %u baud the load ended with %d (%s), %llu answers not sound\n",
                   baud, result, result < 0 ? CV_Get_ErrorText(result) : "not 2",
                   static_cast<unsigned long long>(line.unsound()));
      status = 1;
      break;
    }
    out.bytes = line.bytes();
    out.exchanges = line.requests();
    out.line_ms = static_cast<double>(out.bytes) * out.byte_us / 1000;
    out.paused_ms = 0;
    for (const corvane::bench::Pause& pause : pauses.Take()) out.paused_ms += pause.ms;
    const double wall_ms = static_cast<double>(end - start) / 1e6;
    out.wall.push_back(wall_ms);
    out.ratio.push_back(wall_ms / out.line_ms);
    out.over.push_back(wall_ms - out.line_ms);
  }
  DestroyWindow(window);
  CV_Exit_Library();
  return status;
}

// About two seconds of line time a load: 24 KiB at 115200 baud.
long PartKib(uint32_t baud) { return std::max(2L, static_cast<long>((24.0 * baud / 115200) + 0.5)); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  long kib = 0;  // 0: by the rate
  uint32_t only = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if ((a == "--rounds" || a == "--kib" || a == "--line-rate") && k + 1 < argc) {
      const long value = std::strtol(argv[++k], nullptr, 10);
      if (value < 1 || (a == "--kib" && value > 1024)) {
        std::fprintf(stderr, "firmware_load_bench: %s needs a number from 1%s\n", a.c_str(),
                     a == "--kib" ? " to 1024" : "");
        return 2;
      }
      if (a == "--rounds") rounds = static_cast<int>(value);
      if (a == "--kib") kib = value;
      if (a == "--line-rate") only = static_cast<uint32_t>(value);
    } else if (a == "-h" || a == "--help") {
      std::printf(
          "usage: firmware_load_bench [--rounds N] [--kib N] [--line-rate BAUD]\n"
          "  defaults: 3 loads at each of 9600, 19200, 38400, 57600, 115200 and 230400 baud, of an image part\n"
          "  of about two seconds of line time (2 KiB at 9600 to 48 KiB at 230400), each against its line time;\n"
          "  --line-rate loads at that rate alone, --kib sets the part's size\n");
      return 0;
    } else {
      std::fprintf(stderr, "firmware_load_bench: unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  std::vector<uint32_t> rates(std::begin(kRates), std::end(kRates));
  if (only != 0) rates = {only};

  std::printf("Firmware loads over corvane-sim --line-rate BAUD, the host at the same rate (CV_Change_HostBaud)\n");
  std::printf("%d loads a rate, each against its own line time (the load's bytes at ten bit times a byte)\n\n", rounds);
  std::printf("%-8s %8s %10s %10s %26s %26s %8s\n", "baud", "part", "exchanges", "line ms",
              "wall ms min / median / max", "wall / line time", "goal");
  int status = 0;
  for (const uint32_t baud : rates) {
    RateResult r;
    status = LoadAtRate(baud, kib != 0 ? kib : PartKib(baud), rounds, r);
    if (status != 0) break;
    const corvane::bench::Spread w = corvane::bench::SpreadOf(r.wall);
    const corvane::bench::Spread q = corvane::bench::SpreadOf(r.ratio);
    const corvane::bench::Spread o = corvane::bench::SpreadOf(r.over);
    const size_t blocks = (static_cast<size_t>(r.kib) * 1024 + 511) / 512;
    std::printf("%-8u %5ld KiB %10llu %10.1f %8.0f /%7.0f /%7.0f %8.3f /%7.3f /%7.3f %8s\n", baud, r.kib,
                static_cast<unsigned long long>(r.exchanges), r.line_ms, w.min, w.median, w.max, q.min, q.median, q.max,
                "<= 1.05");
    std::printf(
        "%-8s beyond the line time %.1f / %.1f / %.1f ms (%.2f ms a block at the median); fixed waits: %s; "
        "%d progress messages\n",
        "", o.min, o.median, o.max, o.median / static_cast<double>(blocks),
        r.paused_ms > 0 ? ("paused " + std::to_string(r.paused_ms) + " ms (cost)").c_str() : "none", r.progress);
  }
  return status;
}
