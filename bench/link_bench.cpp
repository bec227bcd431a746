// What one exchange costs. Over a pseudo-terminal the baseline is the raw
// round trip of ten bytes each way on the same line, with the same far end
// thread; in memory the baseline is copying the frame without scrambling.
#include <benchmark/benchmark.h>

#include <cstring>

#include "fake_wince.h"
#include "far_end.h"
#include "link_cipher.h"
#include "pty_reader.h"
#include "wce_corvane.h"

namespace {

using corvane::test::Action;
using corvane::test::Bytes;
using corvane::test::FarEnd;
using corvane::test::PtyReader;
using corvane::test::Request;

// Baseline: ten bytes out, ten bytes back, on a pseudo-terminal.
void BM_RawPtyRoundTrip(benchmark::State& state) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    uint8_t buffer[64];
    size_t got = 0;
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master, buffer + got, sizeof buffer - got);
      if (n <= 0) continue;
      got += static_cast<size_t>(n);
      if (got >= 10) {
        (void)!write(master, buffer, 10);
        got = 0;
      }
    }
  });
  uint8_t frame[10] = {0x40, 0, 0x0F, 0, 0x1F, 0, 0, 0, 0x10, 0x03};
  uint8_t answer[10];
  for (auto _ : state) {
    (void)!write(slave, frame, 10);
    size_t got = 0;
    while (got < 10) {
      pollfd p{slave, POLLIN, 0};
      poll(&p, 1, 1000);
      ssize_t n = read(slave, answer + got, 10 - got);
      if (n > 0) got += static_cast<size_t>(n);
    }
  }
  stop = true;
  echo.join();
  close(slave);
  close(master);
}
BENCHMARK(BM_RawPtyRoundTrip)->UseRealTime();

// One scrambled exchange, no data, on the same kind of line.
void BM_TransceivePty(benchmark::State& state) {
  PtyReader line;
  if (CV_Init_Library(101, 0) != 0) {
    state.SkipWithError("the session did not open");
    return;
  }
  uint16_t status = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CVTL_Transceive(0, 15, 31, 0, nullptr, 1, 0, nullptr, &status));
  }
  CV_Exit_Library();
}
BENCHMARK(BM_TransceivePty)->UseRealTime();

// Baseline: building a 522-byte frame by copying.
void BM_CopyFrame(benchmark::State& state) {
  uint8_t data[513] = {};
  uint8_t frame[522];
  for (auto _ : state) {
    std::memcpy(frame + 7, data, 512);
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 522);
}
BENCHMARK(BM_CopyFrame);

// Scrambling the same 522 bytes with the reader keystream.
void BM_ScrambleFrame(benchmark::State& state) {
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  corvane::link::KeystreamTable table(serial);
  uint8_t frame[522] = {};
  for (auto _ : state) {
    table.SetPosition(0x40);
    for (int k = 1; k < 522; ++k) frame[k] = table.TakeXor(frame[k]);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 522);
}
BENCHMARK(BM_ScrambleFrame);

// Building both keystream tables, as each session opening does.
void BM_BuildKeystreams(benchmark::State& state) {
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  for (auto _ : state) {
    corvane::link::KeystreamTable reader(serial);
    corvane::link::KeystreamTable host(corvane::link::KeystreamTable::HostSeconds{0x676a1b2c});
    benchmark::DoNotOptimize(reader.table());
    benchmark::DoNotOptimize(host.table());
  }
}
BENCHMARK(BM_BuildKeystreams);

}  // namespace

BENCHMARK_MAIN();
