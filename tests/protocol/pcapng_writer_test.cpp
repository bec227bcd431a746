// The capture's time stamps: real time from the wall clock read once, moved
// on by the monotonic clock, so that the dates are those of the day and the
// order and spacing of the packets those of the monotonic clock.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/pcapng_writer.h"

namespace corvane::protocol::capture {
namespace {

constexpr uint32_t kEnhancedPacketBlock = 6;

uint32_t U32At(const std::vector<uint8_t>& file, size_t at) {
  return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
         static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

// The time stamps of the packet blocks of a little-endian capture, in
// nanoseconds (the writer's interfaces count nanoseconds).
std::vector<uint64_t> PacketTimes(const std::vector<uint8_t>& file) {
  std::vector<uint64_t> times;
  size_t at = 0;
  while (at + 12 <= file.size()) {
    const uint32_t type = U32At(file, at);
    const uint32_t length = U32At(file, at + 4);
    if (length < 12 || at + length > file.size()) {
      ADD_FAILURE() << "a block of length " << length << " at offset " << at << " in " << file.size() << " bytes";
      break;
    }
    if (type == kEnhancedPacketBlock) {
      times.push_back(static_cast<uint64_t>(U32At(file, at + 12)) << 32 | U32At(file, at + 16));
    }
    at += length;
  }
  return times;
}

// Packets written at the monotonic moments given, read back.
std::vector<uint64_t> Write(const std::vector<uint64_t>& moments, const CaptureClock* clock) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return {};
  }
  {
    PcapngWriter writer = clock != nullptr ? PcapngWriter(stream, false, "clock test", *clock)
                                           : PcapngWriter(stream, false, "clock test");
    const uint8_t frame[] = {0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00};
    for (const uint64_t moment : moments) writer.Packet("SER1", moment, PacketInfo{}, frame, sizeof frame);
  }
  std::vector<uint8_t> file;
  std::rewind(stream);
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) file.push_back(static_cast<uint8_t>(c));
  std::fclose(stream);
  return PacketTimes(file);
}

struct StampCase {
  const char* name;
  CaptureClock clock;
  std::vector<uint64_t> moments;  // monotonic
  std::vector<uint64_t> stamps;   // what the packets carry
};
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class CaptureStamps : public ::testing::TestWithParam<StampCase> {};

// 2023-11-14 22:13:20 UTC and a monotonic clock of a machine up for a while.
constexpr uint64_t kWall = 1'700'000'000'000'000'000u;
constexpr uint64_t kUp = 86'400'000'000'000u;

TEST_P(CaptureStamps, AreTheWallTimeMovedOnByTheMonotonicClock) {
  const StampCase& c = GetParam();
  EXPECT_EQ(Write(c.moments, &c.clock), c.stamps);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CaptureStamps,
    ::testing::Values(StampCase{"AtTheReading", {kWall, kUp}, {kUp}, {kWall}},
                      // One nanosecond apart stays one apart; a second and a half later
                      // is a second and a half later.
                      StampCase{"SpacingExact",
                                {kWall, kUp},
                                {kUp + 7, kUp + 8, kUp + 1'500'000'008},
                                {kWall + 7, kWall + 8, kWall + 1'500'000'008}},
                      // A frame that passed just before the writer read its clocks.
                      StampCase{"BeforeTheReading", {kWall, kUp}, {kUp - 250, kUp}, {kWall - 250, kWall}},
                      // Monotonic clocks of machines just booted start near zero.
                      StampCase{"FreshMachine", {kWall, 3}, {3, 1'003}, {kWall, kWall + 1'000}}),
    [](const auto& info) { return std::string(info.param.name); });

uint64_t WallNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// A writer on its own clock stamps today's date: a frame that passed
// while the test ran lies between the wall clock read before and after.
TEST(CaptureClock, AWriterOfItsOwnStampsRealTime) {
  const uint64_t before = WallNow();
  const uint64_t passed = MonotonicNanoseconds();
  const std::vector<uint64_t> stamps = Write({passed, passed + 1'000}, nullptr);
  const uint64_t after = WallNow();
  ASSERT_EQ(stamps.size(), 2u);
  // The clocks are read at moments apart, which a busy machine can stretch.
  constexpr uint64_t kSlack = 100'000'000;
  EXPECT_GE(stamps[0] + kSlack, before);
  EXPECT_LE(stamps[0], after + kSlack);
  EXPECT_EQ(stamps[1] - stamps[0], 1'000u);
}

TEST(CaptureClock, IsReadWithBothClocksAtOneMoment) {
  const uint64_t before_wall = WallNow();
  const uint64_t before = MonotonicNanoseconds();
  const CaptureClock clock = CaptureClockNow();
  const uint64_t after = MonotonicNanoseconds();
  const uint64_t after_wall = WallNow();
  EXPECT_GE(clock.monotonic_ns, before);
  EXPECT_LE(clock.monotonic_ns, after);
  EXPECT_GE(clock.wall_ns, before_wall);
  EXPECT_LE(clock.wall_ns, after_wall);
}

}  // namespace
}  // namespace corvane::protocol::capture
