// Firmware file conversion beside srec_cat on the same files, in the same
// run: a 1 MiB Intel HEX file (16 data bytes a record; a 372 KiB image, the
// windows above 96 KiB at the addresses they fold down from) and an
// S-record file of the same image, each turned into a binary file by
//   - the library's CV_TOOL_ConvertToBinaryFile, in this process;
//   - `corvane fw convert --force`, a process like srec_cat (it also checks
//     the records' checksums first, as srec_cat does, and what the file's
//     address records do, which --force lets through);
//   - `srec_cat FILE -intel|-motorola -o OUT -binary` (the baseline).
// The three take turns in each round, starting with another one each time;
// a ratio is taken within a round and given as min / median / max. Before
// measuring, every output is checked against the image the file holds (the
// library folds the windows above 96 KiB down, srec_cat keeps the file's
// addresses), so all three did the same work. The library and corvane
// make the output durable before it takes its name (fsync), srec_cat does
// not: the wall ratios hold the disk's flush, the CPU ratios do not, and
// the flush is timed alone in each round. TMPDIR=/dev/shm puts the files on
// a memory file system, where the flush costs nothing.
//
//   firmware_image_bench [--rounds N] [--only library|corvane|srec_cat]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "testing/firmware_text.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

extern char** environ;

namespace {

using corvane::test::Bytes;

// The image whose Intel HEX file is 1 MiB (44 characters a record).
constexpr size_t kImageSize = 372 * 1024;

struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;  // the process's, or this thread's for the library
};

// Runs a program (looked up on PATH) with its output thrown away; false when
// it could not be started or did not exit with 0.
bool RunProgram(const std::vector<std::string>& arguments, Timing& timing, std::string& failure) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int64_t start = corvane::bench::NowNs();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    failure = arguments[0] + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    failure = arguments[0] + ": " + std::strerror(errno);
    return false;
  }
  timing.wall_ms = static_cast<double>(corvane::bench::NowNs() - start) / 1e6;
  timing.cpu_ms =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure = arguments[0] + " failed (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

struct Input {
  const char* name;
  std::string path;
  const char* srec_cat_format;
};

enum Contender { kLibrary, kCorvane, kSrecCat, kContenders };
const char* const kNames[kContenders] = {"library CV_TOOL_ConvertToBinaryFile", "corvane fw convert",
                                         "srec_cat (baseline)"};

bool Convert(Contender who, const Input& input, const std::string& output, Timing& timing, std::string& failure) {
  switch (who) {
    case kLibrary: {
      const int64_t wall = corvane::bench::NowNs();
      const int64_t cpu = corvane::bench::NowNs(CLOCK_THREAD_CPUTIME_ID);
      const int32_t result = CV_TOOL_ConvertToBinaryFile(input.path.c_str(), output.c_str(), 0, 0, nullptr);
      timing.cpu_ms = static_cast<double>(corvane::bench::NowNs(CLOCK_THREAD_CPUTIME_ID) - cpu) / 1e6;
      timing.wall_ms = static_cast<double>(corvane::bench::NowNs() - wall) / 1e6;
      if (result != 0) failure = std::string("CV_TOOL_ConvertToBinaryFile: ") + CV_Get_ErrorText(result);
      return result == 0;
    }
    // --force: the Intel HEX file's segment records lift the windows above
    // 64 KiB, which corvane otherwise stops at for the user to look at.
    case kCorvane:
      return RunProgram({CORVANE_CLI_PATH, "fw", "convert", input.path, output, "--force"}, timing, failure);
    case kSrecCat:
      return RunProgram({"srec_cat", input.path, input.srec_cat_format, "-o", output, "-binary"}, timing, failure);
    case kContenders: break;
  }
  return false;
}

// Whether the output holds the image: ours after the 8-byte header, folded;
// srec_cat's at the file's own addresses.
bool HoldsImage(Contender who, const Bytes& image, const std::string& output) {
  const Bytes got = corvane::test::ReadBytes(output);
  for (size_t at = 0; at < image.size(); ++at) {
    const size_t where = who == kSrecCat ? corvane::test::UnfoldedAddress(at) : at + 8;
    if (where >= got.size() || got[where] != image[at]) return false;
  }
  return who == kSrecCat || got.size() == image.size() + 8;
}

// The output's flush alone, as the conversions do it: a new file of the
// output's size written, fsync'ed, renamed over the output. Milliseconds of
// wall time, or a negative value when it failed.
double FlushOnly(const std::string& output, size_t size) {
  static const std::vector<uint8_t> bytes(size, 0xA5);
  const std::string temporary = output + ".flush";
  const int64_t start = corvane::bench::NowNs();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  const bool done = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!done || std::rename(temporary.c_str(), output.c_str()) != 0) return -1;
  return static_cast<double>(corvane::bench::NowNs() - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  int only = -1;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--rounds" && k + 1 < argc) {
      rounds = std::atoi(argv[++k]);
      if (rounds < 1) {
        std::fprintf(stderr, "firmware_image_bench: --rounds needs a positive count\n");
        return 2;
      }
    } else if (a == "--only" && k + 1 < argc) {
      const std::string which = argv[++k];
      for (int c = 0; c < kContenders; ++c) {
        if (which == (c == kLibrary ? "library" : c == kCorvane ? "corvane" : "srec_cat")) only = c;
      }
      if (only < 0) {
        std::fprintf(stderr, "firmware_image_bench: --only takes library, corvane or srec_cat, not %s\n",
                     which.c_str());
        return 2;
      }
    } else if (a == "-h" || a == "--help") {
      std::printf(
          "usage: firmware_image_bench [--rounds N] [--only library|corvane|srec_cat]\n"
          "  defaults: 9 rounds; --only converts with one of them alone, N times each file, for perf\n");
      return 0;
    } else {
      std::fprintf(stderr, "firmware_image_bench: unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }

  const corvane::util::TempDir folder("corvane-fw-bench");
  if (!folder.ok()) {
    std::fprintf(stderr, "firmware_image_bench: no temporary folder: %s\n", folder.error().message().c_str());
    return 1;
  }
  const Bytes image = corvane::test::Pattern(kImageSize);
  Input inputs[2] = {{"Intel HEX", (folder / "fw.hex").string(), "-intel"},
                     {"S-records", (folder / "fw.s28").string(), "-motorola"}};
  corvane::test::WriteText(inputs[0].path, corvane::test::IntelHexOf(image));
  corvane::test::WriteText(inputs[1].path, corvane::test::SRecordsOf(image));
  const std::string output = (folder / "fw.bin").string();

  std::string failure;
  bool have[kContenders] = {true, true, true};
  // Each contender once on each file, checked; srec_cat may be missing.
  for (int c = 0; c < kContenders; ++c) {
    for (const Input& input : inputs) {
      Timing ignored;
      if (!have[c]) continue;
      if (!Convert(static_cast<Contender>(c), input, output, ignored, failure)) {
        if (c == kSrecCat) {
          have[c] = false;
          continue;
        }
        std::fprintf(stderr, "firmware_image_bench: %s on %s: %s\n", kNames[c], input.name, failure.c_str());
        return 1;
      }
      if (!HoldsImage(static_cast<Contender>(c), image, output)) {
        std::fprintf(stderr, "firmware_image_bench: %s wrote something else than the image of %s\n", kNames[c],
                     input.path.c_str());
        return 1;
      }
    }
  }

  if (only >= 0) {
    if (!have[only]) {
      std::printf("srec_cat: not installed (scripts/install-deps.sh installs srecord)\n");
      return 0;
    }
    for (const Input& input : inputs) {
      std::vector<double> wall, cpu;
      for (int r = 0; r < rounds; ++r) {
        Timing t;
        if (!Convert(static_cast<Contender>(only), input, output, t, failure)) {
          std::fprintf(stderr, "firmware_image_bench: %s\n", failure.c_str());
          return 1;
        }
        wall.push_back(t.wall_ms);
        cpu.push_back(t.cpu_ms);
      }
      const corvane::bench::Spread w = corvane::bench::SpreadOf(wall);
      const corvane::bench::Spread c = corvane::bench::SpreadOf(cpu);
      std::printf("%s, %s: wall %.2f / %.2f / %.2f ms, CPU %.2f / %.2f / %.2f ms\n", kNames[only], input.name, w.min,
                  w.median, w.max, c.min, c.median, c.max);
    }
    return 0;
  }

  // ratio: wall, then CPU; the wall holds the output's flush to the disk
  // (the library's fsync), which srec_cat does not wait for.
  std::vector<double> wall[2][kContenders], cpu[2][kContenders], ratio[2][2], cpu_ratio[2][2], flush;
  for (int round = 0; round < rounds; ++round) {
    for (int f = 0; f < 2; ++f) {
      Timing t[kContenders];
      for (int turn = 0; turn < kContenders; ++turn) {
        const int c = (turn + round) % kContenders;
        if (!have[c]) continue;
        if (!Convert(static_cast<Contender>(c), inputs[f], output, t[c], failure)) {
          std::fprintf(stderr, "firmware_image_bench: %s on %s: %s\n", kNames[c], inputs[f].name, failure.c_str());
          return 1;
        }
        wall[f][c].push_back(t[c].wall_ms);
        cpu[f][c].push_back(t[c].cpu_ms);
      }
      if (have[kSrecCat]) {
        ratio[f][0].push_back(t[kSrecCat].wall_ms / t[kLibrary].wall_ms);
        ratio[f][1].push_back(t[kSrecCat].wall_ms / t[kCorvane].wall_ms);
        cpu_ratio[f][0].push_back(t[kSrecCat].cpu_ms / t[kLibrary].cpu_ms);
        cpu_ratio[f][1].push_back(t[kSrecCat].cpu_ms / t[kCorvane].cpu_ms);
      }
    }
    const double flushed = FlushOnly(output, kImageSize + 8);
    if (flushed < 0) {
      std::fprintf(stderr, "firmware_image_bench: flushing %s: %s\n", output.c_str(), std::strerror(errno));
      return 1;
    }
    flush.push_back(flushed);
  }

  std::printf("Converting firmware files of a %zu KiB image (16 data bytes a record) to a binary file\n",
              kImageSize / 1024);
  std::printf("%d rounds, the three in turns; every output checked against the image first\n", rounds);
  const corvane::bench::Spread flushed = corvane::bench::SpreadOf(flush);
  std::printf("the output's flush alone (write, fsync, rename; in both conversions' wall): %.1f / %.1f / %.1f ms\n",
              flushed.min, flushed.median, flushed.max);
  for (int f = 0; f < 2; ++f) {
    std::printf("\n%s, %zu bytes:\n", inputs[f].name, static_cast<size_t>(std::filesystem::file_size(inputs[f].path)));
    std::printf("  %-38s %28s %12s\n", "", "wall ms min / median / max", "CPU ms med");
    for (int c = 0; c < kContenders; ++c) {
      if (!have[c]) {
        std::printf("  %-38s not installed (scripts/install-deps.sh installs srecord)\n", "srec_cat");
        continue;
      }
      const corvane::bench::Spread w = corvane::bench::SpreadOf(wall[f][c]);
      std::printf("  %-38s %8.1f /%8.1f /%8.1f %12.1f\n", kNames[c], w.min, w.median, w.max,
                  corvane::bench::SpreadOf(cpu[f][c]).median);
    }
    if (!have[kSrecCat]) continue;
    const char* over[2] = {"srec_cat / library", "srec_cat / corvane fw convert"};
    for (int k = 0; k < 2; ++k) {
      const corvane::bench::Spread r = corvane::bench::SpreadOf(ratio[f][k]);
      std::printf("  %-38s %8.2f /%8.2f /%8.2f   goal >= 3\n", over[k], r.min, r.median, r.max);
    }
    for (int k = 0; k < 2; ++k) {
      const corvane::bench::Spread r = corvane::bench::SpreadOf(cpu_ratio[f][k]);
      std::printf("  %-38s %8.2f /%8.2f /%8.2f\n", (std::string(over[k]) + ", CPU").c_str(), r.min, r.median, r.max);
    }
  }
  return 0;
}
