// Loading a scenario file of many cards: 6,400 cards and ten times as many,
// each loaded in the same run, and the ratio of the two times. Loading is
// linear in the file when the ratio stays near 10 (the goal: at most 12); a
// step that grows with the square of the cards shows as a ratio near 100.
// The cards cycle through the technologies, each with its own fields. The
// times are the loading thread's processor time, so that other programs on
// the machine move them little; the best of several loads counts, of the
// small file three times as many.
//
//   scenario_load_bench [--rounds N]   (the best of N loads of the large file, default 3)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "sim/scenario/scenario.h"
#include "util/temp_dir.h"

namespace {

constexpr size_t kSmall = 6400;
constexpr size_t kLarge = 64000;
constexpr double kGoal = 12.0;

std::string Hex4(size_t k) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X", static_cast<unsigned>(k >> 8 & 0xFF), static_cast<unsigned>(k & 0xFF));
  return text;
}

// A scenario of `count` cards, named card0, card1, ...
std::string ScenarioText(size_t count) {
  std::string text = R"({"description": "many cards", "cards": [)";
  for (size_t k = 0; k < count; ++k) {
    if (k != 0) text += ",\n";
    const std::string name = R"({"name": "card)" + std::to_string(k) + R"(", )";
    switch (k % 5) {
      case 0: text += name + R"("technology": "iso14443a", "uid": "04 A2 )" + Hex4(k) + R"(", "sak": "20"})"; break;
      case 1:
        text += name + R"("technology": "iso14443b", "pupi": "1A 2B )" + Hex4(k) + R"(", "protocol_info": "00 81 71"})";
        break;
      case 2: text += name + R"("technology": "st_sri", "uid": "D0 02 1A 55 66 77 )" + Hex4(k) + R"("})"; break;
      case 3: text += name + R"("technology": "ask_cts", "serial": "5C 00 )" + Hex4(k) + R"("})"; break;
      default:
        text += name + R"("technology": "felica", "idm": "01 2E 4C 8B 12 34 )" + Hex4(k) + R"(", "rates": [212]})";
        break;
    }
  }
  return text + "]}\n";
}

// The best of `rounds` loads of the file, in milliseconds of this thread's
// processor time.
double BestLoadMs(const std::string& path, size_t cards, int rounds) {
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const int64_t start = corvane::bench::NowNs(CLOCK_THREAD_CPUTIME_ID);
    const corvane::sim::Scenario scenario = corvane::sim::LoadScenarioFile(path);
    const double ms = static_cast<double>(corvane::bench::NowNs(CLOCK_THREAD_CPUTIME_ID) - start) / 1e6;
    if (scenario.cards.size() != cards) {
      std::fprintf(stderr, "scenario_load_bench: %s: %zu cards loaded, %zu written\n", path.c_str(),
                   scenario.cards.size(), cards);
      std::exit(1);
    }
    if (round == 0 || ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++a]));
    } else {
      std::fprintf(stderr, "usage: scenario_load_bench [--rounds N]\n");
      return 64;
    }
  }
  corvane::util::TempDir folder{"corvane-scenario-bench"};
  if (!folder.ok()) {
    std::fprintf(stderr, "scenario_load_bench: cannot make a folder in %s: %s\n", corvane::util::TempRoot().c_str(),
                 folder.error().message().c_str());
    return 1;
  }
  double ms[2] = {};
  const size_t counts[2] = {kSmall, kLarge};
  for (int which = 0; which < 2; ++which) {
    const std::string path = (folder.path() / ("cards" + std::to_string(counts[which]) + ".json")).string();
    std::ofstream(path) << ScenarioText(counts[which]);
    try {
      ms[which] = BestLoadMs(path, counts[which], which == 0 ? 3 * rounds : rounds);
    } catch (const corvane::sim::ScenarioError& e) {
      std::fprintf(stderr, "scenario_load_bench: %s\n", e.what());
      return 1;
    }
  }
  const double ratio = ms[1] / ms[0];
  std::printf("scenario load, processor time, best of %d (small) and %d (large) loads:\n", 3 * rounds, rounds);
  std::printf("  %6zu cards  %9.1f ms  (%.2f us a card)\n", kSmall, ms[0], ms[0] * 1000 / kSmall);
  std::printf("  %6zu cards  %9.1f ms  (%.2f us a card)\n", kLarge, ms[1], ms[1] * 1000 / kLarge);
  std::printf("  ratio %.1f for %zu times the cards (linear: %zu; goal: at most %.0f)%s\n", ratio, kLarge / kSmall,
              kLarge / kSmall, kGoal, ratio <= kGoal ? "" : "  ABOVE THE GOAL");
  return 0;
}
