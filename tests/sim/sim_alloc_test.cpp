// The simulator allocates nothing per request once it has served a few: a
// counting operator new sees every allocation of the server's thread while a
// host runs the demo's scans (and the other card families) over a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "sim/line/frame_capture.h"
#include "sim/line/server.h"
#include "sim/scenario/scenario.h"
#include "testing/host_side.h"
#include "util/temp_dir.h"

// A sanitiser brings its own allocator, which an operator new of the test's
// cannot stand in for everywhere: there the count is not taken.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CORVANE_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef CORVANE_COUNTS_ALLOCATIONS
#define CORVANE_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Counted only on the thread that says so: the server's, never the test's.
thread_local bool t_counted = false;
std::atomic<uint64_t> g_allocations{0};

#if CORVANE_COUNTS_ALLOCATIONS

void* Allocate(std::size_t size) {
  if (t_counted) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#else
}  // namespace
#endif

namespace corvane::sim {
namespace {

using test::HostAnswer;
using test::HostSide;

const uint8_t kSerial[4] = {0x12, 0x34, 0x56, 0x78};

// Every card family of the simulator in one field: the demo's Calypso card
// and ISO 15693 tag, a MIFARE Classic card and a FeliCa card.
const char kScenario[] = R"({
  "reader": {"mifare_keys": {"0": "FF FF FF FF FF FF"}},
  "cards": [
    {"name": "transport", "technology": "iso14443b",
     "calypso": {"files": [{"sfi": 7, "records": ["01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D"]},
                           {"sfi": 9, "records": ["11", "22", "33", "44"]}]}},
    {"name": "tag", "technology": "iso15693", "block_count": 28},
    {"name": "purse", "technology": "iso14443a", "uid": "04 A2 3B 91", "mifare_classic": {"values": {"8": 1000}}},
    {"name": "felica", "technology": "felica", "idm": "01 2E 4C 8B 12 34 56 78",
     "services": [{"code": "090B", "block_count": 4}]}
  ]})";

// Without pacing, paced at the reader's own 115200 baud, and capturing every
// frame into a pcapng file.
struct AllocationCase {
  const char* label;
  uint32_t line_rate;
  bool capture;
};
void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.label; }

class AllocationTest : public ::testing::TestWithParam<AllocationCase> {
 protected:
  void SetUp() override {
    std::error_code error;
    dir_ = util::MakeTempDir("corvane-sim-alloc", error).string();
    ASSERT_FALSE(dir_.empty()) << error.message();
    ServerOptions options;
    options.devices_dir = dir_;
    options.devices = {"SER1"};
    options.line_rate = GetParam().line_rate;
    server_ = std::make_unique<Server>(ParseScenario(kScenario, "test"), options);
    if (GetParam().capture) {
      std::FILE* file = std::fopen(CapturePath().c_str(), "wb");
      ASSERT_NE(file, nullptr);
      capture_ = MakePcapngCapture(file, "allocation test");
      server_->SetCapture(capture_.get());
    }
    server_->Start();
    ASSERT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread([this] {
      t_counted = true;
      server_->Run(stop_[0]);
    });
    line_ = ::open((dir_ + "/SER1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line_, 0);
    termios t{};
    ::tcgetattr(line_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(line_, TCSANOW, &t);
  }
  void TearDown() override {
    if (line_ >= 0) ::close(line_);
    (void)!::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    server_.reset();
    capture_.reset();
    ::close(stop_[0]);
    ::close(stop_[1]);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Reads exactly `count` bytes, for at most 5 s.
  Bytes ReadLine(size_t count) {
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      pollfd p{line_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      uint8_t buf[600];
      const ssize_t n = ::read(line_, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  // One exchange: the request goes on the line, the whole answer comes back.
  test::HostAnswer Exchange(uint8_t control, uint8_t code, uint16_t parameter, const Bytes& data = {}) {
    ++exchanges_;
    lead_ = static_cast<uint8_t>(lead_ == 0xFF ? 0x03 : lead_ + 1);  // never 0x02, the clear lead
    const uint8_t lead = code == 1 ? 0x02 : lead_;
    const Bytes request = host_.Request(lead, control, code, parameter, data);
    EXPECT_EQ(::write(line_, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    Bytes answer = ReadLine(7);
    if (answer.size() < 7) {
      ADD_FAILURE() << "no answer to code " << int{code};
      return {};
    }
    // The data length, unscrambled with the table bytes after the request's.
    size_t n = static_cast<size_t>(answer[5]) << 8 | answer[6];
    if (lead != 0x02) {
      peek_.SetPosition(static_cast<uint8_t>(lead + request.size() - 1 + 5));
      n = static_cast<size_t>(peek_.TakeXor(answer[5])) << 8 | peek_.TakeXor(answer[6]);
    }
    const Bytes rest = ReadLine(n + 3);
    answer.insert(answer.end(), rest.begin(), rest.end());
    auto decoded = host_.Answer(answer);
    if (!decoded || !decoded->sound) {
      ADD_FAILURE() << "damaged answer to code " << int{code};
      return {};
    }
    return *decoded;
  }

  // One round of what hosts do over and over, each answer checked.
  void Round() {
    const Bytes type_b_list = {0x50, 0x50, 0x00, 0x02, 0x02, 0x03, 0x03, 0x00};
    EXPECT_EQ(Exchange(0, 1, 4).data, Bytes(kSerial, kSerial + 4));
    // The demo's scan: discovery, Calypso selection, records, field off.
    EXPECT_EQ(Exchange(0, 15, 31).status, 0x9000);
    EXPECT_EQ(Exchange(0, 75, 0, type_b_list).data.at(0), 2);  // the type B card
    EXPECT_EQ(Exchange(0, 128, 0x0400, {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'}).status, 0x9000);
    EXPECT_EQ(Exchange(0x0F, 132, 7, {29, 1}).data.size(), 29u);
    EXPECT_EQ(Exchange(0x0F, 132, 9, {1, 1, 2, 3, 4}).data, (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Exchange(1, 14, 0xBED0).data, (Bytes{0x11, 0x22, 0x33, 0x44}));             // a repeat request
    EXPECT_EQ(Exchange(0x00, 132, 0x0800, {0x1A, 0x2B, 0x3C, 0x4D, 9}).data.size(), 4u);  // through the module
    // The card's own commands through the type B transceive: selection,
    // a record, a challenge.
    EXPECT_EQ(Exchange(0, 23, 0, {0x00, 0xA4, 0x04, 0x00, 0x08, '1', 'T', 'I', 'C', '.', 'I', 'C', 'A', 0x00}).status,
              0x9000);
    EXPECT_EQ(Exchange(0, 23, 0, {0x00, 0xB2, 0x01, 0x3C, 0x00}).data.size(), 29u);
    EXPECT_EQ(Exchange(0, 23, 0, {0x00, 0x84, 0x00, 0x00, 0x08}).data.size(), 8u);
    // A security module: its start, a command.
    EXPECT_EQ(Exchange(0x01, 80, 0).status, 0x9000);
    EXPECT_EQ(Exchange(0x01, 82, 0, {0x80, 0x84, 0x00, 0x00, 0x08}).data.size(), 8u);
    EXPECT_EQ(Exchange(0, 15, 31).status, 0x9000);
    // Nothing of the listed kind in the field: "no card" after the polling.
    EXPECT_EQ(Exchange(0, 75, 0, {0x50, 0x50, 0x00, 0x07, 0x07, 0x00}).status, 0x6400);
    // The demo's ISO 15693 scan.
    EXPECT_EQ(Exchange(0, 15, 8).status, 0x9000);
    EXPECT_EQ(Exchange(0, 32, 0, {0x00}).data.size(), 10u);
    EXPECT_EQ(Exchange(0, 34, 4, {0x02, 0x20, 0x05}).data.size(), 5u);
    EXPECT_EQ(Exchange(0, 34, 4, {0x02, 0x23, 0x00, 0x1B}).data.size(), 1u + 28 * 4);
    EXPECT_EQ(Exchange(0, 34, 4, {0x02, 0x2B}).status, 0x0000);
    // MIFARE Classic: select, authenticate, read, a value operation.
    EXPECT_EQ(Exchange(0, 15, 31).status, 0x9000);
    EXPECT_EQ(Exchange(0, 98, 0, {0x04, 0xA2, 0x3B, 0x91, 0x04 ^ 0xA2 ^ 0x3B ^ 0x91}).status, 0x0000);
    EXPECT_EQ(Exchange(0, 99, 0x0008).status, 0x0000);
    EXPECT_EQ(Exchange(0, 100, 0x0208).data.size(), 48u);
    EXPECT_EQ(Exchange(0, 102, 0x0008, {1, 0, 0, 0}).status, 0x0000);
    // FeliCa: found by a discovery, then a plain read.
    EXPECT_EQ(Exchange(0, 15, 31).status, 0x9000);
    EXPECT_EQ(Exchange(0, 75, 0, {0x50, 0x50, 0x00, 0x06, 0x06, 0x00}).data.at(0), 6);
    const Bytes read = {0x06, 0x01, 0x2E, 0x4C, 0x8B, 0x12, 0x34, 0x56, 0x78,
                        0x01, 0x0B, 0x09, 0x02, 0x80, 0x00, 0x80, 0x01};
    EXPECT_EQ(Exchange(0, 30, 0, read).data.size(), 1u + 8 + 3 + 32);
  }

  std::string CapturePath() const { return dir_ + "/frames.pcapng"; }

  std::string dir_;
  std::unique_ptr<FrameCapture> capture_;
  std::unique_ptr<Server> server_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  int line_ = -1;
  test::HostSide host_{kSerial};
  protocol::KeystreamTable peek_{kSerial};
  uint8_t lead_ = 0x10;
  int exchanges_ = 0;
};

TEST_P(AllocationTest, NoAllocationPerRequestOnceServing) {
  if (!CORVANE_COUNTS_ALLOCATIONS) GTEST_SKIP() << "a sanitiser's allocator is in use; the plain build counts";
  // The first rounds may size buffers once.
  for (int k = 0; k < 3; ++k) Round();
  ASSERT_FALSE(HasFailure());
  const uint64_t before = g_allocations.load();
  const int exchanges_before = exchanges_;
  std::error_code ec;
  const auto captured_before = GetParam().capture ? std::filesystem::file_size(CapturePath(), ec) : 0;
  for (int k = 0; k < 5; ++k) Round();
  const uint64_t during = g_allocations.load() - before;
  EXPECT_EQ(during, 0u) << "allocations in " << exchanges_ - exchanges_before << " requests";
  // Two packets of at least the pseudo-header per exchange went out meanwhile.
  if (GetParam().capture) {
    EXPECT_GE(std::filesystem::file_size(CapturePath(), ec) - captured_before,
              2u * static_cast<uint64_t>(exchanges_ - exchanges_before) * protocol::capture::kPseudoHeaderSize);
  }
}

INSTANTIATE_TEST_SUITE_P(LineRates, AllocationTest,
                         ::testing::Values(AllocationCase{"Unpaced", 0, false},
                                           AllocationCase{"Paced115200", 115200, false},
                                           AllocationCase{"Capturing", 0, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvane::sim
