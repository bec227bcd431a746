// A 64 KiB firmware load (CV_TOOL_LoadFirmware: 128 blocks of 512 bytes and
// the final record, after the reader's identity) over corvane-sim paced at
// 115200 baud, held against its line time: the request and answer bytes of
// the load at 86.8 us a byte, counted through the library's frame trace.
// The loader has no fixed wait by design; any pause it makes is shown and
// counted as cost. Each round is one load; the figure is the ratio of its
// wall time to its own line time, min / median / max over the rounds.
//
//   firmware_load_bench [--rounds N] [--kib N] [--line-rate BAUD]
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

int main(int argc, char** argv) {
  int rounds = 5;
  long kib = 64;
  uint32_t baud = 115200;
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
      if (a == "--line-rate") baud = static_cast<uint32_t>(value);
    } else if (a == "-h" || a == "--help") {
      std::printf(
          "usage: firmware_load_bench [--rounds N] [--kib N] [--line-rate BAUD]\n"
          "  defaults: 5 loads of a 64 KiB image part at 115200 baud, each against its line time\n");
      return 0;
    } else {
      std::fprintf(stderr, "firmware_load_bench: unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  const double byte_us = corvane::bench::ByteUs(baud);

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
  int progress = 0;
  HWND window = CreateMessageWindow(&CountProgress, &progress);
  std::vector<double> ratio, wall, over;
  uint64_t bytes = 0, exchanges = 0;
  double line_ms = 0;
  double paused_ms = 0;
  int status = 0;
  for (int round = 0; round < rounds && status == 0; ++round) {
    line.Clear();
    pauses.Take();
    progress = 0;
    const int64_t start = corvane::bench::NowNs();
    const int32_t result = CV_TOOL_LoadFirmware(file.c_str(), &window);
    const int64_t end = corvane::bench::NowNs();
    MSG message;
    while (PeekMessage(&message, window, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    if (result != 2 || line.unsound() != 0) {
      std::fprintf(stderr, "firmware_load_bench: the load ended with %d (%s), %llu answers not sound\n", result,
                   result < 0 ? CV_Get_ErrorText(result) : "not 2", static_cast<unsigned long long>(line.unsound()));
      status = 1;
      break;
    }
    bytes = line.bytes();
    exchanges = line.requests();
    line_ms = static_cast<double>(bytes) * byte_us / 1000;
    paused_ms = 0;
    for (const corvane::bench::Pause& pause : pauses.Take()) paused_ms += pause.ms;
    const double wall_ms = static_cast<double>(end - start) / 1e6;
    wall.push_back(wall_ms);
    ratio.push_back(wall_ms / line_ms);
    over.push_back(wall_ms - line_ms);
  }
  DestroyWindow(window);
  CV_Exit_Library();
  if (status != 0) return status;

  std::printf("Firmware load of a %ld KiB image part (%zu blocks of 512 bytes) over corvane-sim --line-rate %u\n", kib,
              (part + 511) / 512, baud);
  std::printf("%d loads, each against its own line time\n\n", rounds);
  std::printf("  on the line: %llu exchanges, %llu bytes x %.1f us = %.1f ms\n",
              static_cast<unsigned long long>(exchanges), static_cast<unsigned long long>(bytes), byte_us, line_ms);
  std::printf("  fixed waits by design: none%s\n",
              paused_ms > 0 ? (", but it paused " + std::to_string(paused_ms) + " ms (cost)").c_str() : "");
  std::printf("  progress messages dispatched: %d\n\n", progress);
  const corvane::bench::Spread w = corvane::bench::SpreadOf(wall);
  const corvane::bench::Spread r = corvane::bench::SpreadOf(ratio);
  const corvane::bench::Spread o = corvane::bench::SpreadOf(over);
  std::printf("%-24s %26s %26s %8s\n", "load", "wall ms min / median / max", "wall / line time", "goal");
  std::printf("%-24s %8.0f /%7.0f /%7.0f %8.3f /%7.3f /%7.3f %8s\n", "CV_TOOL_LoadFirmware", w.min, w.median, w.max,
              r.min, r.median, r.max, "<= 1.05");
  std::printf("%-24s beyond the line time: %.1f / %.1f / %.1f ms (%.2f ms a block at the median)\n", "", o.min,
              o.median, o.max, o.median / static_cast<double>((part + 511) / 512));
  return 0;
}
