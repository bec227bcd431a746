// One exchange of the process at a time: while one thread is inside an
// exchange (held there by a scripted far end), every export that uses the
// session or the card helpers' state, entered from a second thread, returns
// CV_E_BUSY at once. It sends nothing, writes nothing, and the first
// thread's exchange ends with its own answer.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "reader/commands/felica_card.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using corvane::test::ExchangeAnswer;
using corvane::test::ExchangeScript;
using corvane::test::SentExchange;

constexpr uint8_t kUntouched = 0xEE;

// What the second thread's call may write to.
struct Outputs {
  std::array<uint8_t, 512> bytes;
  std::array<char, 256> text;
  uint16_t status;
  uint16_t status2;
  uint32_t word;
  uint8_t count;

  void Fill() {
    bytes.fill(kUntouched);
    text.fill(static_cast<char>(kUntouched));
    status = status2 = 0xEEEE;
    word = 0xEEEEEEEE;
    count = kUntouched;
  }
  bool Untouched() const {
    Outputs fresh;
    fresh.Fill();
    return bytes == fresh.bytes && text == fresh.text && status == fresh.status && status2 == fresh.status2 &&
           word == fresh.word && count == fresh.count;
  }
};

struct SecondCall {
  const char* name;
  std::function<int32_t(Outputs&)> call;
};
void PrintTo(const SecondCall& c, std::ostream* os) { *os << c.name; }

const uint8_t kSerial[5] = {0x04, 0xA2, 0x3B, 0x91, 0x0C};
const uint8_t kPollList[8] = {0x50, 0x50, 0x00, 6, 6, 5, 5, 0x00};
const uint8_t kNodes[4] = {0x09, 0x10, 0x0B, 0x10};

// Each of these would, alone, do something other than CV_E_BUSY: exchange,
// or refuse its arguments with a status word of its own.
const SecondCall kSecondCalls[] = {
    {"Get_SysInfo", [](Outputs& o) { return CV_Get_SysInfo(128, o.bytes.data(), &o.status); }},
    {"Transceive", [](Outputs& o) { return CVTL_Transceive(0, 0x02, 0, 0, nullptr, 2, 0, nullptr, &o.status); }},
    {"SCARD_Discover",
     [](Outputs& o) {
       return CV_SCARD_Discover(0, 0, sizeof kPollList, kPollList, 10, 64, o.bytes.data(), &o.status);
     }},
    {"MIFARE_OpenSectorOutOfRange", [](Outputs& o) { return CV_MIFARE_OpenSector(0, 40, kSerial, &o.status); }},
    {"MIFARE_ReadDataBadRange", [](Outputs& o) { return CV_MIFARE_ReadData(0x03, 64, o.bytes.data(), &o.status); }},
    {"MIFARE_GetTrailer", [](Outputs& o) { return CV_MIFARE_GetTrailer(o.bytes.data(), &o.status); }},
    {"FELICA_RequestServiceOddLength",
     [](Outputs& o) { return CV_FELICA_RequestService(3, kNodes, o.bytes.data(), &o.status); }},
    {"FELICA_RequestResponse", [](Outputs& o) { return CV_FELICA_RequestResponse(o.bytes.data(), &o.status); }},
    {"CALYPSO_OpenCardNoBudget",
     [](Outputs& o) {
       return CVSL_CALYPSO_OpenCard(0x00010100, 1, 0, 0, nullptr, 0, &o.word, nullptr, nullptr, nullptr, &o.status2,
                                    o.bytes.data(), &o.count);
     }},
    {"TOOL_GetProductStr", [](Outputs& o) { return CV_TOOL_GetProductStr(o.text.data()); }},
    {"TOOL_GetFirmwareStr", [](Outputs& o) { return CV_TOOL_GetFirmwareStr(o.text.data()); }},
    {"TOOL_LoadFirmwareNoFile", [](Outputs&) { return CV_TOOL_LoadFirmware("/nonexistent/firmware.hex", nullptr); }},
    {"Init_Library", [](Outputs&) { return CV_Init_Library(101, 0); }},
    {"Exit_Library", [](Outputs&) { return CV_Exit_Library(); }},
    {"Set_DeviceID", [](Outputs&) { return CV_Set_DeviceID(0, 0); }},
    {"Change_HostBaud", [](Outputs&) { return CV_Change_HostBaud(57600); }},
};

// The first thread's exchange: a system information request, held inside
// the far end until the second thread has made its call.
class ExchangeClaimTest : public ::testing::TestWithParam<SecondCall> {
 protected:
  ExchangeAnswer Answer(const SentExchange& sent) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != first_thread_) {
      ++second_sent_;
      return {CV_E_NO_ANSWER, 0, {}, false};
    }
    if (sent.code != 0x01 || sent.parameter != 0) return {CV_E_NO_ANSWER, 0, {}, false};
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return second_done_; });
    return {10, 0x9000, kAnswer};
  }

  const std::vector<uint8_t> kAnswer = {0x12, 0x34, 0x56, 0x78, 0x4B, 0x05, 0x21, 0x00, 0x00, 0x00};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id first_thread_;
  bool inside_ = false;
  bool second_done_ = false;
  int second_sent_ = 0;
  ExchangeScript script_{[this](const SentExchange& sent) { return Answer(sent); }};
};

TEST_P(ExchangeClaimTest, ASecondThreadIsRefusedAtOnceAndTheFirstKeepsItsAnswer) {
  corvane::commands::RememberedFelica() = corvane::commands::RememberedFelicaCard{};
  uint8_t reply[128] = {};
  uint16_t status = 0;
  int32_t first_result = 0;
  std::thread first([&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      first_thread_ = std::this_thread::get_id();
    }
    first_result = CV_Get_SysInfo(0, reply, &status);
  });

  int32_t second_result = 0;
  Outputs outputs;
  outputs.Fill();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return inside_; });
  }
  second_result = GetParam().call(outputs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    second_done_ = true;
  }
  changed_.notify_all();
  first.join();

  EXPECT_EQ(second_result, CV_E_BUSY) << CV_Get_ErrorText(second_result);
  EXPECT_EQ(second_sent_, 0) << "the refused call reached the line";
  EXPECT_TRUE(outputs.Untouched()) << "the refused call wrote an output";
  EXPECT_FALSE(corvane::commands::RememberedFelica().fresh);

  EXPECT_EQ(first_result, 10);
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 10), kAnswer);
  EXPECT_EQ(script_.sent().size(), 1u);

  // Once the first exchange is over, the same thread may go on.
  EXPECT_NE(CV_Get_SysInfo(128, reply, &status), CV_E_BUSY);
}

INSTANTIATE_TEST_SUITE_P(Exports, ExchangeClaimTest, ::testing::ValuesIn(kSecondCalls),
                         [](const ::testing::TestParamInfo<SecondCall>& info) { return std::string(info.param.name); });

// The card helpers call the command exports on their own thread: those
// exchanges are theirs, not a second caller's.
TEST(ExchangeClaim, AHelpersOwnExchangesAreNotRefused) {
  int reads = 0;
  ExchangeScript script([&reads](const SentExchange& sent) -> ExchangeAnswer {
    if (sent.code == 0x63) return {0, 0, {}};  // the authentication
    ++reads;
    return {16, 0, std::vector<uint8_t>(16, 0x11)};
  });
  uint16_t status = 0;
  ASSERT_EQ(CV_MIFARE_OpenSector(CV_MIFARE_ALREADY_SELECTED, 1, nullptr, &status), 0);
  uint8_t entries[51];
  EXPECT_EQ(CV_MIFARE_ReadData(0x02, sizeof entries, entries, &status), 51);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(entries[0], 0);
}

}  // namespace
