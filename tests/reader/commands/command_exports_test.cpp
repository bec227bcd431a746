// What every command export hands to the frame exchange: the values its row
// of the command table fixes, the caller's values where the row leaves them
// to the caller, and the exchange's result back untouched. The table's fixed
// values themselves are held to the public header (command_table_test).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "protocol/command_table.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using corvane::protocol::CommandInfo;
using corvane::protocol::kCaller;
using corvane::protocol::kComputed;
using corvane::test::ExchangeRecorder;
using corvane::test::RecordedRequest;

// Distinct caller values, so that a swapped, dropped or replaced argument
// shows.
constexpr uint8_t kControl = 0xA5;
constexpr uint16_t kParameter = 0xBEEF;
constexpr uint32_t kLength = 7;
constexpr uint16_t kTime = 0x1357;
constexpr uint16_t kLimit = 0x0246;

struct Args {
  uint32_t length;
  const uint8_t* data;
  uint8_t* reply;
  uint16_t* status;
};

// One export: how to call it with the values above, and for the columns its
// row marks kComputed what it works out from them.
struct Row {
  const char* name;
  std::function<int32_t(const Args&)> call;
  std::optional<uint32_t> computed_length = std::nullopt;
  std::optional<uint16_t> computed_time = std::nullopt;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const CommandInfo* TableRow(const std::string& name) {
  for (const CommandInfo& info : corvane::protocol::Commands()) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// Caller data: the first byte is 1, so the inventory mask record holds one
// mask bit and thus two bytes.
std::array<uint8_t, 600> MakeData() {
  std::array<uint8_t, 600> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}
const std::array<uint8_t, 600> kData = MakeData();

// clang-format off
#define PASS_THROUGH(fn)                                                                                          \
  Row {                                                                                                           \
    #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, kTime, kLimit, a.reply, a.status); } \
  }
#define FIXED_TIME(fn) \
  Row { #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status); } }
#define FIXED_TIME_WRITE(fn) \
  Row { #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, a.status); } }
// clang-format on

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Reader system commands.
      {"CV_Get_SysInfo", [](const Args& a) { return CV_Get_SysInfo(kParameter, a.reply, a.status); }},
      {"CV_Get_SysValue", [](const Args& a) { return CV_Get_SysValue(kParameter, a.status); }},
      {"CV_Set_SysModes", [](const Args& a) { return CV_Set_SysModes(kParameter, a.status); }},
      {"CV_Stop_Reader", [](const Args& a) { return CV_Stop_Reader(a.status); }},
      {"CV_Reset_Reader", [](const Args& a) { return CV_Reset_Reader(a.status); }},
      {"CV_Set_BaudRate", [](const Args& a) { return CV_Set_BaudRate(kParameter, a.status); }},
      {"CV_Connect_Reader", [](const Args& a) { return CV_Connect_Reader(a.data, a.status); }},
      {"CV_Disconnect_Reader", [](const Args& a) { return CV_Disconnect_Reader(a.status); }},
      {"CV_Set_RFDriver", [](const Args& a) { return CV_Set_RFDriver(kParameter, a.status); }},
      // ISO/IEC 14443.
      {"CV_ISO14443A_Request", [](const Args& a) { return CV_ISO14443A_Request(kParameter, a.reply, a.status); }},
      {"CV_ISO14443A_Anticollision",
       [](const Args& a) { return CV_ISO14443A_Anticollision(kParameter, a.reply, a.status); }},
      PASS_THROUGH(CV_ISO14443A_Transceive),
      {"CV_ISO14443B_Setup", [](const Args& a) { return CV_ISO14443B_Setup(kParameter, a.status); }},
      {"CV_ISO14443B_Request", [](const Args& a) { return CV_ISO14443B_Request(kParameter, a.reply, a.status); }},
      PASS_THROUGH(CV_ISO14443B_Transceive),
      // 0xBEEF has bit 0x40 set: no data byte.
      {"CV_ISO14443Bi_APGen", [](const Args& a) { return CV_ISO14443Bi_APGen(kParameter, a.data, a.reply, a.status); },
       0},
      {"CV_ISO14443Bi_Attrib",
       [](const Args& a) { return CV_ISO14443Bi_Attrib(kControl, kParameter, a.data, a.status); }},
      PASS_THROUGH(CV_ISO14443Bi_Transceive),
      {"CV_ISO14443Bi_DiscWait", [](const Args& a) { return CV_ISO14443Bi_DiscWait(kControl, kParameter, a.status); }},
      PASS_THROUGH(CV_ISO14443C_Transceive),
      PASS_THROUGH(CV_ISO14443AB_Multransceive),
      // ISO 15693; the caller's data is a mask record of one bit: two bytes.
      {"CV_ISO15693_Inventory",
       [](const Args& a) { return CV_ISO15693_Inventory(kParameter, a.data, a.reply, a.status); }, 2},
      {"CV_ISO15693_SetICState", [](const Args& a) { return CV_ISO15693_SetICState(kParameter, a.data, a.status); }},
      PASS_THROUGH(CV_ISO15693_Transceive),
      // Contact cards and HSP.
      {"CV_ISO7816_OnOff", [](const Args& a) { return CV_ISO7816_OnOff(kControl, kParameter, a.reply, a.status); }},
      {"CV_ISO7816_Setup", [](const Args& a) { return CV_ISO7816_Setup(kControl, kParameter, a.status); }},
      PASS_THROUGH(CV_ISO7816T0_Transceive),
      PASS_THROUGH(CV_ISO7816T1_Transceive),
      PASS_THROUGH(CV_ISO7816TE_Transceive),
      {"CV_ISO7816TE_Setup", [](const Args& a) { return CV_ISO7816TE_Setup(kControl, kParameter, a.status); }},
      {"CV_HSP_OnOff", [](const Args& a) { return CV_HSP_OnOff(kControl, kParameter, a.reply, a.status); }},
      PASS_THROUGH(CV_HSP_Transceive),
      // Generic tags and discovery.
      {"CV_TAG_ScanOnOff", [](const Args& a) { return CV_TAG_ScanOnOff(kParameter, a.status); }},
      {"CV_TAG_Enumerate", [](const Args& a) { return CV_TAG_Enumerate(kParameter, kLimit, a.reply, a.status); }},
      {"CV_TAG_Select",
       [](const Args& a) { return CV_TAG_Select(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status); }},
      {"CV_TAG_Halt", [](const Args& a) { return CV_TAG_Halt(a.length, a.data, a.status); }},
      {"CV_TAG_Setup", [](const Args& a) { return CV_TAG_Setup(kControl, kParameter, a.status); }},
      PASS_THROUGH(CV_TAG_Transceive),
      {"CV_TAG_Deselect", [](const Args& a) { return CV_TAG_Deselect(kControl, kParameter, kTime, a.status); }},
      // 0xBEEF: sixteen short slots.
      {"CV_TAG_Inventory", [](const Args& a) { return CV_TAG_Inventory(kParameter, kLimit, a.reply, a.status); },
       std::nullopt, 32},
      PASS_THROUGH(CV_TAG_TransceiveBlocks),
      PASS_THROUGH(CV_TAG_GlobalTransceive),
      {"CV_TAG_IsCardPresent",
       [](const Args& a) { return CV_TAG_IsCardPresent(kParameter, kLimit, a.reply, a.status); }},
      PASS_THROUGH(CV_SCARD_Discover),
      // Security access modules.
      {"CV_SAM_Init", [](const Args& a) { return CV_SAM_Init(kControl, kParameter, a.reply, a.status); }},
      {"CV_SAM_Exit", [](const Args& a) { return CV_SAM_Exit(kControl, a.status); }},
      PASS_THROUGH(CV_SAM_Transceive),
      // MIFARE Classic; 0xBEEF asks for fifteen blocks in one write.
      {"CV_MFCRYPTO_Init", [](const Args& a) { return CV_MFCRYPTO_Init(a.status); }},
      {"CV_MFCRYPTO_Exit", [](const Args& a) { return CV_MFCRYPTO_Exit(a.status); }},
      {"CV_MFCRYPTO_Select", [](const Args& a) { return CV_MFCRYPTO_Select(a.data, a.reply, a.status); }},
      {"CV_MFCRYPTO_Authenticate", [](const Args& a) { return CV_MFCRYPTO_Authenticate(kParameter, a.status); }},
      {"CV_MFCRYPTO_Read", [](const Args& a) { return CV_MFCRYPTO_Read(kParameter, a.reply, a.status); }},
      {"CV_MFCRYPTO_Write", [](const Args& a) { return CV_MFCRYPTO_Write(kParameter, a.data, a.status); }, 240},
      {"CV_MFCRYPTO_Increment", [](const Args& a) { return CV_MFCRYPTO_Increment(kParameter, a.data, a.status); }},
      {"CV_MFCRYPTO_Decrement", [](const Args& a) { return CV_MFCRYPTO_Decrement(kParameter, a.data, a.status); }},
      {"CV_MFCRYPTO_Restore", [](const Args& a) { return CV_MFCRYPTO_Restore(kParameter, a.status); }},
      {"CV_MFCRYPTO_Transfer", [](const Args& a) { return CV_MFCRYPTO_Transfer(kParameter, a.status); }},
      {"CV_MFCRYPTO_LoadKey",
       [](const Args& a) { return CV_MFCRYPTO_LoadKey(kParameter, a.length, a.data, a.status); }},
      // FeliCa crypto module.
      {"CV_FeliCRYPTO_Init", [](const Args& a) { return CV_FeliCRYPTO_Init(kControl, a.status); }},
      {"CV_FeliCRYPTO_Exit", [](const Args& a) { return CV_FeliCRYPTO_Exit(kControl, a.status); }},
      {"CV_FeliCRYPTO_Setup", [](const Args& a) { return CV_FeliCRYPTO_Setup(kControl, kParameter, a.status); }},
      PASS_THROUGH(CV_FeliCRYPTO_Dispatch),
      {"CV_FeliCRYPTO_LoadKey",
       [](const Args& a) { return CV_FeliCRYPTO_LoadKey(kControl, a.length, a.data, a.status); }},
      // DESFire.
      {"CV_DESFire_Authenticate",
       [](const Args& a) { return CV_DESFire_Authenticate(kControl, kParameter, a.status); }},
      {"CV_DESFire_Read",
       [](const Args& a) {
         return CV_DESFire_Read(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status);
       }},
      {"CV_DESFire_Write",
       [](const Args& a) { return CV_DESFire_Write(kControl, kParameter, a.length, a.data, a.status); }},
      {"CV_DESFire_LoadKey", [](const Args& a) { return CV_DESFire_LoadKey(kParameter, a.length, a.data, a.status); }},
      // Calypso.
      FIXED_TIME(CV_CALYPSO_Select),
      {"CV_CALYPSO_Deselect", [](const Args& a) { return CV_CALYPSO_Deselect(a.status); }},
      FIXED_TIME(CV_CALYPSO_OpenSession),
      {"CV_CALYPSO_CloseSession",
       [](const Args& a) { return CV_CALYPSO_CloseSession(kControl, kParameter, kLimit, a.reply, a.status); }},
      FIXED_TIME(CV_CALYPSO_ReadRecords),
      FIXED_TIME_WRITE(CV_CALYPSO_AppendRecords),
      FIXED_TIME_WRITE(CV_CALYPSO_UpdateRecord),
      FIXED_TIME_WRITE(CV_CALYPSO_WriteRecord),
      FIXED_TIME(CV_CALYPSO_DecreaseCounters),
      FIXED_TIME(CV_CALYPSO_IncreaseCounters),
      FIXED_TIME_WRITE(CV_CALYPSO_Invalidate),
      FIXED_TIME_WRITE(CV_CALYPSO_Rehabilitate),
      FIXED_TIME(CV_CALYPSO_SelectFile),
      {"CV_CALYPSO_ReadBinary",
       [](const Args& a) { return CV_CALYPSO_ReadBinary(kControl, kParameter, a.data, kLimit, a.reply, a.status); }},
      FIXED_TIME_WRITE(CV_CALYPSO_UpdateBinary),
      FIXED_TIME_WRITE(CV_CALYPSO_WriteBinary),
  };
  return rows;
}

// What the exchange must receive for a row: the table's fixed value, the
// caller's for kCaller, the export's own result for kComputed.
struct Expected {
  uint8_t control;
  uint16_t parameter;
  uint32_t length;
  uint16_t time;
  uint16_t limit;
  bool length_computed;
};

Expected ExpectedFor(const Row& row, uint32_t caller_length) {
  const CommandInfo* info = TableRow(row.name);
  if (info == nullptr) {
    ADD_FAILURE() << row.name << " has no row in the command table";
    return {};
  }
  auto pick = [&](int32_t column, uint32_t caller, std::optional<uint32_t> computed, const char* what) -> uint32_t {
    if (column == kCaller) return caller;
    if (column == kComputed) {
      if (!computed) ADD_FAILURE() << row.name << ": the table computes the " << what << ", the test row tells none";
      return computed.value_or(0);
    }
    return static_cast<uint32_t>(column);
  };
  Expected e{};
  e.control = static_cast<uint8_t>(pick(info->control, kControl, std::nullopt, "control"));
  e.parameter = static_cast<uint16_t>(pick(info->parameter, kParameter, std::nullopt, "parameter"));
  e.length = pick(info->length, caller_length, row.computed_length, "length");
  e.time = static_cast<uint16_t>(pick(info->time, kTime, row.computed_time, "time"));
  e.limit = static_cast<uint16_t>(pick(info->limit, kLimit, std::nullopt, "limit"));
  e.length_computed = info->length == kComputed;
  return e;
}

class CommandExportTest : public ::testing::TestWithParam<Row> {
 protected:
  ExchangeRecorder recorder_;
  std::array<uint8_t, 1024> reply_{};
  uint16_t status_ = 0;
};

TEST_P(CommandExportTest, HandsItsRowToTheExchangeAndReturnsItsResult) {
  const Row& row = GetParam();
  const CommandInfo* info = TableRow(row.name);
  ASSERT_NE(info, nullptr) << row.name << " has no row in the command table";
  const Expected expected = ExpectedFor(row, kLength);
  // A count and an error: either comes back as the exchange gave it.
  for (int32_t result : {3, static_cast<int32_t>(CV_E_DATA)}) {
    recorder_.Clear();
    recorder_.Answer(result);
    EXPECT_EQ(row.call(Args{kLength, kData.data(), reply_.data(), &status_}), result);

    ASSERT_EQ(recorder_.requests().size(), 1u) << "one exchange per call";
    const RecordedRequest& sent = recorder_.requests().front();
    EXPECT_EQ(sent.control, expected.control);
    EXPECT_EQ(sent.code, info->code);
    EXPECT_EQ(sent.parameter, expected.parameter);
    EXPECT_EQ(sent.length, expected.length);
    if (expected.length != 0) {
      EXPECT_EQ(sent.data, kData.data()) << "the caller's data, not a copy";
      EXPECT_EQ(sent.data_bytes, std::vector<uint8_t>(kData.begin(), kData.begin() + expected.length));
    } else if (!expected.length_computed) {
      EXPECT_EQ(sent.data, nullptr) << "a command without data passes no data";
    }
    EXPECT_EQ(sent.time, expected.time);
    EXPECT_EQ(sent.limit, expected.limit);
    EXPECT_EQ(sent.reply, expected.limit != 0 ? reply_.data() : nullptr);
    EXPECT_EQ(sent.status, &status_);
  }
}

// The table names the export by its code, both ways: a trace line of the
// export's code reads as the export.
TEST_P(CommandExportTest, CommandTableNamesTheExportByItsCode) {
  const CommandInfo* info = TableRow(GetParam().name);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(corvane::protocol::FindCommand(info->code), info);
  EXPECT_STREQ(corvane::protocol::CommandName(info->code), GetParam().name);
}

// A caller's length keeps all 32 bits on its way to the exchange: one cut to
// 16 bits would send 7 bytes of a 65543-byte request instead of refusing it.
class CallerLengthTest : public CommandExportTest {};

TEST_P(CallerLengthTest, ReachesTheExchangeWhole) {
  const Row& row = GetParam();
  EXPECT_EQ(row.call(Args{0x10000 + kLength, kData.data(), reply_.data(), &status_}), CV_E_LENGTH);
  EXPECT_EQ(row.call(Args{CV_MAX_DATA + 1, kData.data(), reply_.data(), &status_}), CV_E_LENGTH);
  EXPECT_TRUE(recorder_.requests().empty()) << "nothing reaches the line";

  EXPECT_EQ(row.call(Args{CV_MAX_DATA, kData.data(), reply_.data(), &status_}), 0);
  ASSERT_EQ(recorder_.requests().size(), 1u);
  EXPECT_EQ(recorder_.requests().front().length, uint32_t{CV_MAX_DATA});
}

INSTANTIATE_TEST_SUITE_P(AllExports, CommandExportTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

std::vector<Row> CallerLengthRows() {
  std::vector<Row> rows;
  for (const Row& row : Rows()) {
    const CommandInfo* info = TableRow(row.name);
    if (info != nullptr && info->length == kCaller) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(CallerLengthExports, CallerLengthTest, ::testing::ValuesIn(CallerLengthRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Every export named in the command table has a row above, so a command
// added to the table without a checked export shows here.
TEST(CommandExportCoverage, EveryExportOfTheTableIsChecked) {
  std::set<std::string> checked;
  for (const Row& row : Rows()) checked.insert(row.name);
  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    EXPECT_TRUE(checked.count(name)) << name << " has no row";
  }
}

}  // namespace
