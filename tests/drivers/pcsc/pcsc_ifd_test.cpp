// The IFD handler functions as pcscd calls them, against the simulator over
// a pseudo-terminal in this process: channels and slots, power and the
// answers to reset, presence, command APDUs, the reader's own commands
// (class FF) and what the driver makes of a card that leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/pcsc/ifd_api.h"
#include "drivers/pcsc/log.h"
#include "drivers/pcsc/reader.h"
#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "util/temp_dir.h"

namespace corvane::pcsc {
namespace {

// Reader 2 of pcscd: the high word is the reader, the low word the slot.
constexpr DWORD kLun = 0x00020000;
// Slot 0 is the field, and the modules follow in the order of their sockets, not by socket number:
// a reader with modules in sockets 0 and 3 still has them as slots 1 and 2, which the module test
// relies on.
constexpr DWORD kModule0 = kLun + 1;
constexpr DWORD kModule1 = kLun + 2;

// T0 is 88: TD1 follows, and there are eight historical bytes. The last byte is the XOR of
// everything after 3B: 88 ^ 80 ^ 01 ^ 81 ^ 71 = F9, the zeros adding nothing.
constexpr const char* kDefaultAtr = "3B 88 80 01 00 00 00 00 00 81 71 00 F9";
// 36 bytes (hex 24) without a status word: the tag 6F, its length 22 and 34 bytes of content.
// Tests append " 90 00" themselves, and the GET RESPONSE test expects this length in "61 24".
constexpr const char* kFci =
    "6F 22 84 08 31 54 49 43 2E 49 43 41 A5 16 BF 0C 13 C7 08 00 00 00 00 1A 2B 3C 4D 53 07 06 29 13 08 10 11 01";
// Lc is 08, and the closing 00 is an Le that asks for up to 256 bytes. The eight data bytes come
// back in kFci behind 84 08, so changing one means changing the other.
constexpr const char* kSelect = "00 A4 04 00 08 31 54 49 43 2E 49 43 41 00";
// Record 1 of file 07 of the built-in scenario.
constexpr const char* kRecord =
    "6C 4E 74 92 13 25 22 2E 31 A1 CD 13 BE 12 ED 42 69 66 CE 24 FC 23 00 00 00 00 00 00 00";

// Bytes are split at white space, so "FF CA" gives two and "" gives none. A token that does not
// start as a hex number makes stoul throw, which fails the test, and a value above FF is cut to
// its low byte.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  for (std::string byte; in >> byte;) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// The inverse of Hex for upper-case text with single spaces, so results compare as strings and a
// mismatch prints readably. The four chars of the buffer are just enough for a space, two digits
// and the terminating zero.
std::string Text(const uint8_t* bytes, size_t size) {
  std::string out;
  char two[4];
  for (size_t k = 0; k < size; ++k) {
    std::snprintf(two, sizeof two, k == 0 ? "%02X" : " %02X", bytes[k]);
    out += two;
  }
  return out;
}

// The scenario file of the simulator's shipped ones.
std::string Shipped(const std::string& name) {
  // The case tables below call this while the program's globals are initialised, before any test
  // runs, so nothing here may depend on a fixture or use an assertion.
  std::ifstream in(std::string(CORVANE_SIM_SCENARIOS) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A test calls Serve, then Open, then PowerUp, and only then sends commands. The driver is reached
// through free functions and keeps its reader between calls, so each test has to hand it back
// closed, which TearDown does even when an assertion ended the test early.
class IfdTest : public ::testing::Test {
 protected:
  // The fixture itself is the sink's user pointer; Collect casts it back to reach lines_.
  void SetUp() override { SetLogSink(&Collect, this); }
  // The order matters. Closing sends a last command to switch the field off, so the simulator must
  // still be running, and the sink is taken off after that but before the fixture it points to is
  // destroyed. The result of the close is ignored, since a test may not have opened the channel at
  // all.
  void TearDown() override {
    IFDHCloseChannel(kLun);
    SetLogSink(nullptr, nullptr);
    sim_.reset();
    ::unsetenv("CORVANE_TRACE");
  }

  // The simulator with the scenario (its built-in one for ""), and the
  // library's trace into a file of the test's when asked for.
  void Serve(const std::string& json = "", bool trace = false) {
    // The old simulator goes first: the assignment below would otherwise build the new one while
    // the old still ran. This lets a test call Serve a second time to bring a reader back.
    sim_.reset();
    if (trace) {
      // A fatal assertion in a helper ends only the helper. The test body goes on, and then fails
      // at its next step.
      ASSERT_TRUE(folder_.ok());
      ::setenv("CORVANE_TRACE", TracePath().c_str(), 1);
    }
    // The harness is given a single port name, so the reader is the entry SER1 of the simulator's
    // folder.
    sim_ = std::make_unique<test::SimHarness>(json.empty() ? sim::DefaultScenario() : sim::ParseScenario(json, "test"),
                                              std::vector<std::string>{"SER1"});
    // The path belongs to this simulator's folder and is set again by each Serve. The string
    // outlives sim_, but after a reset it may name nothing.
    device_ = sim_->dir() + "/SER1";
  }
  // Needs an earlier Serve, since device_ is empty until then. The driver's collected lines go
  // into the failure message, as the return code alone does not tell why a port would not open.
  void Open() { ASSERT_EQ(IFDHCreateChannelByName(kLun, device_.data()), IFD_SUCCESS) << Lines(); }

  // Powers the slot up: its answer to reset, or "" with the code.
  std::string PowerUp(DWORD lun = kLun, RESPONSECODE* code = nullptr) {
    UCHAR atr[MAX_ATR_SIZE];
    // Goes in as the room in the buffer and comes back as the length of the answer; the text is
    // made from the latter.
    DWORD size = sizeof atr;
    const RESPONSECODE r = IFDHPowerICC(lun, IFD_POWER_UP, atr, &size);
    if (code != nullptr) *code = r;
    return r == IFD_SUCCESS ? Text(atr, size) : "";
  }

  struct Sent {
    RESPONSECODE code;
    std::string response;
  };
  // The capacity is the room the driver is told of, so a small value tests the refusal of a long
  // response. The protocol is the number after "T=": 1 by default, 0 for T=0. The code is returned
  // unchecked, for tests that expect a failure.
  Sent Send(const std::string& apdu, DWORD lun = kLun, DWORD protocol = 1, DWORD capacity = 600) {
    Bytes tx = Hex(apdu);
    std::vector<UCHAR> rx(capacity);
    DWORD size = capacity;
    SCARD_IO_HEADER send{protocol, sizeof(SCARD_IO_HEADER)};
    SCARD_IO_HEADER received{};
    const RESPONSECODE r =
        IFDHTransmitToICC(lun, send, tx.data(), static_cast<DWORD>(tx.size()), rx.data(), &size, &received);
    // Checked here for every failing exchange: pcscd takes the length as the size of the response,
    // so one left at the buffer's capacity would pass off unused bytes as an answer.
    if (r != IFD_SUCCESS) {
      EXPECT_EQ(size, 0u) << "no response length after a failure";
    }
    return {r, r == IFD_SUCCESS ? Text(rx.data(), size) : ""};
  }
  // For exchanges that must get through. A refusal by the card, such as "6A 83", counts as success
  // here, because the status word is part of the response; only a failure of the driver's call
  // fails the test, and "" is then returned.
  std::string Response(const std::string& apdu, DWORD lun = kLun) {
    const Sent s = Send(apdu, lun);
    EXPECT_EQ(s.code, IFD_SUCCESS) << apdu << "\n" << Lines();
    return s.response;
  }

  // For capabilities of a single byte, which the check on size enforces. The buffer starts zeroed,
  // so a failed call gives 0 rather than a stray value.
  uint8_t Capability(DWORD tag, DWORD lun = kLun) {
    UCHAR value[64] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(IFDHGetCapabilities(lun, tag, &size, value), IFD_SUCCESS) << std::hex << tag;
    EXPECT_EQ(size, 1u);
    return value[0];
  }

  std::string TracePath() const { return (folder_.path() / "trace.txt").string(); }
  // Reads the file from its start each time, so a count covers the whole test so far. To see what
  // one step sent, take the count before and after it.
  std::vector<std::string> Trace() const {
    std::ifstream in(TracePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  static int Count(const std::vector<std::string>& lines, const std::string& what) {
    int n = 0;
    for (const auto& line : lines) n += line.find(what) != std::string::npos;
    return n;
  }

  // Static, because the driver takes a plain function and a user pointer. The line is copied into
  // a string, so the driver's buffer need not outlive the call.
  static void Collect(LogLevel, const char* line, void* user) { static_cast<IfdTest*>(user)->lines_.push_back(line); }
  std::string Lines() const {
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

  util::TempDir folder_{"corvane-ifd-test"};
  std::unique_ptr<test::SimHarness> sim_;
  std::string device_;
  // Nothing clears this within a test, so a search in Lines() can also match a line from an
  // earlier step.
  std::vector<std::string> lines_;
};

TEST_F(IfdTest, ChannelOpensTheReaderWithAFieldSlotAndOneSlotPerModule) {
  Serve();
  Open();
  EXPECT_EQ(Capability(TAG_IFD_SLOTS_NUMBER), 3) << "the field and the modules of slots 0 and 1";
  EXPECT_EQ(Capability(TAG_IFD_SLOT_THREAD_SAFE), 0);
  EXPECT_EQ(Capability(TAG_IFD_THREAD_SAFE), 0);
  EXPECT_EQ(Capability(TAG_IFD_SIMULTANEOUS_ACCESS), 1);
  UCHAR serial[16];
  DWORD size = sizeof serial;
  ASSERT_EQ(IFDHGetCapabilities(kLun, SCARD_ATTR_VENDOR_IFD_SERIAL_NO, &size, serial), IFD_SUCCESS);
  // The string is built from the returned length, which shows that the driver counts eight
  // characters and no terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), size), "12345678");
  // A size of 0 offers no room, and the driver must refuse rather than write into the buffer.
  size = 0;
  EXPECT_EQ(IFDHGetCapabilities(kLun, SCARD_ATTR_VENDOR_IFD_SERIAL_NO, &size, serial), IFD_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &size, serial), IFD_ERROR_TAG)
      << "pcscd polls the presence itself";
  // pcscd opens each further slot as a channel of its own.
  EXPECT_EQ(IFDHCreateChannelByName(kModule1, device_.data()), IFD_SUCCESS);
  // Slots 0 to 2 exist, so slot 3 is refused even though the reader behind the same path is open.
  EXPECT_EQ(IFDHCreateChannelByName(kLun + 3, device_.data()), IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(IFDHCloseChannel(kModule1), IFD_SUCCESS) << "the reader stays open with its field's slot";
  EXPECT_EQ(PowerUp(), kDefaultAtr);
}

TEST_F(IfdTest, ReaderWithoutModulesHasTheFieldAlone) {
  // An empty list of module sockets leaves one slot. A request for slot 1 then fails as a
  // communication error, not with the power error of a field without a card: the slot itself is
  // missing.
  Serve(R"({"reader": {"sam_slots": []}, "cards": [{"technology": "iso14443b"}]})");
  Open();
  EXPECT_EQ(Capability(TAG_IFD_SLOTS_NUMBER), 1);
  RESPONSECODE code = 0;
  PowerUp(kModule0, &code);
  EXPECT_EQ(code, IFD_COMMUNICATION_ERROR);
}

// The high word 3 makes this another reader to pcscd, although the device path is the same. The
// refusal must not disturb the open one, so that one is powered up at the end.
TEST_F(IfdTest, SecondReaderIsRefusedWhileOneIsOpen) {
  Serve();
  Open();
  EXPECT_EQ(IFDHCreateChannelByName(0x00030000, device_.data()), IFD_COMMUNICATION_ERROR);
  EXPECT_NE(Lines().find("this driver serves one reader per pcscd"), std::string::npos) << Lines();
  EXPECT_EQ(IFDHICCPresence(0x00030000), IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(PowerUp(), kDefaultAtr) << "the first one goes on";
}

struct OpenCase {
  const char* name;
  std::string device;  // "@" stands for the simulator's device path
  // When set, the channel is opened by number through IFDHCreateChannel and the device text is
  // ignored; otherwise it is opened by name.
  std::optional<DWORD> channel;
  RESPONSECODE code;
  const char* logged;  // part of the driver's line ("" none expected)
};
// GoogleTest finds this overload by the argument's type and prints the case by name; without it a
// failure would dump the bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenTest : public IfdTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, OpensTheNamedPortOrSaysWhyNot) {
  Serve();  // CORVANE_DEVICES names its folder, which holds SER1
  const OpenCase& c = GetParam();
  // Resolved here because the path exists only once Serve has run, whereas the table is filled at
  // start-up. The copy also gives the call the writable characters it takes, which the const
  // parameter cannot.
  std::string device = c.device == "@" ? device_ : c.device;
  const RESPONSECODE r = c.channel ? IFDHCreateChannel(kLun, *c.channel) : IFDHCreateChannelByName(kLun, device.data());
  EXPECT_EQ(r, c.code) << Lines();
  if (*c.logged != 0) {
    EXPECT_NE(Lines().find(c.logged), std::string::npos) << Lines();
  }
  if (r == IFD_SUCCESS) {
    EXPECT_EQ(PowerUp(), kDefaultAtr);
  }
}

// The names take different ways: SER1 and SER2 are looked up in the device folder,
// "/nonexistent/tty" goes to the system as a path and brings back its error text, and "reader-1"
// fits neither form. The logged texts are fragments, so the rest of a line may change freely.
const OpenCase kOpens[] = {
    {"DevicePath", "@", std::nullopt, IFD_SUCCESS, "open: the field and 2 security modules"},
    {"DeviceFolderEntry", "SER1", std::nullopt, IFD_SUCCESS, "reader SER1, serial 12345678 open"},
    {"ChannelIdIsThePortNumber", "", DWORD{101}, IFD_SUCCESS, "reader port 101"},
    {"MissingEntry", "SER2", std::nullopt, IFD_COMMUNICATION_ERROR,
     "cannot open the reader on SER2: opening the port failed (-100); SER2: no entry SER2"},
    {"MissingPath", "/nonexistent/tty", std::nullopt, IFD_COMMUNICATION_ERROR, "No such file or directory"},
    {"NoPortName", "reader-1", std::nullopt, IFD_COMMUNICATION_ERROR, "DEVICENAME \"reader-1\" names no reader port"},
    {"ChannelBeyondThePorts", "", DWORD{110}, IFD_COMMUNICATION_ERROR, "CHANNELID 110 is no port number"},
};

// The generator turns the case's name into the last part of the test's name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Ports, OpenTest, ::testing::ValuesIn(kOpens),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

struct AtrCase {
  const char* name;
  std::string scenario;
  const char* atr;  // "" no card: the power-up fails
};
void PrintTo(const AtrCase& c, std::ostream* os) { *os << c.name; }

class AtrTest : public IfdTest, public ::testing::WithParamInterface<AtrCase> {};

TEST_P(AtrTest, PowerUpGivesTheCardsAnswerToReset) {
  Serve(GetParam().scenario);
  Open();
  RESPONSECODE code = 0;
  // PowerUp gives "" on failure, so the case without a card passes through the same comparison,
  // and the code below tells the two outcomes apart.
  EXPECT_EQ(PowerUp(kLun, &code), GetParam().atr) << Lines();
  EXPECT_EQ(code, *GetParam().atr != 0 ? IFD_SUCCESS : IFD_ERROR_POWER_ACTION);
  UCHAR atr[MAX_ATR_SIZE];
  DWORD size = sizeof atr;
  // The tag is answered even without a card: the call succeeds with a length of 0, and Text turns
  // that into the "" expected.
  ASSERT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_ATR, &size, atr), IFD_SUCCESS);
  EXPECT_EQ(Text(atr, size), GetParam().atr) << "kept for the ATR tag";
}

// clang-format off
const AtrCase kAtrs[] = {
    {"DefaultTypeBCard", "", kDefaultAtr},
    {"MifareClassic1K", Shipped("mifare_classic_1k.json"), "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A"},
    {"MifareClassic4K", Shipped("mifare_classic_4k.json"), "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 02 00 00 00 00 69"},
    {"TypeAIso14443", Shipped("type_a_calypso.json"), "3B 80 80 01 01"},
    {"TypeBI", Shipped("type_bi_calypso.json"), "3B 6F 00 00 80 5A 0A 01 02 20 03 11 00 00 00 00 00 90 00"},
    {"Felica", Shipped("felica.json"), "3B 8F 80 01 80 4F 0C A0 00 00 03 06 11 00 3B 00 00 00 00 42"},
    {"NoCard", R"({"cards": [{"technology": "iso15693"}]})", ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cards, AtrTest, ::testing::ValuesIn(kAtrs),
                         [](const ::testing::TestParamInfo<AtrCase>& info) { return std::string(info.param.name); });

TEST_F(IfdTest, CommandApdusReachTheCardAndItsStatusWordEndsTheResponse) {
  Serve();
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  EXPECT_EQ(Response(kSelect), std::string(kFci) + " 90 00");
  // P2 is 3C: the short file identifier 07 shifted left by three, 38, plus 4 for "the record
  // numbered in P1". It works only while the application is selected, which is why later tests use
  // this read to see whether a selection survived.
  EXPECT_EQ(Response("00 B2 01 3C 00"), std::string(kRecord) + " 90 00");
  EXPECT_EQ(Response("00 B2 05 3C 00"), "6A 83") << "the card's refusal";
  // T=0, as a type BI card and the modules announce it, takes the same way.
  EXPECT_EQ(Send("00 B2 01 3C 00", kLun, 0).response, std::string(kRecord) + " 90 00");
  EXPECT_EQ(IFDHSetProtocolParameters(kLun, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
  EXPECT_EQ(IFDHSetProtocolParameters(kLun, SCARD_PROTOCOL_T0, 0, 0, 0, 0), IFD_SUCCESS);
  EXPECT_EQ(IFDHSetProtocolParameters(kLun, SCARD_PROTOCOL_T15, 0, 0, 0, 0), IFD_PROTOCOL_NOT_SUPPORTED);
  // A response longer than pcscd's buffer is refused whole.
  EXPECT_EQ(Send(kSelect, kLun, 1, 20).code, IFD_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Response("00 B2 01 3C 00"), std::string(kRecord) + " 90 00") << "and the card goes on";
}

TEST_F(IfdTest, CardResponsesThatWaitForGetResponseComeAsTheCardSends) {
  Serve(R"({"cards": [{"technology": "iso14443b", "get_response": true, "calypso": {}}]})");
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  // The driver fetches nothing on its own.
  EXPECT_EQ(Response(kSelect), "61 24");
  EXPECT_EQ(Response("00 C0 00 00 24"), std::string(kFci) + " 90 00");
}

// The steps of a case run in order on one powered card, so loaded keys and an authentication carry
// over to later steps. In the first case a UID of four bytes shows the length rules: Le 02 is too
// short and gives "6C 04" with the right length, while Le 06 gives the four bytes and the warning
// "62 82".
struct StepCase {
  const char* name;
  std::string scenario;
  std::vector<std::pair<std::string, std::string>> steps;  // command, response
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class ReaderCommandTest : public IfdTest, public ::testing::WithParamInterface<StepCase> {};

// The MIFARE cases turn on sector bounds. Authenticating block 04 opens blocks 04 to 07, so a read
// of hex 30 bytes gives blocks 04, 05 and 06, while block 08 answers "69 82". The 1K card has 64
// blocks, so block 3C is in the last sector and block 40 is refused with "6A 82". Key number 1F is
// accepted and 20 is not.
TEST_P(ReaderCommandTest, EachCommandGetsItsResponse) {
  Serve(GetParam().scenario);
  Open();
  ASSERT_NE(PowerUp(), "") << Lines();
  for (const auto& [command, response] : GetParam().steps) {
    // Adds the command to any failure inside the loop, since the line number is the same for each
    // step.
    SCOPED_TRACE(command);
    EXPECT_EQ(Response(command), response);
  }
}

// This and the block texts must stay above kSteps. Globals of one file are initialised from top to
// bottom, and the table copies these strings while it is built.
const std::string kMifare = Shipped("mifare_classic_1k.json");
const std::string kBlock4 = "43 6F 72 76 61 6E 65 20 4D 49 46 41 52 45 20 31";
const std::string kBlock5 = "4B 20 73 61 6D 70 6C 65 20 63 61 72 64 20 20 20";
const std::string kBlock6 = "73 65 63 74 6F 72 20 31 20 74 65 78 74 20 20 20";

// clang-format off
const StepCase kSteps[] = {
    {"UidOfATypeBCardIsItsPupi", "", {{"FF CA 00 00 00", "1A 2B 3C 4D 90 00"}, {"FF CA 00 00 04", "1A 2B 3C 4D 90 00"},
                                      {"FF CA 00 00 02", "6C 04"}, {"FF CA 00 00 06", "1A 2B 3C 4D 62 82"},
                                      {"FF CA 00 00", "1A 2B 3C 4D 90 00"}}},
    {"HistoricalBytesOfATypeBCard", "", {{"FF CA 01 00 00", "00 00 00 00 00 81 71 00 90 00"}}},
    {"GetDataOutOfRange", "", {{"FF CA 02 00 00", "6A 81"}, {"FF CA 00 01 00", "6A 81"}, {"FF CA 00 00 01 00 00", "67 00"}}},
    {"MifareCommandsAreForMifareCards", "", {{"FF 86 00 00 05 01 00 04 60 00", "6A 81"}, {"FF B0 00 04 10", "6A 81"},
                                             {"FF D6 00 04 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "6A 81"},
                                             {"FF 00 00 00 01 04", "6A 81"}}},
    {"UnknownReaderInstruction", "", {{"FF 20 00 00", "6D 00"}, {"FF CA", "67 00"}}},
    {"UidOfAMifareCard", kMifare, {{"FF CA 00 00 00", "04 A2 3B 91 90 00"}}},
    {"MifareReadAfterAuthentication", kMifare,
     {{"FF 86 00 00 05 01 00 04 60 00", "90 00"},
      {"FF B0 00 04 10", kBlock4 + " 90 00"},
      {"FF B0 00 04 00", kBlock4 + " 90 00"},
      {"FF B0 00 04 30", kBlock4 + " " + kBlock5 + " " + kBlock6 + " 90 00"},
      {"FF B0 00 04 11", "6C 10"},
      {"FF B0 00 08 10", "69 82"}}},
    {"MifareWriteAndReadBack", kMifare,
     {{"FF 86 00 00 05 01 00 05 60 00", "90 00"},
      {"FF D6 00 05 10 50 43 2F 53 43 20 77 61 73 20 68 65 72 65 21 21", "90 00"},
      {"FF B0 00 05 10", "50 43 2F 53 43 20 77 61 73 20 68 65 72 65 21 21 90 00"},
      {"FF D6 00 05 0F 50 43 2F 53 43 20 77 61 73 20 68 65 72 65 21", "67 00"},
      {"FF D6 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "69 82"}}},
    {"MifareWithAKeyOfTheDriversOwn", kMifare,
     {{"FF 82 00 07 06 A0 A1 A2 A3 A4 A5", "90 00"},
      {"FF 86 00 00 05 01 00 3C 60 07", "90 00"},
      {"FF B0 00 3C 10", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 90 00"}}},
    {"MifareWrongKeyThenTheRightOne", kMifare,
     {{"FF 86 00 00 05 01 00 04 60 01", "63 00"},
      {"FF B0 00 04 10", "69 82"},
      {"FF 86 00 00 05 01 00 04 60 00", "90 00"},
      {"FF B0 00 04 10", kBlock4 + " 90 00"}}},
    {"MifareReadWithoutAuthentication", kMifare, {{"FF B0 00 04 10", "69 82"}}},
    {"MifareAuthenticationRefusals", kMifare,
     {{"FF 86 00 00 05 01 00 04 62 00", "69 86"},
      {"FF 86 00 00 05 01 00 04 60 20", "69 88"},
      {"FF 86 00 00 05 02 00 04 60 00", "6A 81"},
      {"FF 86 00 00 05 01 01 04 60 00", "6A 82"},
      {"FF 86 00 00 04 01 00 04 60", "67 00"},
      {"FF 86 00 00 05 01 00 04 60 09", "69 84"},
      {"FF 86 00 00 05 01 00 40 60 00", "6A 82"}}},
    {"KeyLoadingRefusals", kMifare,
     {{"FF 82 80 00 06 FF FF FF FF FF FF", "69 83"},
      {"FF 82 40 00 06 FF FF FF FF FF FF", "69 85"},
      {"FF 82 00 20 06 FF FF FF FF FF FF", "69 88"},
      {"FF 82 00 00 05 FF FF FF FF FF", "67 00"},
      {"FF 82 20 1F 06 FF FF FF FF FF FF", "90 00"}}},
    {"StorageCardsTakeOnlyTheReadersCommands", kMifare, {{"00 A4 04 00 02 3F 00 00", "6E 00"}}},
    {"FelicaCommandThroughTheReader", Shipped("felica.json"),
     {{"FF CA 00 00 00", "01 27 00 4A 8C 1E 22 33 90 00"},
      // Request Response: response code 05, IDm, the card's mode.
      {"FF 00 00 00 09 04 01 27 00 4A 8C 1E 22 33", "05 01 27 00 4A 8C 1E 22 33 00 90 00"},
      {"FF 00 01 00 09 04 01 27 00 4A 8C 1E 22 33", "6B 00"}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cards, ReaderCommandTest, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A discovery resets the card's selection: while a card is powered,
// presence is told from what the driver knows, and nothing is sent.
TEST_F(IfdTest, PresenceOfAPoweredCardSendsNothing) {
  Serve("", true);
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  ASSERT_EQ(Response(kSelect), std::string(kFci) + " 90 00");
  // Requests are counted, not all lines, once power-up and selection are done. Equal counts after
  // three polls show that none of them reached the reader.
  const int requests = Count(Trace(), "host>");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
  EXPECT_EQ(Count(Trace(), "host>"), requests);
  // A discovery in between would have reset the card, and this read would answer "69 85", as it
  // does in the reset test.
  EXPECT_EQ(Response("00 B2 01 3C 00"), std::string(kRecord) + " 90 00") << "the selection holds";
}

TEST_F(IfdTest, RemovedCardIsLearntFromTheNextExchange) {
  Serve();
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  ASSERT_EQ(sim_->Control("remove transport"), "ok removed transport\n");
  // The driver still answers from what it knows, as it does for any powered card, so the poll
  // cannot see the removal.
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT) << "nothing asked the card yet";
  EXPECT_EQ(Send(kSelect).code, IFD_ICC_NOT_PRESENT);
  EXPECT_NE(Lines().find("card command: the card has left the field (status 6581)"), std::string::npos) << Lines();
  // This first poll passes on the loss learnt from the exchange; the next one is a real discovery.
  // The following test tells them apart with a card that is still there.
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT) << "the removal is reported";
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT) << "a discovery finds nothing";
  ASSERT_EQ(sim_->Control("place transport"), "ok placed transport\n");
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
  // Being present again is not enough: the slot has to be powered up before it takes commands.
  EXPECT_EQ(PowerUp(), kDefaultAtr);
  EXPECT_EQ(Response(kSelect), std::string(kFci) + " 90 00");
}

// The simulated card answers one READ RECORD with 64 00, and the driver takes that status for a
// card that has gone. The first poll must then say "not present" although the card is in the
// field, so that pcscd sees a removal and starts the card anew; the second poll discovers it.
TEST_F(IfdTest, StatusWordOfNoCardFromTheCardCountsAsARemoval) {
  Serve(R"({"cards": [{"technology": "iso14443b", "calypso": {},
                       "status_faults": [{"ins": "B2", "status": "6400", "count": 1}]}]})");
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  EXPECT_EQ(Send("00 B2 01 3C 00").code, IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT) << "the card is still in the field";
}

// With no card powered there is no selection to lose, so each poll may search the field, and a
// removal shows at once without an exchange.
TEST_F(IfdTest, PresenceOfNoPoweredCardDiscovers) {
  Serve();
  Open();
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
  ASSERT_EQ(sim_->Control("remove transport"), "ok removed transport\n");
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT);
  RESPONSECODE code = 0;
  EXPECT_EQ(PowerUp(kLun, &code), "");
  EXPECT_EQ(code, IFD_ERROR_POWER_ACTION);
}

TEST_F(IfdTest, FieldGoesOffAtPowerDownAndClose) {
  Serve("", true);
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  // Starts at a nonzero value so that the 0 checked below must have been written by the driver. No
  // buffer is passed, as a power-down has no answer to give.
  DWORD size = MAX_ATR_SIZE;
  ASSERT_EQ(IFDHPowerICC(kLun, IFD_POWER_DOWN, nullptr, &size), IFD_SUCCESS);
  EXPECT_EQ(size, 0u);
  std::vector<std::string> trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  // The last line but one is the request that switches the field off, with one more trace line
  // after it. This also shows that nothing else was sent after the request.
  EXPECT_NE(trace[trace.size() - 2].find("host> CV_Set_RFDriver ctl=00 param=001f"), std::string::npos)
      << trace[trace.size() - 2];
  EXPECT_EQ(Send(kSelect).code, IFD_ICC_NOT_PRESENT) << "no card powered";
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  // Taken after the second power-up, so that the close has a live field to switch off and adds
  // exactly one such request.
  const int offs = Count(Trace(), "host> CV_Set_RFDriver ctl=00 param=001f");
  ASSERT_EQ(IFDHCloseChannel(kLun), IFD_SUCCESS);
  EXPECT_EQ(Count(Trace(), "host> CV_Set_RFDriver ctl=00 param=001f"), offs + 1);
  // The port is free again.
  Open();
}

TEST_F(IfdTest, ResetActivatesTheCardAfresh) {
  Serve();
  Open();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  ASSERT_EQ(Response(kSelect), std::string(kFci) + " 90 00");
  UCHAR atr[MAX_ATR_SIZE];
  DWORD size = sizeof atr;
  // The answer to reset is the same as at power-up, so it cannot show that the card was restarted.
  // The read below does: without a new selection it is refused.
  ASSERT_EQ(IFDHPowerICC(kLun, IFD_RESET, atr, &size), IFD_SUCCESS);
  EXPECT_EQ(Text(atr, size), kDefaultAtr);
  EXPECT_EQ(Response("00 B2 01 3C 00"), "69 85") << "nothing selected after the reset";
}

TEST_F(IfdTest, ModulesStartWithTheirAnswerToResetAndTakeCommands) {
  Serve(R"({"reader": {"sam_slots": [0, 3], "sam": {"atr": "3B 17 96 41 80 5A 00 00 00 07"}}})");
  Open();
  ASSERT_EQ(Capability(TAG_IFD_SLOTS_NUMBER), 3);
  // A module counts as present before it is powered, yet the command that follows is refused until
  // PowerUp has run.
  EXPECT_EQ(IFDHICCPresence(kModule1), IFD_ICC_PRESENT);
  EXPECT_EQ(Send("80 84 00 00 08", kModule1).code, IFD_ICC_NOT_PRESENT) << "not powered";
  EXPECT_EQ(PowerUp(kModule1), "3B 17 96 41 80 5A 00 00 00 07");
  const std::string challenge = Response("80 84 00 00 08", kModule1);
  // Eight challenge bytes and two status bytes make ten, each written as two digits and a space,
  // less the leading space: 3 * 10 - 1 = 29 characters. The challenge varies, so only its length
  // and the status word are checked.
  EXPECT_EQ(challenge.size(), 3u * 10 - 1) << challenge;
  EXPECT_EQ(challenge.substr(challenge.size() - 5), "90 00");
  // Class FF is the reader's own only in the field's slot. Here the command goes on to the module,
  // which refuses the class.
  EXPECT_EQ(Response("FF CA 00 00 00", kModule1), "6E 00") << "the module's own answer: no reader command here";
  DWORD size = 0;
  ASSERT_EQ(IFDHPowerICC(kModule1, IFD_POWER_DOWN, nullptr, &size), IFD_SUCCESS);
  EXPECT_EQ(Send("80 84 00 00 08", kModule1).code, IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(PowerUp(kModule0), "3B 17 96 41 80 5A 00 00 00 07");
}

TEST_F(IfdTest, ControlAnswersTheFeatureRequestAndLoadsKeysWithoutACard) {
  Serve(kMifare);
  Open();
  UCHAR rx[64];
  // Set to 99 so that the 0 expected below proves the driver wrote the length.
  DWORD returned = 99;
  EXPECT_EQ(IFDHControl(kLun, kGetFeatureRequest, nullptr, 0, rx, sizeof rx, &returned), IFD_SUCCESS);
  EXPECT_EQ(returned, 0u) << "no PC/SC part 10 features";
  Bytes load = Hex("FF 82 00 05 06 FF FF FF FF FF FF");
  ASSERT_EQ(IFDHControl(kLun, kEscape, load.data(), static_cast<DWORD>(load.size()), rx, sizeof rx, &returned),
            IFD_SUCCESS);
  EXPECT_EQ(Text(rx, returned), "90 00");
  // A reader command that needs a card is refused here with a status word while the call itself
  // succeeds; only an unknown control code makes the call fail.
  Bytes other = Hex("FF CA 00 00 00");
  ASSERT_EQ(IFDHControl(kLun, kEscape, other.data(), static_cast<DWORD>(other.size()), rx, sizeof rx, &returned),
            IFD_SUCCESS);
  EXPECT_EQ(Text(rx, returned), "6A 81");
  EXPECT_EQ(IFDHControl(kLun, 0x42000001, nullptr, 0, rx, sizeof rx, &returned), IFD_ERROR_NOT_SUPPORTED);
  // The key loaded without a card opens a sector.
  ASSERT_NE(PowerUp(), "");
  EXPECT_EQ(Response("FF 86 00 00 05 01 00 04 60 05"), "90 00");
}

// Key bytes reach neither the driver's lines nor the library's trace.
TEST_F(IfdTest, KeysAreNeverLogged) {
  Serve(kMifare, true);
  Open();
  ASSERT_NE(PowerUp(), "");
  // The key has a pattern that is unlikely to turn up in a log by chance, unlike FF repeated six
  // times.
  EXPECT_EQ(Response("FF 82 00 06 06 C0 FF EE 5A 17 E9"), "90 00");
  EXPECT_EQ(Response("FF 86 00 00 05 01 00 04 60 06"), "63 00") << "not the sector's key";
  ASSERT_FALSE(lines_.empty());
  std::ifstream in(TracePath());
  std::stringstream trace;
  trace << in.rdbuf();
  // Without this check the search below would also pass on a trace in which no key was ever
  // loaded.
  ASSERT_NE(trace.str().find("CV_MFCRYPTO_LoadKey"), std::string::npos);
  for (const std::string& text : {Lines(), trace.str()}) {
    // The halves of the key are searched apart, in both letter cases and the first also without
    // spaces, so that a partly printed key is found too.
    for (const char* key : {"C0 FF EE", "c0 ff ee", "C0FFEE", "c0ffee", "5A 17 E9", "5a 17 e9"})
      EXPECT_EQ(text.find(key), std::string::npos) << key << " in\n" << text;
  }
}

// A line that fails ends the card; the driver opens the port anew before
// the next exchange, once a reader is back behind the name.
TEST_F(IfdTest, FailedLineIsOpenedAgain) {
  Serve();
  const std::string name = "SER1";  // through the device folder, which follows the simulator
  ASSERT_EQ(IFDHCreateChannelByName(kLun, const_cast<char*>(name.c_str())), IFD_SUCCESS) << Lines();
  ASSERT_EQ(PowerUp(), kDefaultAtr);
  // Destroying the simulator ends the line under a powered card. The next exchange fails as a
  // communication error, not as a missing card, because the reader itself no longer answers.
  sim_.reset();
  EXPECT_EQ(Send(kSelect).code, IFD_COMMUNICATION_ERROR);
  EXPECT_NE(Lines().find("card command on SER1 failed"), std::string::npos) << Lines();
  // As with a removed card, the loss is reported once from memory. Only the second poll tries the
  // port again, and it fails while nothing is behind the name.
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT) << "the card is reported gone";
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_COMMUNICATION_ERROR) << "no reader behind the name";
  Serve();
  // This one poll both reopens the port and discovers the card, with no new channel from the
  // caller. The card still needs a power-up, since the old activation ended with the line.
  EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT) << Lines();
  EXPECT_EQ(PowerUp(), kDefaultAtr);
  EXPECT_NE(Lines().find("reader SER1 open again"), std::string::npos);
}

}  // namespace
}  // namespace corvane::pcsc
