// One scan of the default card by corvane against corvane-sim, captured at
// both ends of the line: the library's capture and the simulator's hold the
// same frames in the clear, packet for packet, each side marked as its own,
// stamped with the time of day at which they passed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/program_run.h"
#include "testing/sim_process.h"
#include "tests/scan/e2e/scenarios.h"
#include "tests/tools/wireshark/tshark.h"
#include "util/temp_dir.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Seconds since the Unix epoch, as tshark's frame.time_epoch gives them.
double EpochSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(BothSides, AScanCapturedAtTheHostAndAtTheReaderAgreesPacketForPacket) {
  if (!Tshark::Available()) GTEST_SKIP() << Tshark::Missing();
  const double started = EpochSeconds();
  util::TempDir folder("corvane-both-sides");
  ASSERT_TRUE(folder.ok());
  corvane::test::SimOptions options;
  options.trace = true;
  options.trace_name = "reader.pcapng";
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();

  const fs::path host = folder.path() / "host.pcapng";
  test::ProgramOptions run_options;
  run_options.env = {{"CORVANE_DEVICES", sim.devices().string()}, {"CORVANE_TRACE", std::nullopt}};
  const test::ProgramRun run =
      test::RunProgram(CORVANE_CLI_PATH, {"--trace", host.string(), "scan", "--raw"}, run_options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind(" ISO/IEC 14443 Type B\n", 0), 0u) << run.out;

  const std::vector<std::string> frames = {"corvane.dir", "corvane.pass", "corvane.served", "corvane.frame"};
  const Tshark::Rows at_host = Tshark::Fields(host.string(), frames);
  const Tshark::Rows at_reader = Tshark::Fields(sim.trace_file().string(), frames);
  // The opening, the discovery, the Calypso select and the file reads.
  ASSERT_GT(at_host.size(), 20u);
  EXPECT_EQ(at_host, at_reader);
  EXPECT_EQ(at_host.front(), (Tshark::Row{"0", "0", "0x01",
                                          "0200010004000000"
                                          "0503"}));

  // Each capture says where it was made; nothing was damaged or hidden.
  const std::vector<std::string> sides = {"corvane.flags.reader_side", "corvane.flags.damaged"};
  for (const Tshark::Row& row : Tshark::Fields(host.string(), sides)) EXPECT_EQ(row, (Tshark::Row{"0", "0"}));
  for (const Tshark::Row& row : Tshark::Fields(sim.trace_file().string(), sides))
    EXPECT_EQ(row, (Tshark::Row{"1", "0"}));

  // Both carry real dates, the time of the run, in the order the frames
  // passed; an answer never comes before its request at either end.
  const double ended = EpochSeconds();
  for (const fs::path& capture : {host, sim.trace_file()}) {
    SCOPED_TRACE(capture.filename().string());
    const Tshark::Rows times = Tshark::Fields(capture.string(), {"frame.time_epoch"});
    ASSERT_EQ(times.size(), at_host.size());
    double previous = 0;
    for (const Tshark::Row& row : times) {
      const double time = std::stod(row.at(0));
      EXPECT_GE(time, started - 1) << row.at(0);
      EXPECT_LE(time, ended + 1) << row.at(0);
      EXPECT_GE(time, previous) << row.at(0);
      previous = time;
    }
  }
}

}  // namespace
}  // namespace corvane::test
