// The fault matrix: every fault the simulated reader can put on its answers,
// on one command of every family the library sends, against corvane-sim
// over a real pseudo-terminal. Each case runs the command once as it should
// go, then with the fault, then again: the faulted call must end in the
// result and status word the frame exchange promises for that damage,
// within the deadline its reply time and the repeat requests allow, and
// the next call must get the same answer as the first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/command_table.h"
#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "wce_corvane.h"

namespace corvane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One default card of every kind a family needs: the built-in Calypso card
// (type B) and ISO 15693 tag, a MIFARE Classic card and a FeliCa card.
const char* kScenario = R"({
  "reader": {"mifare_keys": {"0": "FF FF FF FF FF FF"}},
  "cards": [
    {"name": "transport", "technology": "iso14443b",
     "calypso": {"files": [{"sfi": "07", "records": ["01 02 03"]}]}},
    {"name": "tag", "technology": "iso15693", "block_count": 8},
    {"name": "purse", "technology": "iso14443a", "uid": "04 A2 3B 91", "mifare_classic": {}},
    {"name": "suica", "technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33",
     "pmm": "03 32 42 82 82 47 AA FF"}
  ]})";

constexpr uint16_t kUntouched = 0x5A5A;  // the status word before each call

struct Outcome {
  int32_t result = 0;
  uint16_t status = kUntouched;
  Bytes reply;
};

// A command of one family: how to get the card or reader ready (not
// faulted), and the call itself. step counts the calls of a case from 0, for
// commands whose request changes from call to call (firmware blocks).
struct Command {
  const char* name;
  uint8_t code;
  uint16_t time;   // reply time, units of 10 ms
  uint16_t limit;  // reply limit
  std::function<void()> prepare;
  std::function<Outcome(int step)> call;
  bool serial_request = false;  // the session's serial number request
};

Outcome Exchange(const std::function<int32_t(uint8_t* reply, uint16_t* status)>& f, uint16_t limit) {
  Outcome o;
  o.reply.assign(limit, 0);
  o.result = f(o.reply.data(), &o.status);
  o.reply.resize(o.result > 0 ? static_cast<size_t>(o.result) : 0);
  return o;
}

// Poll lists that find one card each: a header, a type code twice, the end.
const uint8_t kPollTypeB[] = {0x50, 0x50, 0x00, 0x02, 0x02, 0x00};
const uint8_t kPollFelica[] = {0x50, 0x50, 0x00, 0x05, 0x05, 0x00};
const uint8_t kMifareSerial[] = {0x04, 0xA2, 0x3B, 0x91, 0x0C};
const uint8_t kIdm[] = {0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x33};

void Discover(const uint8_t* poll, uint32_t length) {
  uint8_t reply[64];
  uint16_t status = 0;
  ASSERT_GT(CV_SCARD_Discover(0, 0, length, poll, 10, sizeof reply, reply, &status), 0);
}

std::vector<Command> Commands() {
  namespace r = protocol::row;
  std::vector<Command> c;
  c.push_back({"session_open", r::Get_SysInfo.code, protocol::FixedTime(r::Get_SysInfo), 128, [] { CV_Exit_Library(); },
               [](int) {
                 Outcome o;
                 o.result = CV_Init_Library(101, 0);
                 return o;
               },
               true});
  c.push_back({"system_information", r::Get_SysInfo.code, protocol::FixedTime(r::Get_SysInfo),
               protocol::FixedLimit(r::Get_SysInfo), [] {},
               [](int) {
                 return Exchange([](uint8_t* reply, uint16_t* s) { return CV_Get_SysInfo(128, reply, s); },
                                 protocol::FixedLimit(r::Get_SysInfo));
               }});
  c.push_back({"system_modes", r::Set_SysModes.code, protocol::FixedTime(r::Set_SysModes), 0, [] {},
               [](int) { return Exchange([](uint8_t*, uint16_t* s) { return CV_Set_SysModes(0, s); }, 0); }});
  c.push_back({"rf_driver", r::Set_RFDriver.code, protocol::FixedTime(r::Set_RFDriver), 0, [] {},
               [](int) { return Exchange([](uint8_t*, uint16_t* s) { return CV_Set_RFDriver(31, s); }, 0); }});
  c.push_back({"discovery", r::SCARD_Discover.code, 10, 64, [] {},
               [](int) {
                 return Exchange(
                     [](uint8_t* reply, uint16_t* s) {
                       return CV_SCARD_Discover(0, 0, sizeof kPollTypeB, kPollTypeB, 10, 64, reply, s);
                     },
                     64);
               }});
  c.push_back({"calypso_select", r::CALYPSO_Select.code, protocol::FixedTime(r::CALYPSO_Select), 255,
               [] { Discover(kPollTypeB, sizeof kPollTypeB); },
               [](int) {
                 return Exchange(
                     [](uint8_t* reply, uint16_t* s) {
                       static const uint8_t aid[] = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A', 0};
                       return CV_CALYPSO_Select(0, 0x0400, 8, aid, 255, reply, s);
                     },
                     255);
               }});
  c.push_back({"iso15693_inventory", r::ISO15693_Inventory.code, protocol::FixedTime(r::ISO15693_Inventory),
               protocol::FixedLimit(r::ISO15693_Inventory),
               [] {
                 uint16_t s = 0;
                 ASSERT_EQ(CV_Set_RFDriver(8, &s), 0);
               },
               [](int) {
                 return Exchange(
                     [](uint8_t* reply, uint16_t* s) {
                       static const uint8_t mask[1] = {0};
                       return CV_ISO15693_Inventory(32, mask, reply, s);
                     },
                     protocol::FixedLimit(r::ISO15693_Inventory));
               }});
  // A command APDU to the type B card: the selection of its application.
  c.push_back({"iso14443_transceive", r::ISO14443B_Transceive.code, 5, 64,
               [] { Discover(kPollTypeB, sizeof kPollTypeB); },
               [](int) {
                 return Exchange(
                     [](uint8_t* reply, uint16_t* s) {
                       static const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00, 0x08, '1', 'T',
                                                      'I',  'C',  '.',  'I',  'C',  'A', 0x00};
                       return CV_ISO14443B_Transceive(0, 0, sizeof apdu, apdu, 5, 64, reply, s);
                     },
                     64);
               }});
  c.push_back({"mifare_read", r::MFCRYPTO_Read.code, protocol::FixedTime(r::MFCRYPTO_Read),
               protocol::FixedLimit(r::MFCRYPTO_Read),
               [] {
                 uint8_t sak[1];
                 uint16_t s = 0;
                 ASSERT_GE(CV_MFCRYPTO_Select(kMifareSerial, sak, &s), 0);
                 ASSERT_EQ(s, 0);
                 ASSERT_EQ(CV_MFCRYPTO_Authenticate(0x0007, &s), 0);  // slot 0, key A, sector 1
                 ASSERT_EQ(s, 0);
               },
               [](int) {
                 return Exchange([](uint8_t* reply, uint16_t* s) { return CV_MFCRYPTO_Read(0x0004, reply, s); },
                                 protocol::FixedLimit(r::MFCRYPTO_Read));
               }});
  c.push_back({"felica_transceive", r::ISO14443C_Transceive.code, 2, 64,
               [] { Discover(kPollFelica, sizeof kPollFelica); },
               [](int) {
                 return Exchange(
                     [](uint8_t* reply, uint16_t* s) {
                       uint8_t frame[10] = {0x04};  // Request Response
                       std::memcpy(frame + 1, kIdm, sizeof kIdm);
                       return CV_ISO14443C_Transceive(0, 100, 9, frame, 2, 64, reply, s);
                     },
                     64);
               }});
  c.push_back({"firmware_block", r::FirmwareBlock.code, 10, 0, [] {},
               [](int step) {
                 return Exchange(
                     [step](uint8_t*, uint16_t* s) {
                       // A block as the loader sends it: its number as the sequence byte.
                       uint8_t block[513];
                       std::memset(block, 0xA5, sizeof block);
                       block[512] = static_cast<uint8_t>(step);
                       return CVTL_Transceive(0, 0, 0, 512, block, 10, 0, nullptr, s);
                     },
                     0);
               }});
  return c;
}

// What a fault does to the answer and what the caller gets for it.
enum class Result {
  kUnchanged,      // the answer arrives in the end: the same as without the fault
  kError,          // error below
  kDamaged,        // some damaged-answer code (noise on the line)
  kTruncatedData,  // -111, or -102 when the half answer claims more than the limit
  kSerialLength,   // the serial number request's byte count (10)
};
enum class Status {
  kFromHeader,  // the answer header arrived: its status word, as without the fault
  kUntouched,   // no header arrived: the status word stays as it was
  kRefused,     // 0x0103 from the refused repeat request (from code 14 up)
  kNotChecked,
};

struct Fault {
  const char* name;
  // Control lines; %c is the command's code, %d a delay after the header
  // deadline, %w one well within it.
  std::vector<std::string> lines;
  Result result;
  int32_t error;
  bool lasts;  // the repeat requests are damaged too: the error reaches the caller from code 14 up
  Status status;
};

const Fault kFaults[] = {
    {"bad_check", {"fault bad_check code=%c"}, Result::kError, CV_E_CHECK, false, Status::kFromHeader},
    {"bad_check_repeats", {"fault bad_check code=%c repeats"}, Result::kError, CV_E_CHECK, true, Status::kFromHeader},
    {"truncate_header", {"fault truncate_header code=%c"}, Result::kError, CV_E_HEADER, false, Status::kUntouched},
    {"truncate_header_repeats",
     {"fault truncate_header code=%c bytes=6 repeats"},
     Result::kError,
     CV_E_HEADER,
     true,
     Status::kUntouched},
    {"truncate_data", {"fault truncate_data code=%c"}, Result::kTruncatedData, 0, false, Status::kFromHeader},
    {"truncate_data_repeats",
     {"fault truncate_data code=%c repeats"},
     Result::kTruncatedData,
     0,
     true,
     Status::kFromHeader},
    {"truncate_trailer", {"fault truncate_trailer code=%c"}, Result::kError, CV_E_TRAILER, false, Status::kFromHeader},
    {"truncate_trailer_repeats",
     {"fault truncate_trailer code=%c bytes=2 repeats"},
     Result::kError,
     CV_E_TRAILER,
     true,
     Status::kFromHeader},
    {"silence", {"fault silence code=%c"}, Result::kError, CV_E_NO_ANSWER, true, Status::kUntouched},
    {"garbage", {"fault garbage code=%c"}, Result::kDamaged, 0, false, Status::kNotChecked},
    {"garbage_repeats", {"fault garbage code=%c bytes=9 repeats"}, Result::kDamaged, 0, true, Status::kNotChecked},
    {"late_after_deadline",
     {"fault late code=%c delay_ms=%d"},
     Result::kError,
     CV_E_NO_ANSWER,
     true,
     Status::kUntouched},
    {"late_within_deadline", {"fault late code=%c delay_ms=%w"}, Result::kUnchanged, 0, false, Status::kFromHeader},
    {"refused_repeat",
     {"fault bad_check code=%c", "fault refuse_repeat code=%c"},
     Result::kError,
     CV_E_CHECK,
     true,
     Status::kRefused},
    {"oversize", {"fault oversize code=%c"}, Result::kError, CV_E_LENGTH, false, Status::kFromHeader},
    {"oversize_repeats", {"fault oversize code=%c repeats"}, Result::kError, CV_E_LENGTH, true, Status::kFromHeader},
    {"serial_length", {"fault serial_length length=10"}, Result::kSerialLength, 10, true, Status::kNotChecked},
};

struct Case {
  Command command;
  Fault fault;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.command.name << " with " << c.fault.name; }

// Repeated only from code 14 up; a fault that would act like its one-off
// form below that, or that needs the serial number request, is left out.
std::vector<Case> Matrix() {
  std::vector<Case> cases;
  for (const Command& command : Commands()) {
    for (const Fault& fault : kFaults) {
      const bool repeats_form = std::string(fault.name).find("_repeats") != std::string::npos;
      if (repeats_form && command.code < 14) continue;
      if (fault.result == Result::kSerialLength && !command.serial_request) continue;
      cases.push_back({command, fault});
    }
  }
  return cases;
}

// The longest the exchange may take on a serial line at 115200 baud, as the
// header's TIMING tells it: the request with its three reads, and from code
// 14 up two repeat requests, each after the line has gone quiet; each pass
// also writes its frame (at most 100 ms + 1 ms a byte).
std::chrono::milliseconds Deadline(const Command& c) {
  const uint32_t n = c.limit;
  const uint32_t write = 100 + 522;
  uint32_t ms = write + 920 + 10u * c.time + n / 10;
  if (c.code >= 14) ms += 2 * (write + 1930 + n / 10);
  return std::chrono::milliseconds(ms);
}
// What the machine may add on top: scheduling, the sanitizers, a loaded CI.
constexpr std::chrono::milliseconds kSlack{1500};

std::string Expand(std::string line, const Command& c) {
  const uint32_t header_deadline = 10u * c.time + 300;
  for (auto [key, value] :
       {std::pair<const char*, uint32_t>{"%c", c.code}, {"%d", header_deadline + 400}, {"%w", header_deadline / 3}}) {
    for (size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, 2, std::to_string(value));
  }
  return line;
}

class FaultMatrix : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<test::SimHarness>(sim::ParseScenario(kScenario, "fault matrix"),
                                              std::vector<std::string>{"SER1"});
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
  }
  void TearDown() override {
    CV_Exit_Library();
    sim_.reset();
  }
  std::unique_ptr<test::SimHarness> sim_;
};

TEST_P(FaultMatrix, EndsInItsResultInTimeAndTheNextCallWorks) {
  const Command& command = GetParam().command;
  const Fault& fault = GetParam().fault;
  command.prepare();
  if (HasFatalFailure()) return;

  const Outcome sound = command.call(0);
  if (command.serial_request) {
    ASSERT_EQ(sound.result, 0);
    CV_Exit_Library();
  } else {
    ASSERT_GE(sound.result, 0) << "the command fails without any fault";
    ASSERT_TRUE(sound.status == 0x9000 || sound.status == 0) << std::hex << sound.status;
  }

  for (const std::string& line : fault.lines) {
    ASSERT_EQ(sim_->Control(Expand(line, command)).rfind("ok", 0), 0u) << line;
  }
  const auto start = std::chrono::steady_clock::now();
  const Outcome faulted = command.call(1);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LE(took, Deadline(command) + kSlack);

  const bool reaches_caller = command.code < 14 || fault.lasts;
  Result expected = reaches_caller ? fault.result : Result::kUnchanged;
  switch (expected) {
    case Result::kUnchanged:
      EXPECT_EQ(faulted.result, sound.result);
      EXPECT_EQ(faulted.reply, sound.reply);
      break;
    case Result::kError: EXPECT_EQ(faulted.result, fault.error); break;
    case Result::kDamaged:
      EXPECT_TRUE(faulted.result == CV_E_LENGTH || faulted.result == CV_E_CHECK || faulted.result == CV_E_HEADER ||
                  faulted.result == CV_E_DATA || faulted.result == CV_E_TRAILER)
          << faulted.result;
      break;
    case Result::kTruncatedData: {
      // Half the data, or a claim of 4 bytes for an answer without any.
      const bool claims_more = sound.result == 0 && command.limit < 4;
      EXPECT_EQ(faulted.result, claims_more ? CV_E_LENGTH : CV_E_DATA);
      break;
    }
    case Result::kSerialLength: EXPECT_EQ(faulted.result, fault.error); break;
  }
  if (!command.serial_request) {
    switch (expected == Result::kUnchanged ? Status::kFromHeader : fault.status) {
      case Status::kFromHeader: EXPECT_EQ(faulted.status, sound.status); break;
      case Status::kUntouched: EXPECT_EQ(faulted.status, kUntouched); break;
      case Status::kRefused: EXPECT_EQ(faulted.status, command.code >= 14 ? 0x0103 : sound.status); break;
      case Status::kNotChecked: break;
    }
  }

  // Whatever happened, both ends are in step again.
  if (command.serial_request) CV_Exit_Library();
  (void)sim_->Control("fault clear");
  const Outcome next = command.call(2);
  EXPECT_EQ(next.result, sound.result);
  if (!command.serial_request) {
    EXPECT_EQ(next.status, sound.status);
    EXPECT_EQ(next.reply, sound.reply);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(Matrix()), [](const auto& info) {
  return std::string(info.param.command.name) + "_" + info.param.fault.name;
});

}  // namespace
}  // namespace corvane::test
