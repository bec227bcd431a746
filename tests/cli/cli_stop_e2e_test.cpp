// Ctrl-C and SIGTERM while a corvane subcommand holds the reader: the
// exchange under way ends, the field goes off where the command may have
// switched it on, the library closes, one line on standard error says so and
// the exit status is 128 + the signal. The simulator's trace tells when the
// command is in its long part and what went on the line after the signal.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/firmware_text.h"
#include "testing/program_run.h"
#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"

namespace {

using corvane::test::ChildProgram;
using corvane::test::ReadUntil;

constexpr const char* kFieldOff = "host> CV_Set_RFDriver ctl=00 param=001f";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The last request the simulator took, or "".
std::string LastRequest(const std::string& trace) {
  const size_t at = trace.rfind("host> ");
  return at == std::string::npos ? "" : trace.substr(at, trace.find('\n', at) - at);
}

// Waits until the trace holds count requests starting with want.
bool WaitForTrace(const std::filesystem::path& trace, const std::string& want, size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Count(ReadFile(trace), want) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct StopCase {
  const char* name;
  const char* scenario;  // the simulator's scenario text
  const char* args;      // "FIRMWARE" stands for a 64 KiB firmware file
  const char* busy;      // a request that shows the command in its long part
  int signal;
  const char* line;     // standard error, whole (with field_off: but its end); "" when load_line tells it
  bool field_off;       // the last request switched the field off
  const char* at_most;  // this request came at most twice: the command stopped early
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kEmptyField = R"({"cards": []})";
constexpr const char* kClosedAfterField = "; the field is off and the reader on SER1 is closed\n";

const StopCase kCases[] = {
    {"ScanOfAnEmptyField", kEmptyField, "scan --time 60", "host> CV_SCARD_Discover", SIGINT,
     "corvane: interrupted by SIGINT (Ctrl-C)", true, nullptr},
    // With --json the line is an error object, whole.
    {"ScanEndedBySigterm", kEmptyField, "scan --json --time 60", "host> CV_SCARD_Discover", SIGTERM,
     R"({"error":{"message":"interrupted by SIGTERM; the field is off and the reader on SER1 is closed",)"
     R"("exit_status":143,"signal":"SIGTERM"}})"
     "\n",
     true, nullptr},
    // The library's card opening runs to its budget; then the field goes off.
    {"CalypsoOpening", kEmptyField, "calypso --time 1", "host> CV_SCARD_Discover", SIGINT,
     "corvane: interrupted by SIGINT (Ctrl-C)", true, nullptr},
    {"FelicaWaitingForACard", kEmptyField, "felica info --time 60", "host> CV_SCARD_Discover", SIGINT,
     "corvane: interrupted by SIGINT (Ctrl-C)", true, nullptr},
    // Each sector's authentication answers 100 ms late: 40 sectors take
    // seconds, and the dump stops at the next sector.
    {"MifareDumpOfA4KCard",
     R"({"reader": {"mifare_keys": {"0": "FF FF FF FF FF FF"}},
         "cards": [{"technology": "iso14443a", "mifare_classic": {"size": "4k"}}],
         "faults": [{"kind": "late", "code": 99, "count": 0, "delay_ms": 100}]})",
     "mifare dump", "host> CV_MFCRYPTO_Authenticate", SIGINT, "corvane: interrupted by SIGINT (Ctrl-C)", true,
     "host> CV_MFCRYPTO_Authenticate"},
    // Every FeliCa frame answers 100 ms late: a service of 1024 blocks takes
    // seconds, and the dump stops at the next request.
    {"FelicaDumpOfALongService",
     R"({"cards": [{"technology": "felica", "services": [{"code": "1009", "block_count": 1024}]}],
         "faults": [{"kind": "late", "code": 30, "count": 0, "delay_ms": 100}]})",
     "felica dump", "host> CV_ISO14443C_Transceive", SIGINT, "corvane: interrupted by SIGINT (Ctrl-C)", true,
     "host> CV_ISO14443C_Transceive"},
    // The one exchange answers late: it is not cut, and the field is the
    // user's business.
    {"RawExchangeUnderWay", "{\"faults\": [{\"kind\": \"late\", \"request\": 2, \"delay_ms\": 200}]}",
     "raw 1 --param 0", "host> CV_Get_SysInfo ctl=00 param=0000", SIGTERM,
     "corvane: interrupted by SIGTERM; the reader on SER1 is closed\n", false, nullptr},
    // Every block answers 50 ms late; the load ends at the next block.
    {"FirmwareLoad",
     R"({"reader": {"model": "pd-82x"}, "faults": [{"kind": "late", "code": 0, "count": 0, "delay_ms": 50}]})",
     "fw load FIRMWARE --yes", "host> firmware block", SIGINT, "", false, "host> firmware block"},
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, EndsAfterTheExchangeWithTheFieldOffAndThePortFree) {
  const StopCase& c = GetParam();
  corvane::util::TempDir folder("corvane-cli-stop");
  ASSERT_TRUE(folder.ok());
  corvane::test::SimOptions options;
  options.scenario_json = c.scenario;
  options.trace = true;
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();

  std::vector<std::string> args = corvane::test::SplitArguments(c.args);
  for (std::string& arg : args) {
    if (arg != "FIRMWARE") continue;
    arg = (folder.path() / "fw.hex").string();
    corvane::test::WriteText(arg, corvane::test::IntelHexOf(corvane::test::Pattern(64 * 1024)));
  }
  ChildProgram child(CORVANE_CLI_PATH, args, {{"CORVANE_DEVICES", sim.devices().string()}});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(WaitForTrace(sim.trace_file(), c.busy)) << ReadFile(sim.trace_file());
  ::kill(child.pid, c.signal);

  const std::string out = ReadUntil(child.out, "\x04", 30000);
  const std::string err = ReadUntil(child.err, "\x04", 30000);
  EXPECT_EQ(child.Wait(), 128 + c.signal);
  const std::string trace = ReadFile(sim.trace_file());
  if (std::string(c.args).starts_with("fw load")) {
    EXPECT_NE(err.find("corvane: loading " + args[2] +
                       " into the reader on SER1 was interrupted by SIGINT (Ctrl-C) "
                       "after "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" of 118 blocks: the reader needs a new load; its port is closed\n"), std::string::npos) << err;
    EXPECT_EQ(Count(trace, "host> firmware block ctl=01"), 0u) << "no final command after the stop";
  } else {
    EXPECT_EQ(out, "");
    const bool json = c.line[0] == '{';
    EXPECT_EQ(err, std::string(c.line) + (c.field_off && !json ? kClosedAfterField : ""));
  }
  if (c.field_off) {
    EXPECT_TRUE(LastRequest(trace).starts_with(kFieldOff)) << trace;
  }
  if (c.at_most != nullptr) {
    EXPECT_LE(Count(trace, c.at_most), 2u) << trace;
  }

  // The port was given back: the next program opens it at once.
  const corvane::test::ProgramRun next = corvane::test::RunCorvane("raw 1 --param 4", sim.devices());
  EXPECT_EQ(next.status, 0) << next.err;
}

INSTANTIATE_TEST_SUITE_P(Subcommands, StopSignal, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop at the question before a load sends nothing and closes the reader.
TEST(StopSignalAtTheQuestion, FirmwareLoadSendsNoBlock) {
  corvane::util::TempDir folder("corvane-cli-stop");
  ASSERT_TRUE(folder.ok());
  corvane::test::SimOptions options;
  options.scenario_json = R"({"reader": {"model": "pd-82x"}})";
  options.trace = true;
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const std::string firmware = (folder.path() / "fw.hex").string();
  corvane::test::WriteText(firmware, corvane::test::IntelHexOf(corvane::test::Pattern(64 * 1024)));

  ChildProgram child(CORVANE_CLI_PATH, {"fw", "load", firmware}, {{"CORVANE_DEVICES", sim.devices().string()}});
  ASSERT_TRUE(child.started());
  // Standard input stays open: the question waits for an answer.
  ASSERT_NE(ReadUntil(child.err, "[y/N] ").find("[y/N] "), std::string::npos);
  ::kill(child.pid, SIGINT);
  const std::string err = ReadUntil(child.err, "\x04", 30000);
  EXPECT_EQ(child.Wait(), 130);
  EXPECT_EQ(err, "\ncorvane: interrupted by SIGINT (Ctrl-C); the reader on SER1 is closed\n");
  EXPECT_EQ(Count(ReadFile(sim.trace_file()), "host> firmware block"), 0u);
  EXPECT_EQ(corvane::test::RunCorvane("raw 1 --param 4", sim.devices()).status, 0);
}

}  // namespace
