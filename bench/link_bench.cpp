// What the link's in-memory work costs: building and scrambling a frame, and
// the keystream tables, each beside copying the frame without scrambling.
// The exchange over a pseudo-terminal is measured by exchange_bench, beside
// the same system calls made by hand on the same line.
#include <benchmark/benchmark.h>

#include <cstring>

#include "protocol/link_cipher.h"

namespace {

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
  corvane::protocol::KeystreamTable table(serial);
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
    corvane::protocol::KeystreamTable reader(serial);
    corvane::protocol::KeystreamTable host(corvane::protocol::KeystreamTable::HostSeconds{0x676a1b2c});
    benchmark::DoNotOptimize(reader.table());
    benchmark::DoNotOptimize(host.table());
  }
}
BENCHMARK(BM_BuildKeystreams);

}  // namespace

BENCHMARK_MAIN();
