// corvane info and corvane fw against corvane-sim: what a user sees on
// standard output and standard error, the exit status, and what the reader
// reports after a load.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/firmware_text.h"
#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"

namespace {

using corvane::test::Bytes;
using corvane::test::IntelHexOf;
using corvane::test::Pattern;
using corvane::test::WriteText;

using corvane::test::ChildProgram;
using corvane::test::ProgramRun;
using corvane::test::ReadUntil;

// Drives the corvane program from the outside, mostly its firmware commands, and checks what it
// prints, its exit status and what the reader says afterwards. A test usually writes a scenario,
// starts a simulator on it through Sim, builds a firmware file and calls Corvane, which waits for
// the program to end. The simulator keeps its state between runs, so a later "info" on the same
// one shows whether a load took effect. Tests that pass no simulator prove that a command needs no
// reader or fails without one.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// At most count bytes of fd, fewer when it ends first.
std::string ReadUpTo(int fd, size_t count) {
  std::string text;
  char buffer[512];
  while (text.size() < count) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - text.size()));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

class FwEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A simulator with this scenario text.
  std::unique_ptr<corvane::test::SimProcess> Sim(const std::string& scenario) {
    WriteText(Path("scenario.json"), scenario);
    return std::make_unique<corvane::test::SimProcess>(Path("scenario.json"));
  }

  ProgramRun Corvane(const std::string& args, const corvane::test::SimProcess* sim, const std::string& input = "") {
    corvane::test::ProgramOptions options;
    options.input = input;
    return corvane::test::RunCorvane(args, sim != nullptr ? sim->devices() : dir_ / "none", options);
  }

  // A 64 KiB image in a ".a04" file with version 3.1.9 of 24/12/2024.
  std::string Firmware64K() {
    std::string header = "V 03.01.09  24/12/2024 corvane test firmware";
    // The header is padded to 120 characters and the first record follows it with no newline
    // between. After a load, "info" shows its version 03.01.09 without the leading zeros, as
    // 3.1.9.
    header.resize(120, ' ');
    WriteText(Path("fw.a04"), header + IntelHexOf(Pattern(64 * 1024)));
    return Path("fw.a04");
  }

  corvane::util::TempDir folder_{"corvane-cli-fw-e2e"};
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(FwEndToEnd, InfoPrintsProductAndFirmwareTexts) {
  auto sim = Sim("{}");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const ProgramRun run = Corvane("info", sim.get());
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole output is compared, so a line added to or moved in the report fails here.
  EXPECT_EQ(run.out,
            "Product name: KV-613 reader\nProduct ID: 4B\nSN: 123-45678\nHardware: 21\nBaudrate: 05\n"
            "Version: 2.4.17\nCode size: 61440\nCode crc16: 5A3C\nDate: 15/03/2011\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(FwEndToEnd, InfoOfAnOlderReader) {
  auto sim = Sim(R"({"reader": {"model": "kv-610", "serial": "98 76 54 32",
                     "firmware_text": {"code_size": 4660, "crc16": "BEEF", "version": "V2.04.17-rc1",
                                       "date": "15/03/2011"}}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const ProgramRun run = Corvane("info", sim.get());
  EXPECT_EQ(run.status, 0) << run.err;
  // This model's report has no product ID, hardware or baudrate line. The serial digits 98 76 54
  // 32 are regrouped as 987-65432, and the version text is printed as the scenario gives it.
  EXPECT_EQ(run.out,
            "Product name: KV-610/1 reader\nSN: 987-65432\n"
            "Version: V2.04.17-rc1\nCode size: 4660\nCode crc16: BEEF\nDate: 15/03/2011\n");
}

TEST_F(FwEndToEnd, InfoWithoutAReaderFails) {
  const ProgramRun run = Corvane("info --port SER3", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("corvane: cannot open the reader on SER3: opening the port failed (-100)"), std::string::npos)
      << run.err;
}

TEST_F(FwEndToEnd, LoadOf64KiBThenTheReaderReportsTheNewFirmware) {
  auto sim = Sim(R"({"reader": {"model": "pd-82x"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const std::string firmware = Firmware64K();
  ProgramRun run = Corvane("fw load '" + firmware + "' --yes", sim.get());
  ASSERT_EQ(run.status, 0) << run.err;
  // Hardware 0x20: from 0x1400, 60416 bytes in 118 blocks, the CRC over all.
  EXPECT_NE(run.out.find("Product name: PD-82x reader\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": image of 65536 bytes; from 0x001400: 60416 bytes in 118 blocks, CRC 0x"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("firmware loaded: 118 blocks, 60416 bytes; the reader answered 0x"), std::string::npos)
      << run.out;
  // Not a terminal: plain progress lines on standard error, the last one complete.
  EXPECT_NE(run.err.find("sent 118 of 118 blocks, 0 bytes left\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.find("sent "), std::string::npos) << "progress stays off standard output";

  run = Corvane("info", sim.get());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Version: 3.1.9\nCode size: 60416\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Date: 24/12/2024\n"), std::string::npos) << run.out;
}

// A reader whose line runs at another rate: corvane --baud sets the host's
// rate once the port is open, and the load's deadlines follow it. Without
// it the host waits as at 115200, and a block that takes 544 ms on a 9600
// baud line is given up on first.
TEST_F(FwEndToEnd, LoadAtTheReadersLineRate) {
  WriteText(Path("small.hex"), IntelHexOf(Pattern(0x1400 + 1100)));
  for (const uint32_t baud : {9600u, 115200u}) {
    corvane::test::SimOptions options;
    options.scenario_json = R"({"reader": {"model": "pd-82x"}})";
    options.extra_arguments = {"--line-rate", std::to_string(baud)};
    corvane::test::SimProcess sim(options);
    ASSERT_TRUE(sim.ok()) << sim.log();
    const ProgramRun run =
        Corvane("--baud " + std::to_string(baud) + " fw load '" + Path("small.hex") + "' --yes", &sim);
    EXPECT_EQ(run.status, 0) << baud << ": " << run.err;
    EXPECT_NE(run.out.find("firmware loaded: 3 blocks, 1100 bytes; the reader answered 0x"), std::string::npos)
        << baud << ": " << run.out;
    const ProgramRun info = Corvane("--baud " + std::to_string(baud) + " info", &sim);
    EXPECT_NE(info.out.find("Code size: 1100\n"), std::string::npos) << baud << ": " << info.out << info.err;
    if (baud == 9600) {
      // Last: the reader still takes the block the host gave up on, and
      // answers it after the host has gone.
      const ProgramRun unset = Corvane("fw load '" + Path("small.hex") + "' --yes", &sim);
      EXPECT_EQ(unset.status, 2) << unset.err;
      EXPECT_NE(unset.err.find("failed after 0 of 3 blocks: no answer"), std::string::npos) << unset.err;
    }
  }
}

// --baud takes what the library takes: a rate the line refuses ends the
// command with the port named and the library's reason; a word is a usage
// error.
TEST_F(FwEndToEnd, BaudTheLineRefusesIsNamed) {
  auto sim = Sim("{}");
  ASSERT_TRUE(sim->ok()) << sim->log();
  ProgramRun run = Corvane("--baud 12345 info", sim.get());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("corvane: cannot set the host's line to the reader on SER1 to 12345 baud: changing the host "
                         "baud rate failed (-108); the serial line does not take that rate"),
            std::string::npos)
      << run.err;
  run = Corvane("--baud fast info", sim.get());
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("--baud: \"fast\" is not a number of baud"), std::string::npos) << run.err;
  run = Corvane("--baud 19200 scan --time 0.2", sim.get());
  EXPECT_EQ(run.status, 1) << run.err;
}

// A load killed halfway (kill -9: nothing of corvane can react) leaves the
// reader without valid firmware, as a real one is after its first block:
// it says so to every identity question, in every session after, until a
// complete load.
TEST_F(FwEndToEnd, LoadKilledHalfwayLeavesTheReaderNeedingANewLoad) {
  auto sim = Sim(R"({"reader": {"model": "pd-82x"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const std::string firmware = Firmware64K();
  {
    // Standard error takes the first two progress lines and no more: the
    // load then waits in write(2) after its 24th block, and the kill lands
    // there however fast the line runs. A load whose standard error is read
    // as it goes may be through all 118 blocks before the kill.
    const std::string progress = "sent 1 of 118 blocks, 59904 bytes left\nsent 12 of 118 blocks, 54272 bytes left\n";
    ChildProgram load(CORVANE_CLI_PATH, {"fw", "load", firmware, "--yes"},
                      {{"CORVANE_DEVICES", sim->devices().string()}}, progress.size());
    ASSERT_TRUE(load.started());
    const bool held = corvane::test::WaitForUnread(load.err, load.err_filler + progress.size());
    ASSERT_EQ(::kill(load.pid, SIGKILL), 0);
    // What the pipe held when the kill came (a load still dying as the
    // pipe frees could write more after it).
    std::string written = ReadUpTo(load.err, load.err_filler + progress.size());
    written.erase(0, std::min(written.size(), load.err_filler));
    ASSERT_TRUE(held) << "the load's standard error: " << written;
    EXPECT_EQ(written, progress);
    EXPECT_EQ(load.Wait(), 128 + SIGKILL);
  }
  for (int session = 0; session < 2; ++session) {
    const ProgramRun info = Corvane("info", sim.get());
    EXPECT_EQ(info.status, 2) << info.err;
    EXPECT_NE(info.out.find("Product name: PD-82x reader\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Firmware: invalid, the reader needs a new load\n"), std::string::npos) << info.out;
    EXPECT_NE(info.err.find("corvane: the firmware of the reader on SER1 is invalid (a load began and did not "
                            "complete): the reader needs a new load"),
              std::string::npos)
        << info.err;
  }
  const ProgramRun load = Corvane("fw load '" + firmware + "' --yes", sim.get());
  EXPECT_EQ(load.status, 0) << load.err;
  EXPECT_NE(load.out.find("Firmware: invalid, the reader needs a new load\n"), std::string::npos)
      << "the identity shown before the load: " << load.out;
  const ProgramRun info = Corvane("info", sim.get());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Version: 3.1.9\nCode size: 60416\n"), std::string::npos) << info.out;
}

TEST_F(FwEndToEnd, LoadAsksFirstAndANoSendsNothing) {
  auto sim = Sim(R"({"reader": {"model": "zb-7jk"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const std::string firmware = Firmware64K();
  // The "n" is waiting on standard input before the question is asked; refusing ends with status
  // 2, like a failed load.
  ProgramRun run = Corvane("fw load '" + firmware + "'", sim.get(), "n\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Load this firmware into the reader on SER1? [y/N] "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("corvane: firmware not loaded: not confirmed"), std::string::npos) << run.err;
  // Asks the same simulator again: the version is still not the file's, so the refused load
  // changed nothing.
  EXPECT_EQ(Corvane("info", sim.get()).out.find("Version: 3.1.9"), std::string::npos);
  // No answer at all (end of input) is no either; "y" loads.
  EXPECT_EQ(Corvane("fw load '" + firmware + "'", sim.get(), "").status, 2);
  run = Corvane("fw load '" + firmware + "'", sim.get(), "y\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // zb-7jk: from 0x1000, short record.
  EXPECT_NE(run.out.find("from 0x001000: 61440 bytes in 120 blocks"), std::string::npos) << run.out;
  // 65536 - 4096 = 61440 bytes make 120 full blocks, so the short record announced here does not
  // come from a part-filled last block.
  EXPECT_NE(run.out.find("short final record"), std::string::npos) << run.out;
  EXPECT_NE(Corvane("info", sim.get()).out.find("Version: 3.1.9"), std::string::npos);
}

TEST_F(FwEndToEnd, FileRewrittenWhileAskedIsNotWhatTheReaderGets) {
  auto sim = Sim(R"({"reader": {"model": "pd-82x"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const std::string firmware = Firmware64K();
  // Corvane returns only once the program has ended, but this test must act between the question
  // and the answer, so it runs the program as a child with open pipes.
  ChildProgram load(CORVANE_CLI_PATH, {"fw", "load", firmware}, {{"CORVANE_DEVICES", sim->devices().string()}});
  ASSERT_TRUE(load.started());
  // Waiting for the prompt fixes the order: the program has accepted the file and stopped at its
  // question before the file is changed.
  ASSERT_NE(ReadUntil(load.err, "[y/N] ").find("[y/N] "), std::string::npos);
  // While the question waits, the file becomes another version with a
  // record whose checksum is wrong, the kind of file the check refuses.
  std::string header = "V 09.09.09  01/01/2025 rewritten";
  header.resize(120, ' ');
  std::string text = IntelHexOf(Pattern(64 * 1024, 7));
  // A record starts with a colon, two count digits, four address digits and two type digits, so
  // data begins 9 characters after the colon. The reference lets the next line edit text in place.
  char& digit = text[text.find(':') + 9];  // the first data digit of the first record
  // The digit changes whatever it was, while the record's checksum stays as written, so the two no
  // longer agree.
  digit = digit == '0' ? '1' : '0';
  WriteText(firmware, header + text);
  ASSERT_EQ(::write(load.in, "y\n", 2), 2);
  // The answer is written first; closing the pipe then tells the program that no more input comes.
  load.CloseInput();
  EXPECT_EQ(load.Wait(), 0);
  const ProgramRun info = Corvane("info", sim.get());
  // The reader reports the version of the file as it was when checked, not the 9.9.9 that now
  // stands on disk.
  EXPECT_NE(info.out.find("Version: 3.1.9\n"), std::string::npos) << info.out;
  EXPECT_EQ(std::filesystem::exists(firmware), true);
}

TEST_F(FwEndToEnd, RefusedBlockEndsWithTheReadersWord) {
  // The scenario makes the simulated loader refuse at block 5, so the error must count 5 blocks of
  // 118 and carry the reader's status word.
  auto sim = Sim(R"({"reader": {"model": "ln-pd-81x-b", "loader": {"refuse_block": 5}}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  const ProgramRun run = Corvane("fw load '" + Firmware64K() + "' --yes", sim.get());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("failed after 5 of 118 blocks: the reader refused the firmware load (status word 0x00F1) "
                         "(-205)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("firmware loaded"), std::string::npos);
}

TEST_F(FwEndToEnd, ReaderOfUnknownKindIsRefusedBeforeAsking) {
  auto sim = Sim("{}");
  ASSERT_TRUE(sim->ok()) << sim->log();
  // The "y" is ready on standard input, so the missing prompt checked below shows that the refusal
  // comes before the question and not from a lack of an answer.
  const ProgramRun run = Corvane("fw load '" + Firmware64K() + "'", sim.get(), "y\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("corvane: the reader on SER1 (product 0x4B, hardware 0x21) is not of a kind the firmware "
                         "loader knows; nothing was sent"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("[y/N]"), std::string::npos);
}

TEST_F(FwEndToEnd, ImageTooShortForTheReaderIsRefusedBeforeAsking) {
  auto sim = Sim(R"({"reader": {"model": "hw-15"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  // The image is 4096 + 7000 bytes. The loader starts at 0x1000 for this reader, so 7000 bytes
  // remain, 680 fewer than the 7680 that its CRC length leaves out.
  WriteText(Path("small.hex"), IntelHexOf(Pattern(0x1000 + 7000)));
  const ProgramRun run = Corvane("fw load '" + Path("small.hex") + "'", sim.get(), "y\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("does not fit this reader: the image part from 0x001000 holds 7000 bytes, fewer than the "
                         "7680 its CRC length leaves out; nothing was sent"),
            std::string::npos)
      << run.err;
}

// A part of 0 bytes would leave the reader with a code size of 0: nothing
// is sent, and nothing is asked.
TEST_F(FwEndToEnd, EmptyPartIsRefusedBeforeAsking) {
  auto sim = Sim(R"({"reader": {"model": "pd-82x"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  WriteText(Path("empty.hex"), IntelHexOf(Pattern(0x1400)));
  const ProgramRun run = Corvane("fw load '" + Path("empty.hex") + "'", sim.get(), "y\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(Path("empty.hex") + " does not fit this reader: the image ends at the start offset "
                                             "0x001400: its part is empty, there is nothing to load; nothing was sent"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("[y/N]"), std::string::npos);
  EXPECT_EQ(run.out.find("firmware loaded"), std::string::npos) << run.out;
  EXPECT_NE(Corvane("info", sim.get()).out.find("Code size: 61440\n"), std::string::npos);
}

// The CRC length travels in 16 bits: fw load says how much of a larger
// part this reader will check before it asks.
TEST_F(FwEndToEnd, LoadSaysWhatTheReaderChecksOfALargePart) {
  auto sim = Sim(R"({"reader": {"model": "zb-612"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  WriteText(Path("large.s28"), corvane::test::SRecordsOf(Pattern(0x1400 + 65636)));
  const ProgramRun run = Corvane("fw load '" + Path("large.s28") + "'", sim.get(), "n\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(": 65636 bytes in 129 blocks, CRC 0x"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" over 100 bytes, long final record: the CRC length is kept to 16 bits, so this reader "
                         "checks only 100 of the 65636 bytes it should cover\n"),
            std::string::npos)
      << run.out;
}

// A load that went through is said even when standard output cannot take
// the report: first that the firmware was loaded, then why the report is
// missing.
TEST_F(FwEndToEnd, LoadWithAFullStandardOutputSaysTheFirmwareWasLoaded) {
  auto sim = Sim(R"({"reader": {"model": "pd-82x"}})");
  ASSERT_TRUE(sim->ok()) << sim->log();
  WriteText(Path("small.hex"), IntelHexOf(Pattern(0x1400 + 3000)));
  corvane::test::ProgramOptions options;
  options.stdout_file = "/dev/full";
  options.env.emplace_back("CORVANE_DEVICES", sim->devices().string());
  const ProgramRun run =
      corvane::test::RunProgram(CORVANE_CLI_PATH, {"fw", "load", Path("small.hex"), "--yes"}, options);
  EXPECT_EQ(run.status, 2);
  const size_t loaded = run.err.find(
      "corvane: firmware loaded into the reader on SER1: 6 blocks, 3000 bytes; the "
      "reader answered 0x");
  const size_t failed = run.err.find("corvane: writing to standard output failed: No space left on device");
  EXPECT_NE(loaded, std::string::npos) << run.err;
  EXPECT_NE(failed, std::string::npos) << run.err;
  EXPECT_LT(loaded, failed) << run.err;
  EXPECT_NE(Corvane("info", sim.get()).out.find("Code size: 3000\n"), std::string::npos);
}

TEST_F(FwEndToEnd, CorruptedFileNeverReachesTheReader) {
  std::string text = IntelHexOf(Pattern(8000));
  // Each inner find gives the start for the next one, one past the last colon, so the result is
  // the colon of the third record.
  const size_t third = text.find(':', text.find(':', text.find(':') + 1) + 1);
  text[third + 12] = text[third + 12] == '0' ? '1' : '0';  // a data digit of line 3
  WriteText(Path("bad.hex"), text);
  // No reader at all: the file is refused before the port is opened.
  ProgramRun run = Corvane("fw load '" + Path("bad.hex") + "' --yes", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(Path("bad.hex") + ": line 3: the record's checksum is wrong; --ignore-checksums reads it "
                                           "anyway"),
            std::string::npos)
      << run.err;
  // Converting applies the same check as loading, and a refused file leaves no output behind.
  run = Corvane("fw convert '" + Path("bad.hex") + "' '" + Path("bad.bin") + "'", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(std::filesystem::exists(Path("bad.bin")));
  // The same damaged file converts once checksums are ignored, so the checksum was the only ground
  // for refusing it.
  run = Corvane("fw convert '" + Path("bad.hex") + "' '" + Path("bad.bin") + "' --ignore-checksums", nullptr);
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(FwEndToEnd, ConvertWritesTheGoldenFile) {
  const std::string golden = std::string(CORVANE_GOLDEN_DIR) + "/convert.hex";
  // One number is given in hexadecimal and one in decimal, so both forms pass through the command
  // line; 305419896 is 0x12345678.
  ProgramRun run =
      Corvane("fw convert '" + golden + "' '" + Path("out.fw") + "' --offset 0x10 --value 305419896", nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("out.fw")), ReadFile(std::string(CORVANE_GOLDEN_DIR) + "/convert.fw"));
  // "wrote " is 6 characters long, so the cut ends exactly after the output path.
  EXPECT_EQ(run.out.substr(0, 6 + Path("out.fw").size()), "wrote " + Path("out.fw"));
  run = Corvane("fw convert '" + golden + "' '" + Path("x.fw") + "' --offset 010x", nullptr);
  // A malformed option ends with 64, apart from the 2 that file and reader errors give.
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("is not a number"), std::string::npos) << run.err;
}

// "-" puts the binary file on standard output, and the line that says what
// was written on standard error.
TEST_F(FwEndToEnd, ConvertToStandardOutput) {
  const std::string golden = std::string(CORVANE_GOLDEN_DIR) + "/convert.hex";
  const ProgramRun run = Corvane("fw convert '" + golden + "' - --offset 0x10 --value 305419896", nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == ReadFile(std::string(CORVANE_GOLDEN_DIR) + "/convert.fw")) << run.out.size() << " bytes";
  EXPECT_NE(run.err.find("wrote standard output: 760 bytes"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists("-")) << "a file named - was made";
}

// An output that refuses the bytes is named with the system's reason; a
// link to a device stays a link.
TEST_F(FwEndToEnd, ConvertToAFullDeviceNamesThePathAndTheReason) {
  const std::string golden = std::string(CORVANE_GOLDEN_DIR) + "/convert.hex";
  std::filesystem::create_symlink("/dev/full", Path("full.fw"));
  const ProgramRun run = Corvane("fw convert '" + golden + "' '" + Path("full.fw") + "' --offset 0x10", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("corvane: converting " + golden + " to " + Path("full.fw") +
                         " failed: the binary firmware file cannot be created (-210): No space left on device"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(Path("full.fw")));
}

// What is no firmware file is refused before it is read, at once and with
// the file named: a directory, a device (/dev/zero would never end, and
// fw load would copy it until the disk is full); reading anything stops at
// 64 MiB. A pipe is read.
TEST_F(FwEndToEnd, InputsThatAreNoFirmwareFiles) {
  std::filesystem::create_directory(Path("folder"));
  const std::string huge = Path("huge.hex");
  WriteText(huge, "");
  std::filesystem::resize_file(huge, 64 * 1024 * 1024 + 1);
  struct Case {
    std::string args;
    std::string said;
  };
  const Case cases[] = {
      {"fw check /dev/zero",
       "corvane: cannot read /dev/zero: a character device is no firmware file (firmware files are read from files "
       "and pipes)\n"},
      {"fw load /dev/zero --yes", "corvane: cannot read /dev/zero: a character device is no firmware file"},
      {"fw convert /dev/zero '" + Path("out.fw") + "'", "corvane: cannot read /dev/zero: a character device"},
      {"fw check '" + Path("folder") + "'", "corvane: cannot open " + Path("folder") + ": Is a directory\n"},
      {"fw load '" + Path("folder") + "' --yes", "corvane: cannot open " + Path("folder") + ": Is a directory\n"},
      {"fw check '" + huge + "'",
       "corvane: " + huge +
           ": longer than 64 MiB, more than the text of any firmware image (a 16 MiB image is about 45 MB of Intel "
           "HEX); reading stopped there\n"},
      {"fw load '" + huge + "' --yes", "corvane: " + huge + ": longer than 64 MiB"},
  };
  for (const Case& c : cases) {
    corvane::test::ProgramOptions options;
    options.env.emplace_back("TMPDIR", dir_.string());
    options.timeout_ms = 20000;
    const ProgramRun run = corvane::test::RunCorvane(c.args, dir_ / "none", options);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args << "\n" << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.fw")));
  // Nothing but what the test made is left in the temporary folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "huge.hex"}));

  const ProgramRun piped = Corvane("fw check /dev/stdin", nullptr, IntelHexOf(Pattern(1000)));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("image size:  1000 bytes (0x0003E8)\n"), std::string::npos) << piped.out;
}

TEST_F(FwEndToEnd, CheckNeedsNoReader) {
  const ProgramRun run = Corvane("fw check '" + std::string(CORVANE_GOLDEN_DIR) + "/folding.s28'", nullptr);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(S-records, 3 data records, checksums good)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("data:        0x008000 to 0x018013\n"), std::string::npos) << run.out;
  // The size counts from address 0 to the last data byte: 0x018013 + 1 = 0x018014, which is 98324.
  EXPECT_NE(run.out.find("image size:  98324 bytes (0x018014)\n"), std::string::npos) << run.out;
}

TEST_F(FwEndToEnd, HelpShowsEveryOptionWithAnExample) {
  for (const char* command : {"info", "fw check", "fw convert", "fw load"}) {
    const ProgramRun run = Corvane(std::string(command) + " --help", nullptr);
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find("Example"), std::string::npos) << command << "\n" << run.out;
    for (const char* option : {"--port", "--offset", "--value", "--yes", "--ignore-checksums"}) {
      // The trailing space keeps a longer option name from matching. A command whose help does not
      // name the option is skipped; otherwise an example must follow the place where the option is
      // named.
      const size_t at = run.out.find(std::string(option) + " ");
      if (at == std::string::npos) continue;
      EXPECT_NE(run.out.find("e.g. " + std::string(option), at), std::string::npos) << command << " " << option;
    }
  }
}

}  // namespace
