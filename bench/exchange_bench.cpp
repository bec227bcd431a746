// One exchange at the cost of the wire. Three loops take turns on the same
// pseudo-terminal, served by the same far end: the library's CVTL_Transceive,
// the five system calls an exchange needs done by hand (purge, write, look at
// the transmit queue, wait, read), and the bare write-poll-read round trip.
// Each request is 10 bytes and each answer 24 (14 data bytes). The loops run
// in interleaved blocks, so that a machine that gets busier or quieter during
// the run weighs on all three alike; every figure is a ratio within a round,
// printed as min / median / max over the rounds. System calls per exchange
// are counted through the serial code's call table, and by perf stat on the
// thread when perf is there and allowed.
//
//   exchange_bench [--rounds N] [--block N] [--only 0|1|2]
//
// --only runs one loop alone (0 the library, 1 the five calls, 2 the bare
// loop) for rounds x block exchanges, for perf record or perf stat.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/wince/fake/system_call_log.h"
#include "protocol/link_cipher.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace {

constexpr uint8_t kSerial[4] = {0x12, 0x34, 0x56, 0x78};
constexpr size_t kAnswerData = 14;
constexpr size_t kAnswerSize = kAnswerData + 10;
constexpr size_t kRequestSize = 10;
// The command of every exchange: code 15, parameter 0x001F, no data.
constexpr uint8_t kCode = 0x0F;
constexpr uint16_t kParameter = 0x001F;

// ---------------------------------------------------------------------------
// The far end: plain C over fixed buffers, the same work for every request
// whoever sent it (unscramble the header, find the frame's end, build and
// scramble a 24-byte answer, one write).

struct FarEnd {
  int fd = -1;
  uint8_t table[256] = {};
  std::atomic<bool> stop{false};
  uint8_t in[4096] = {};
  size_t have = 0;
  uint8_t out[kAnswerSize + 16] = {};
};

// Builds the answer to the request at in[0 .. length + 9] into out; returns
// its size.
size_t Answer(FarEnd* f, const uint8_t* in, size_t length) {
  const bool clear = in[0] == 0x02;
  uint8_t* a = f->out;
  size_t n = kAnswerData;
  uint8_t data[kAnswerData];
  for (size_t k = 0; k < kAnswerData; ++k) data[k] = static_cast<uint8_t>(0xA0 + k);
  if (clear) n = 4;  // the serial number request, the only clear one
  a[0] = 0;
  a[1] = 0;
  a[2] = 0;
  a[3] = 0x90;
  a[4] = 0x00;
  a[5] = 0;
  a[6] = static_cast<uint8_t>(n);
  std::memcpy(a + 7, clear ? kSerial : data, n);
  a[7 + n] = 0;
  uint8_t check = 0;
  for (size_t k = 2; k < 8 + n; ++k) check ^= a[k];
  a[8 + n] = check;
  a[9 + n] = 0x03;
  if (!clear) {
    // The answer continues the keystream where the request stopped.
    uint8_t position = static_cast<uint8_t>(in[0] + length + 9);
    for (size_t k = 0; k < n + 10; ++k) a[k] ^= f->table[position++];
  }
  return n + 10;
}

void Serve(FarEnd* f) {
  while (!f->stop.load(std::memory_order_relaxed)) {
    pollfd p{f->fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t got = read(f->fd, f->in + f->have, sizeof f->in - f->have);
    if (got <= 0) continue;
    f->have += static_cast<size_t>(got);
    size_t at = 0;
    while (f->have - at >= 7) {
      const uint8_t* r = f->in + at;
      size_t length;
      if (r[0] == 0x02) {
        length = static_cast<size_t>(r[5] << 8 | r[6]);
      } else {
        // Request byte k is scrambled with the table byte at lead + k - 1.
        uint8_t high = static_cast<uint8_t>(r[5] ^ f->table[static_cast<uint8_t>(r[0] + 4)]);
        uint8_t low = static_cast<uint8_t>(r[6] ^ f->table[static_cast<uint8_t>(r[0] + 5)]);
        length = static_cast<size_t>(high << 8 | low);
      }
      if (f->have - at < length + 10) break;
      size_t n = Answer(f, r, length);
      for (size_t put = 0; put < n;) {
        ssize_t w = write(f->fd, f->out + put, n - put);
        if (w <= 0) break;
        put += static_cast<size_t>(w);
      }
      at += length + 10;
    }
    std::memmove(f->in, f->in + at, f->have - at);
    f->have -= at;
  }
}

// ---------------------------------------------------------------------------
// The loops. Each runs `count` exchanges and returns false on a failure.

struct Loop {
  const char* name;
  bool (*run)(int fd, int count, uint64_t* calls);
};

// The request the hand-written loops send: what the library sends for the
// same command, with lead byte 0x40.
uint8_t g_request[kRequestSize];

void BuildRequest(const uint8_t table[256]) {
  uint8_t* f = g_request;
  f[0] = 0x40;
  f[1] = 0;
  f[2] = kCode;
  f[3] = static_cast<uint8_t>(kParameter >> 8);
  f[4] = static_cast<uint8_t>(kParameter);
  f[5] = 0;
  f[6] = 0;
  f[7] = 0;  // sequence byte
  f[8] = static_cast<uint8_t>(f[2] ^ f[3] ^ f[4] ^ f[5] ^ f[6] ^ f[7]);
  f[9] = 0x03;
  uint8_t position = f[0];
  for (size_t k = 1; k < kRequestSize; ++k) f[k] ^= table[position++];
}

// Reads one whole answer: waits, reads what is there, again until complete.
bool ReadAnswer(int fd, uint64_t* calls) {
  uint8_t answer[256];
  size_t got = 0;
  while (got < kAnswerSize) {
    pollfd p{fd, POLLIN, 0};
    ++*calls;
    if (poll(&p, 1, 1000) <= 0) return false;
    ++*calls;
    ssize_t n = read(fd, answer + got, sizeof answer - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return got == kAnswerSize;
}

bool LibraryLoop(int, int count, uint64_t*) {
  uint8_t reply[64];
  uint16_t status = 0;
  for (int k = 0; k < count; ++k) {
    if (CVTL_Transceive(0, kCode, kParameter, 0, nullptr, 1, sizeof reply, reply, &status) != kAnswerData) return false;
  }
  return true;
}

bool FiveCallsLoop(int fd, int count, uint64_t* calls) {
  for (int k = 0; k < count; ++k) {
    tcflush(fd, TCIOFLUSH);
    if (write(fd, g_request, kRequestSize) != kRequestSize) return false;
    int queued = 0;
    ioctl(fd, TIOCOUTQ, &queued);
    *calls += 3;
    if (!ReadAnswer(fd, calls)) return false;
  }
  return true;
}

bool BareLoop(int fd, int count, uint64_t* calls) {
  for (int k = 0; k < count; ++k) {
    if (write(fd, g_request, kRequestSize) != kRequestSize) return false;
    *calls += 1;
    if (!ReadAnswer(fd, calls)) return false;
  }
  return true;
}

const Loop kLoops[] = {
    {"library CVTL_Transceive", LibraryLoop},
    {"five calls by hand", FiveCallsLoop},
    {"bare write-poll-read", BareLoop},
};
constexpr int kLoopCount = 3;

// ---------------------------------------------------------------------------
// Measuring.

int64_t Ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Figures {
  double wall_ns;  // per exchange
  double cpu_ns;   // of the calling thread, per exchange
};

bool Measure(const Loop& loop, int fd, int count, Figures* figures, uint64_t* calls) {
  int64_t wall = Ns(CLOCK_MONOTONIC);
  int64_t cpu = Ns(CLOCK_THREAD_CPUTIME_ID);
  bool ok = loop.run(fd, count, calls);
  figures->cpu_ns = static_cast<double>(Ns(CLOCK_THREAD_CPUTIME_ID) - cpu) / count;
  figures->wall_ns = static_cast<double>(Ns(CLOCK_MONOTONIC) - wall) / count;
  return ok;
}

struct Spread {
  double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

// System calls of this thread while `count` library exchanges run, counted
// by perf stat; a negative result when perf is missing or not allowed.
double PerfSyscallsPerExchange(int count) {
  if (std::system("perf stat -e raw_syscalls:sys_enter -- true >/dev/null 2>&1") != 0) return -1;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  std::string pattern = (corvane::util::TempRoot() / "corvane-perf.XXXXXX").string();
  int out = mkstemp(pattern.data());
  if (out < 0) return -1;
  pid_t perf = fork();
  if (perf == 0) {
    dup2(out, STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::string target = std::to_string(tid);
    execlp("perf", "perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter", "-t", target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (perf < 0) {
    close(out);
    unlink(pattern.c_str());
    return -1;
  }
  // perf says nothing when it has attached; give it ample time.
  usleep(500000);
  uint64_t ignored = 0;
  bool ok = LibraryLoop(-1, count, &ignored);
  kill(perf, SIGINT);
  int status = 0;
  waitpid(perf, &status, 0);
  char text[4096] = {};
  ssize_t n = pread(out, text, sizeof text - 1, 0);
  close(out);
  unlink(pattern.c_str());
  if (!ok || n <= 0) return -1;
  // CSV: "count,unit,event,...", one line per event.
  for (char* line = std::strtok(text, "\n"); line != nullptr; line = std::strtok(nullptr, "\n")) {
    if (std::strstr(line, "raw_syscalls:sys_enter") == nullptr) continue;
    char* end = nullptr;
    double total = std::strtod(line, &end);
    if (end == line) return -1;
    return total / count;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  int block = 2000;
  int only = -1;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if ((a == "--rounds" || a == "--block") && k + 1 < argc) {
      int value = std::atoi(argv[++k]);
      if (value < 1) {
        std::fprintf(stderr, "exchange_bench: %s needs a positive count\n", a.c_str());
        return 2;
      }
      (a == "--rounds" ? rounds : block) = value;
    } else if (a == "--only" && k + 1 < argc) {
      std::string which = argv[++k];
      if (which != "0" && which != "1" && which != "2") {
        std::fprintf(stderr, "exchange_bench: --only takes 0, 1 or 2, not %s\n", which.c_str());
        return 2;
      }
      only = which[0] - '0';
    } else if (a == "-h" || a == "--help") {
      std::printf(
          "usage: exchange_bench [--rounds N] [--block N] [--only 0|1|2]\n"
          "  defaults: 21 rounds, blocks of 2000; --only runs the library (0), the five calls (1)\n"
          "  or the bare loop (2) alone, for perf\n");
      return 0;
    } else {
      std::fprintf(stderr, "exchange_bench: unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }

  // The line: a pseudo-terminal in raw mode, its slave reached as SER1.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "exchange_bench: no pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string slave_path = ptsname(master);
  // The hand-written loops' own descriptor, opened before the library takes
  // the line exclusively.
  int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) {
    std::fprintf(stderr, "exchange_bench: %s: %s\n", slave_path.c_str(), std::strerror(errno));
    return 1;
  }
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  std::error_code error;
  const std::filesystem::path dir = corvane::util::MakeTempDir("corvane-bench", error);
  if (dir.empty()) {
    std::fprintf(stderr, "exchange_bench: no device directory: %s\n", error.message().c_str());
    return 1;
  }
  std::filesystem::create_symlink(slave_path, dir / "SER1", error);
  setenv("CORVANE_DEVICES", dir.c_str(), 1);

  auto far_end = std::make_unique<FarEnd>();
  far_end->fd = master;
  corvane::protocol::KeystreamTable table(kSerial);
  std::memcpy(far_end->table, table.table(), 256);
  BuildRequest(far_end->table);
  std::thread server(Serve, far_end.get());

  int status = 0;
  const int32_t opened = CV_Init_Library(101, 0);
  if (opened != 0) {
    std::fprintf(stderr, "exchange_bench: the session did not open on %s: %d\n", slave_path.c_str(), opened);
    status = 1;
  }

  if (only >= 0 && status == 0) {
    Figures f;
    uint64_t calls = 0;
    if (!Measure(kLoops[only], fd, rounds * block, &f, &calls)) status = 1;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const double n = static_cast<double>(rounds) * block;
    if (status == 0)
      std::printf("%s: %.2f us wall, %.2f us CPU per exchange (this thread in all: %.2f us user, %.2f us system)\n",
                  kLoops[only].name, f.wall_ns / 1000, f.cpu_ns / 1000,
                  (usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec) / n,
                  (usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec) / n);
    CV_Exit_Library();
    far_end->stop = true;
    server.join();
    std::filesystem::remove_all(dir, error);
    return status;
  }

  std::vector<double> wall[kLoopCount];
  std::vector<double> cpu[kLoopCount];
  std::vector<double> ratio_wall[2];
  std::vector<double> ratio_cpu[2];
  uint64_t hand_calls[kLoopCount] = {};
  uint64_t hand_exchanges[kLoopCount] = {};
  for (int round = -1; round < rounds && status == 0; ++round) {
    Figures f[kLoopCount];
    // Round -1 warms up; each round starts with another loop.
    for (int turn = 0; turn < kLoopCount && status == 0; ++turn) {
      int which = (turn + std::max(round, 0)) % kLoopCount;
      uint64_t calls = 0;
      if (!Measure(kLoops[which], fd, block, &f[which], &calls)) {
        std::fprintf(stderr, "exchange_bench: %s: an exchange failed\n", kLoops[which].name);
        status = 1;
      }
      if (round >= 0) {
        hand_calls[which] += calls;
        hand_exchanges[which] += static_cast<uint64_t>(block);
      }
    }
    if (round < 0 || status != 0) continue;
    for (int k = 0; k < kLoopCount; ++k) {
      wall[k].push_back(f[k].wall_ns);
      cpu[k].push_back(f[k].cpu_ns);
    }
    for (int k = 0; k < 2; ++k) {
      ratio_wall[k].push_back(f[0].wall_ns / f[k + 1].wall_ns);
      ratio_cpu[k].push_back(f[0].cpu_ns / f[k + 1].cpu_ns);
    }
  }

  // The library's system calls, counted through the serial code's table.
  std::string breakdown;
  double library_calls = 0;
  if (status == 0) {
    corvane::wince::SystemCallLog log;
    uint64_t ignored = 0;
    if (!LibraryLoop(fd, block, &ignored)) status = 1;
    std::vector<std::string> calls = log.Calls();
    library_calls = static_cast<double>(calls.size()) / block;
    // Each kind of call once, in the order first made, with its mean count.
    std::vector<std::string> kinds;
    for (const std::string& c : calls) {
      if (std::find(kinds.begin(), kinds.end(), c) == kinds.end()) kinds.push_back(c);
    }
    for (const std::string& c : kinds) {
      char part[96];
      std::snprintf(part, sizeof part, "%s%s x%.2f", breakdown.empty() ? "" : ", ", c.c_str(),
                    static_cast<double>(std::count(calls.begin(), calls.end(), c)) / block);
      breakdown += part;
    }
  }
  const double perf_calls = status == 0 ? PerfSyscallsPerExchange(block) : -1;

  CV_Exit_Library();
  far_end->stop = true;
  server.join();
  close(fd);
  close(master);
  std::filesystem::remove_all(dir, error);
  if (status != 0) return status;

  std::printf("One exchange on a pseudo-terminal: %zu-byte request, %zu-byte answer (%zu data bytes), one far end\n",
              kRequestSize, kAnswerSize, kAnswerData);
  std::printf("%d rounds of interleaved blocks of %d exchanges per loop\n\n", rounds, block);
  std::printf("%-26s %14s %14s %18s\n", "loop (median per exchange)", "wall us", "CPU us", "system calls");
  for (int k = 0; k < kLoopCount; ++k) {
    Spread w = SpreadOf(wall[k]);
    Spread c = SpreadOf(cpu[k]);
    double calls = k == 0 ? library_calls : static_cast<double>(hand_calls[k]) / static_cast<double>(hand_exchanges[k]);
    std::printf("%-26s %14.2f %14.2f %18.2f\n", kLoops[k].name, w.median / 1000, c.median / 1000, calls);
  }
  std::printf("\nlibrary system calls per exchange, by call: %s\n", breakdown.c_str());
  if (perf_calls >= 0) {
    std::printf("library system calls per exchange, perf stat on the thread: %.2f\n", perf_calls);
  } else {
    std::printf("library system calls per exchange, perf stat: not available here\n");
  }
  std::printf("\n%-28s %24s %24s %8s\n", "ratio", "wall min / median / max", "CPU min / median / max", "goal");
  const char* ratio_names[2] = {"library / five calls", "library / bare loop"};
  const char* goals[2] = {"<= 1.05", "<= 1.10"};
  for (int k = 0; k < 2; ++k) {
    Spread w = SpreadOf(ratio_wall[k]);
    Spread c = SpreadOf(ratio_cpu[k]);
    std::printf("%-28s %8.3f /%6.3f /%6.3f %8.3f /%6.3f /%6.3f %8s\n", ratio_names[k], w.min, w.median, w.max, c.min,
                c.median, c.max, goals[k]);
  }
  return 0;
}
