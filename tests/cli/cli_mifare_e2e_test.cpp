// corvane mifare against corvane-sim's MIFARE Classic cards: output, standard
// error and exit status as a user sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::test::ProgramRun;

// The stream is binary, so the text comes back byte for byte and can be compared exactly. A file
// that cannot be opened gives an empty string and no error of its own, so a missing golden or
// trace file shows up as a failed comparison in the caller.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Adjacent literals are joined by the compiler, so CORVANE_SIM_SCENARIOS has to be a quoted string
// literal from the build.
const std::string kScenario1K = CORVANE_SIM_SCENARIOS "/mifare_classic_1k.json";
const std::string kScenario4K = CORVANE_SIM_SCENARIOS "/mifare_classic_4k.json";

// Each test starts its own simulator and hands it to Corvane or CorvaneAsked, which run the
// program once per call. What must last from one run to the next, such as a written block, a
// changed trailer or a loaded key slot, lives in the simulator process. The calls inside a test
// therefore build on each other and cannot be reordered freely, while a test never sees the card
// another test has changed.
class MifareCli : public ::testing::Test {
 protected:
  // The check sits here because ASSERT macros need a function returning void, which a constructor
  // is not. A fatal failure here keeps the test body from running without its directory.
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  // corvane with the arguments (and environment settings), its standard
  // input empty as in a script.
  ProgramRun Corvane(const corvane::test::SimProcess& sim, const std::string& args,
                     const corvane::test::EnvironmentChanges& env = {}) {
    corvane::test::ProgramOptions options;
    options.env = env;
    return corvane::test::RunCorvane(args, sim.devices(), options);
  }

  // corvane with its standard input on a terminal (the slave of a pseudo-
  // terminal of the test's), standard output and error on pipes: once the
  // question has been asked on standard error, the terminal answers.
  ProgramRun CorvaneAsked(const corvane::test::SimProcess& sim, const std::string& args, const std::string& answer) {
    // The failure paths below return this run as it stands. They use ADD_FAILURE because ASSERT
    // cannot be used in a function that returns a value.
    ProgramRun run;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program
    // itself. The slave can be opened only after grantpt and unlockpt have succeeded on the
    // master.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return run;
    }
    // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied
    // at once, and before the fork.
    const std::string slave = ::ptsname(master);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
      ADD_FAILURE() << "no pipe";
      return run;
    }
    // The strings in words own the bytes argv points at. The program path is inserted first and
    // words is left alone after that, since a reallocation would leave the pointers dangling.
    // argv[0] doubles as the path given to execve, and the null pointer at the end is how execve
    // finds the end of the list.
    std::vector<std::string> words = corvane::test::SplitArguments(args);
    words.insert(words.begin(), CORVANE_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only calls what
    // is safe between fork and exec.
    std::vector<std::string> env = {"CORVANE_DEVICES=" + sim.devices().string()};
    for (char** e = environ; *e != nullptr; ++e) {
      // The rfind at position 0 is a prefix test. An inherited CORVANE_DEVICES is dropped so that
      // the variable occurs once, with this simulator's directory, and corvane cannot pick up
      // devices from the developer's own environment.
      if (std::string(*e).rfind("CORVANE_DEVICES=", 0) != 0) env.emplace_back(*e);
    }
    // The pointers are taken only once env is complete, because growing the vector would move its
    // strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      // After setsid the child has no controlling terminal, and on Linux opening the slave without
      // O_NOCTTY makes it one. Standard input then is a real terminal, while descriptors 1 and 2
      // go to the pipes.
      const int in = ::open(slave.c_str(), O_RDWR);
      // _exit rather than exit: the child is a copy of the test program and must not run its exit
      // handlers or flush its buffered output a second time.
      if (in < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its copies of the write ends by now. A pipe reports its end only when
    // no write end is left open, so the reads to the end below depend on that.
    run.err = corvane::test::ReadUntil(err[0], "[y/N] ");
    // The answer is typed only if the question came. Otherwise nothing is written, and run.err
    // shows the caller what was printed in its place. Answers end in a newline because a terminal
    // in its usual mode hands over input by whole lines.
    if (run.err.find("[y/N] ") != std::string::npos) {
      EXPECT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    }
    run.err += corvane::test::ReadUntil(err[0], "\x04", 30000);  // to its end
    // Standard output is read after standard error has ended, so this helper suits commands whose
    // output fits in a pipe's buffer, like the single line of trailer set.
    run.out = corvane::test::ReadUntil(out[0], "\x04", 30000);
    // The child is reaped after both pipes are drained, and the master is closed only after that:
    // closing it earlier would hang up the terminal under a running child.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is mapped as shells do it: signal 11 gives 128 + 11 = 139, which cannot be
    // mistaken for one of corvane's own statuses 0, 1, 2, 3 or 64.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(out[0]);
    ::close(err[0]);
    ::close(master);
    return run;
  }

  // dir_ refers to the path of folder_, and members are initialized in the order they are
  // declared, so folder_ has to stay first.
  corvane::util::TempDir folder_{"corvane-mifare"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(MifareCli, DumpOfThe1KExampleCard) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane(sim, "mifare dump");
  // Sector 15 has keys of its own: the dump is incomplete, and says so.
  EXPECT_EQ(run.status, 3);
  // Four blocks to a sector put sector 15 at blocks 15 * 4 = 60 to 63. The note goes to standard
  // error, so a dump redirected to a file holds the dump alone.
  EXPECT_EQ(run.err, "corvane: the dump is incomplete: blocks 60 to 63 were not read (sector 15 did not open)\n");
  // The whole output is compared, so any change to the dump's layout needs the golden file changed
  // with it.
  EXPECT_EQ(run.out, ReadFile(CORVANE_GOLDEN_DIR "/mifare_classic_1k_dump.txt"));
}

// The global options work before and after each subcommand's name, here
// with the reader on SER2 only and the trace written where --trace says.
TEST_F(MifareCli, GlobalOptionsWorkAtEveryLevel) {
  corvane::test::SimOptions options;
  options.scenario_file = kScenario1K;
  options.devices = {"SER2"};
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const std::string trace = (dir_ / "frames.txt").string();
  for (const std::string& args : std::vector<std::string>{"--port SER2 mifare read 1 0", "mifare --port SER2 read 1 0",
                                                          "mifare read --port SER2 1 0", "mifare read 1 0 --port SER2",
                                                          "mifare read 1 0 --trace " + trace + " --port SER2"}) {
    const ProgramRun run = Corvane(sim, args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    // Block 0 of sector 1 is block 1 * 4 + 0 = 4 of the card. Arguments count blocks within the
    // sector, whereas the output shows the card's own numbering.
    EXPECT_EQ(run.out, "    4  43 6F 72 76 61 6E 65 20 4D 49 46 41 52 45 20 31  |Corvane MIFARE 1|\n") << args;
  }
  // Only the last argument string of the loop has --trace, so the file can come from no other run.
  EXPECT_NE(ReadFile(trace).find("CV_MFCRYPTO_Read"), std::string::npos) << "the trace of the last run";
  // --json after the subcommand's arguments, too.
  const ProgramRun run = Corvane(sim, "mifare read 1 0 --port SER2 --json");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"card\": \"MIFARE Classic 1K\""), std::string::npos) << run.out;
}

// corvane scan --json names a type A card by what its SAK says and gives its
// ATQA; the report stays the demo's.
TEST_F(MifareCli, ScanNamesTheCardByItsSak) {
  struct Case {
    const std::string& scenario;
    const char* card;
    const char* atqa;
    const char* sak;
  };
  for (const Case& c :
       {Case{kScenario1K, "MIFARE Classic 1K", "0400", "08"}, Case{kScenario4K, "MIFARE Classic 4K", "0200", "18"}}) {
    corvane::test::SimProcess sim(c.scenario);
    ASSERT_TRUE(sim.ok()) << sim.log();
    ProgramRun run = Corvane(sim, "scan --json");
    // This check is fatal, so the parser is not handed the output of a failed run.
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["technology"], "iso14443a");
    EXPECT_EQ(j["card"], c.card);
    EXPECT_EQ(j["fields"]["atqa"], c.atqa);
    EXPECT_EQ(j["fields"]["sak"], c.sak);
    // Bit 0x20 of the SAK announces ISO 14443-4, and it is clear in both 08 and 18.
    EXPECT_EQ(j["iso14443_4"], false);
    run = Corvane(sim, "scan");
    EXPECT_EQ(run.out.find("MIFARE"), std::string::npos) << "the report is the demo's: " << run.out;
    EXPECT_NE(run.out.find(std::string(" SAK: ") + c.sak + "\n"), std::string::npos) << run.out;
  }
}

TEST_F(MifareCli, DumpOfThe4KExampleCardCoversFortySectors) {
  corvane::test::SimProcess sim(kScenario4K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // The span crosses the change of layout: sectors 0 to 31 have 4 blocks each, sectors 32 to 39
  // have 16. Sector 32 thus starts at 32 * 4 = 128 and sector 39 at 128 + 7 * 16 = 240.
  const ProgramRun run = Corvane(sim, "mifare dump --sectors 31-39");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "MIFARE Classic 4K, UID 5A 11 22 33, SAK 18, key A of slot 0");
  EXPECT_NE(run.out.find("sector 32 (blocks 128-143)\n  128  73 65 63 74 6F 72 20 33 32 2C 20 66 69 72 73 74  "
                         "|sector 32, first|  access 0: "),
            std::string::npos)
      << run.out;
  // Block 240 is in value format: the number little-endian, its inverse, then the number again. FB
  // FF FF FF is -5 and 04 00 00 00 its complement. The last four bytes are the address F0 and its
  // inverse 0F, twice.
  EXPECT_NE(run.out.find("\n  240  FB FF FF FF 04 00 00 00 FB FF FF FF F0 0F F0 0F  "), std::string::npos);
  // Key A shows as zeros because a card never gives it out. Access bytes FF 07 80 mean 0,0,0,4,
  // and trailer access 4 lets key A read key B, so its six FF bytes are visible.
  EXPECT_NE(run.out.find("\n  255  00 00 00 00 00 00 FF 07 80 69 FF FF FF FF FF FF  |.........i......|  trailer "),
            std::string::npos);
  // Sector 40 is past the largest card's last sector, 39, so the command line itself is refused.
  EXPECT_EQ(Corvane(sim, "mifare dump --sectors 38-40").status, 64);
}

TEST_F(MifareCli, KeysThatOpenNothingFailTheDump) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  ProgramRun run = Corvane(sim, "mifare dump --key-slot 5 --sectors 0-1");
  // Status 2 means no sector opened at all, as against the 3 of a dump that is only partly
  // complete. Each failed sector still gets its line on standard output, and standard error has
  // one summary.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "MIFARE Classic 1K, UID 04 A2 3B 91, SAK 08, key A of slot 5\n"
            "sector 0 (blocks 0-3): not opened with key A of slot 5, status 00C3 (SW_MIFARE_KEY_SLOT_EMPTY: the key "
            "slot is empty)\n"
            "sector 1 (blocks 4-7): not opened with key A of slot 5, status 00C3 (SW_MIFARE_KEY_SLOT_EMPTY: the key "
            "slot is empty)\n");
  EXPECT_EQ(run.err, "corvane: no sector opened with key A of slot 5\n");
  // Without options key A of slot 0 is used. That slot does hold a key, just not this sector's,
  // hence status 00C2 here and not the 00C3 of an empty slot.
  run = Corvane(sim, "mifare read 15 0-2");
  EXPECT_EQ(run.status, 2);
  // The status word by its name, then what would help.
  EXPECT_EQ(run.err,
            "corvane: sector 15 did not open with key A of slot 0: status 00C2 (SW_MIFARE_AUTHENTICATION: "
            "authentication refused: the key is not the sector's)\n"
            "corvane: load the sector's key into a key slot (mifare load-key) and name that slot and whether it is "
            "key A or B\n");
}

TEST_F(MifareCli, ReadWriteAndForbiddenWrites) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // The 64 hex digits are 32 bytes, enough for two blocks of 16: block 12 takes the AA bytes and
  // block 13 the 44 bytes. The read of block 13 below proves that the data was split at the right
  // place, 44 being the letter D.
  ProgramRun run = Corvane(sim, "mifare write 3 0-1 " + std::string(32, 'A') + std::string(32, '4'));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "   12  written\n   13  written\n");
  run = Corvane(sim, "mifare read 3 1");
  EXPECT_EQ(run.out, "   13  44 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44  |DDDDDDDDDDDDDDDD|\n");
  // Block 10 is read-only, block 8 takes writes with key B only.
  run = Corvane(sim, "mifare write 2 0-2 " + std::string(96, '0'));
  // All three blocks are reported on standard output even though the first was refused, while the
  // explanation on standard error is for block 8 alone, the first refusal.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(
      run.out,
      "    8  refused, status byte C5 (SW_MIFARE_ACCESS_DENIED: the access conditions forbid this for the key used)\n"
      "    9  refused, status byte C5 (SW_MIFARE_ACCESS_DENIED: the access conditions forbid this for the key used)\n"
      "   10  refused, status byte C5 (SW_MIFARE_ACCESS_DENIED: the access conditions forbid this for the key used)\n");
  // The access conditions of the block say which key it takes.
  EXPECT_EQ(run.err,
            "corvane: the card refused to write block 8: status byte C5 (SW_MIFARE_ACCESS_DENIED: the access "
            "conditions forbid this for the key used)\n"
            "corvane: block 8's access conditions (access 3: read A|B, write B, increment B, "
            "decrement/restore/transfer A|B) let only key B write it: give --key b and a --key-slot "
            "holding the sector's key B\n");
}

// One command line that must fail. The error is the whole of standard error, compared exactly with
// its newline.
struct BadArguments {
  const char* args;
  const char* error;
  int status;  // 64 the command line itself, 2 what the card is
};

TEST_F(MifareCli, BadArgumentsAreRefusedBeforeTheReader) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // Several cases sit right at a limit: 2147483648 is one more than a signed 32-bit value can
  // hold, and block 3 of sector 1 is its trailer. "+5" is in range but refused for its sign.
  // Sector 16 passes the 0-39 check of the command line and fails only against the 1K card with
  // its 16 sectors, so its status is 2 and not 64.
  const BadArguments cases[] = {
      {"mifare read 40 0", "corvane: sector \"40\": expected a sector number 0-39\n", 64},
      {"mifare read 1 0-3",
       "corvane: block range \"0-3\": sector 1 has data blocks 0-2 (the trailer is not in a range; use \"trailer\"), "
       "expected N or F-L\n",
       64},
      {"mifare write 1 0 0011", "corvane: data: 2 bytes given; blocks 0 take 16\n", 64},
      {"mifare value set 2 0 2147483648",
       "corvane: value set: \"2147483648\" is not a whole number from -2147483648 to 2147483647\n", 64},
      {"mifare value set 2 0 +5", "corvane: value set: \"+5\" is not a whole number from -2147483648 to 2147483647\n",
       64},
      {"mifare value inc 2 0", "corvane: value inc needs a number\n", 64},
      {"mifare value get 2 3", "corvane: block \"3\": sector 2 has data blocks 0-2\n", 64},
      {"mifare read 16 0", "corvane: sector 16 is not on a MIFARE Classic 1K card (sectors 0-15)\n", 2},
  };
  for (const BadArguments& c : cases) {
    const ProgramRun run = Corvane(sim, c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err, c.error) << c.args;
  }
}

TEST_F(MifareCli, NoCardExitsWithOne) {
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the simulator opens it; a named stream would still be holding the text back.
  std::ofstream(dir_ / "empty.json") << R"({"cards": []})";
  corvane::test::SimProcess sim((dir_ / "empty.json").string());
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane(sim, "mifare dump");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "corvane: no card in the field: status 6400 (CV_SW_NO_CARD: no card answered in the field)\n"
            "corvane: place the card flat on the reader and keep it there\n");
}

TEST_F(MifareCli, ValueOperationsRoundTrip) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // The value operations print the resulting number, and each line starts from what the one before
  // left on the card: 1000, then 1000 - 250 = 750.
  EXPECT_EQ(Corvane(sim, "mifare value get 2 0").out, "1000\n");
  EXPECT_EQ(Corvane(sim, "mifare value dec 2 0 250").out, "750\n");
  // Increment is for key B in the purse sector.
  ProgramRun run = Corvane(sim, "mifare value inc 2 0 5");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "corvane: the card refused inc on block 8: status byte C5 (SW_MIFARE_ACCESS_DENIED: the access conditions "
            "forbid this for the key used)\n"
            "corvane: block 8's access conditions (access 3: read A|B, write B, increment B, "
            "decrement/restore/transfer A|B) let only key B increment it: give --key b and a "
            "--key-slot holding the sector's key B\n");
  // 750 + 5 = 755 also shows that the refused increment above changed nothing.
  EXPECT_EQ(Corvane(sim, "mifare value inc 2 0 5 --key b").out, "755\n");
  // Restore copies the value of block 0 into block 1 of the same sector, which the next line reads
  // back.
  EXPECT_EQ(Corvane(sim, "mifare value restore 2 0 1").out, "755\n");
  EXPECT_EQ(Corvane(sim, "mifare value get 2 1").out, "755\n");
  // The minus sign must be taken as part of the number, not as the start of an option. Only block
  // 12 becomes a value block, so block 13 is still refused below.
  EXPECT_EQ(Corvane(sim, "mifare value set 3 0 -42").out, "-42\n");
  run = Corvane(sim, "mifare value get 3 1");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "corvane: block 13 is not a value block\n");
}

TEST_F(MifareCli, TrailerWritesAskAndGuardTheSector) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // Key A is on the first line and key B on the second. The new key A is loaded and tried further
  // down.
  std::ofstream(dir_ / "keys") << "11 12 13 14 15 16\n21 22 23 24 25 26\n";

  // Standard input is no terminal here, so the question cannot be asked, and without --yes the
  // command stops before writing.
  ProgramRun run = Corvane(sim, "mifare trailer set 3 0,0,0,1 --keys-file '" + (dir_ / "keys").string() + "'");
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(
      run.err,
      "corvane: writing the trailer of sector 3 changes its keys and access conditions; give --yes to go ahead\n");
  // --yes answers the question but does not cover access values that would lock the user out;
  // those need --force as well. Data access 5 leaves reading to key B, and trailer access 3 lets
  // no key write the trailer.
  run = Corvane(sim, "mifare trailer set 3 5,0,0,3 --yes --keys-file '" + (dir_ / "keys").string() + "'");
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err,
            "corvane: access values 5,0,0,3 refused:\n"
            "  block 0 (access 5) could no longer be read with key A\n"
            "  the trailer (access 3) could never be changed again\n"
            "give --force to write them anyway\n");
  run = Corvane(sim, "mifare trailer set 3 0,0,0,1 --yes --keys-file '" + (dir_ / "missing").string() + "'");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "corvane: cannot read the keys file " + (dir_ / "missing").string() + ": No such file or directory\n");

  run = Corvane(sim, "mifare trailer set 3 0,0,0,1 --yes --keys-file '" + (dir_ / "keys").string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "sector 3: trailer written, access 0,0,0,1\n");
  // The transport key no longer opens it; the new key A does once loaded.
  EXPECT_EQ(Corvane(sim, "mifare trailer get 3").status, 2);
  run = Corvane(sim, "mifare load-key --key-slot 9 --key-env NEW_KEY", {{"NEW_KEY", "11 12 13 14 15 16"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "key loaded into slot 9\n");
  run = Corvane(sim, "mifare trailer get 3 --key-slot 9");
  EXPECT_EQ(run.status, 0) << run.err;
  // Access 0,0,0,1 sets a single bit, the trailer's first access bit. Its inverse clears a bit in
  // the first byte, giving F7, the bit itself is the 8 of 8F, and the third byte stays 00.
  EXPECT_EQ(run.out,
            "sector 3, trailer block 15\n"
            "key A     not readable\n"
            "access    F7 8F 00, general purpose byte 69\n"
            "  block 12    access 0: read A|B, write A|B, increment A|B, decrement/restore/transfer A|B\n"
            "  block 13    access 0: read A|B, write A|B, increment A|B, decrement/restore/transfer A|B\n"
            "  block 14    access 0: read A|B, write A|B, increment A|B, decrement/restore/transfer A|B\n"
            "  trailer     access 1: key A read never, write B; access bits read A|B, write never; key B read never, "
            "write B\n"
            "key B     not readable\n");
  // 11 12 are the first bytes of the new key A, which must appear on neither stream.
  for (const std::string& text : {run.out, run.err}) EXPECT_EQ(text.find("11 12"), std::string::npos);
}

TEST_F(MifareCli, TrailerSetOnATerminalAsksAndOnlyYesWrites) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  std::ofstream(dir_ / "keys") << "11 12 13 14 15 16\n21 22 23 24 25 26\n";
  const std::string args = "mifare trailer set 3 0,0,0,1 --keys-file '" + (dir_ / "keys").string() + "'";
  // A bare newline counts as no, the default the capital N of the prompt announces.
  for (const char* answer : {"n\n", "\n", "no\n"}) {
    SCOPED_TRACE(answer);
    const ProgramRun run = CorvaneAsked(sim, args, answer);
    EXPECT_EQ(run.status, 2);
    // The terminal echoes the typed answer to itself and not to the pipe on standard error, so the
    // closing message follows the question on the same line. Declining gives 2, unlike the 64 of a
    // run that could not ask.
    EXPECT_EQ(run.err, "Rewrite the keys and access conditions of sector 3? [y/N] corvane: trailer left as it was\n");
    EXPECT_EQ(run.out, "");
    // The transport key still opens the sector.
    EXPECT_EQ(Corvane(sim, "mifare trailer get 3").status, 0);
  }
  const ProgramRun run = CorvaneAsked(sim, args, "y\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "sector 3: trailer written, access 0,0,0,1\n");
  // The old key failing now is the proof that this answer, unlike those above, changed the
  // trailer.
  EXPECT_EQ(Corvane(sim, "mifare trailer get 3").status, 2);
}

TEST_F(MifareCli, KeysComeFromFilesOrTheEnvironmentAndAreNeverShown) {
  corvane::test::SimProcess sim(kScenario1K);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // Five bytes, one short of a key. The error expected below states the format and does not quote
  // what the file held.
  std::ofstream(dir_ / "bad.key") << "A0A1A2A3A4";
  ProgramRun run = Corvane(sim, "mifare load-key --key-slot 3 --key-file '" + (dir_ / "bad.key").string() + "'");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "corvane: the key: expected one key of 12 hex digits\n");
  run = Corvane(sim, "mifare load-key --key-slot 3 --key-env UNSET_CORVANE_KEY");
  EXPECT_EQ(run.err, "corvane: the environment variable UNSET_CORVANE_KEY is not set\n");
  run = Corvane(sim, "mifare load-key --key-slot 3");
  EXPECT_EQ(run.err, "corvane: give the key with exactly one of --key-file and --key-env\n");
  EXPECT_EQ(run.status, 64);
  run = Corvane(sim, "mifare load-key --key-slot 32 --key-env X");
  EXPECT_EQ(run.status, 64);

  std::ofstream(dir_ / "sector15.key") << "B0B1B2B3B4B5\n";
  run = Corvane(sim, "mifare load-key --key-slot 3 --key-file '" + (dir_ / "sector15.key").string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // A slot holds just a key. Whether it is tried as key A or key B is chosen by --key on each use,
  // so both options are needed for this sector.
  run = Corvane(sim, "mifare read 15 0 --key-slot 3 --key b");
  EXPECT_EQ(run.status, 0) << run.err;
  // Output prints bytes separated by spaces, so the key is searched for in that form.
  EXPECT_EQ(run.out.find("B0 B1"), std::string::npos);
}

}  // namespace
