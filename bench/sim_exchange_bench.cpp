// One exchange through the simulator against the raw round trip of a
// pseudo-terminal pair with a plain echo at the far end, both measured in
// this run. The simulator should cost at most 1.5 times the raw trip.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sim/line/server.h"
#include "testing/host_side.h"
#include "testing/sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::sim::Bytes;

bool ReadExactly(int fd, uint8_t* buf, size_t count) {
  size_t got = 0;
  while (got < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    ssize_t n = ::read(fd, buf + got, count - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

int OpenRaw(const char* path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Median microseconds of `rounds` calls.
template <typename F>
double Median(int rounds, F&& once) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(rounds));
  for (int k = 0; k < rounds; ++k) {
    auto t0 = Clock::now();
    if (!once()) {
      std::fprintf(stderr, "exchange failed in round %d\n", k);
      std::exit(1);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

double RawRoundTrip(int rounds) {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(m);
  ::unlockpt(m);
  int s = OpenRaw(::ptsname(m));
  std::atomic<bool> stop{false};
  // The far end: poll, read a frame, send ten bytes back, as a reader would.
  std::thread echo([&] {
    uint8_t buf[64];
    while (!stop) {
      pollfd p{m, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(m, buf, sizeof buf);
      if (n > 0) (void)!::write(m, buf, static_cast<size_t>(n));
    }
  });
  const uint8_t frame[10] = {0x40, 0xff, 0x11, 0xd3, 0x42, 0x36, 0xf2, 0x5f, 0x3d, 0xc3};
  double median = Median(rounds, [&] {
    uint8_t back[10];
    return ::write(s, frame, sizeof frame) == 10 && ReadExactly(s, back, sizeof back);
  });
  stop = true;
  echo.join();
  ::close(s);
  ::close(m);
  return median;
}

double SimulatorExchange(int rounds) {
  corvane::test::SimHarness sim(corvane::sim::DefaultScenario(), {"SER1"});
  int fd = OpenRaw((sim.dir() + "/SER1").c_str());
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  corvane::test::HostSide host(serial);
  const Bytes request = host.Request(0x40, 0, 15, 31, {});
  double median = Median(rounds, [&] {
    uint8_t answer[10];
    return ::write(fd, request.data(), request.size()) == 10 && ReadExactly(fd, answer, sizeof answer);
  });
  ::close(fd);
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
  RawRoundTrip(100);  // warm up
  const double raw = RawRoundTrip(rounds);
  const double sim = SimulatorExchange(rounds);
  std::printf("raw pseudo-terminal round trip: %8.1f us (median of %d)\n", raw, rounds);
  std::printf("exchange through corvane-sim:   %8.1f us (median of %d)\n", sim, rounds);
  std::printf("ratio: %.2f (goal: at most 1.50)\n", sim / raw);
  return 0;
}
