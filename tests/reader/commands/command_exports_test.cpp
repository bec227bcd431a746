// What every command export hands to the frame exchange: control byte, code,
// parameter, data, reply time and limit, with the caller's values where the
// caller gives them; and that the exchange's result comes back untouched.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "command_table.h"
#include "exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using corvane::testing::ExchangeRecorder;
using corvane::testing::RecordedRequest;

// Distinct caller values, so that a swapped or dropped argument shows.
constexpr uint8_t kControl = 0xA5;
constexpr uint16_t kParameter = 0xBEEF;
constexpr uint32_t kLength = 7;
constexpr uint16_t kTime = 0x1357;
constexpr uint16_t kLimit = 0x0246;
// Marks a row whose data length is the caller's: whatever the call gives.
constexpr uint32_t kFromCaller = 0xFFFFFFFF;

struct Args {
  uint32_t length;
  const uint8_t* data;
  uint8_t* reply;
  uint16_t* status;
};

enum class Reply { kNone, kCaller };

struct Row {
  const char* name;
  std::function<int32_t(const Args&)> call;
  uint8_t control;
  uint8_t code;
  uint16_t parameter;
  uint32_t length;  // data bytes that go on the line (kFromCaller: the call's length)
  uint16_t time;
  uint16_t limit;
  Reply reply;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Caller data: the first byte is 1, so the inventory mask record holds one
// mask bit and thus two bytes.
std::array<uint8_t, 600> MakeData() {
  std::array<uint8_t, 600> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}
const std::array<uint8_t, 600> kData = MakeData();

#define PASS_THROUGH(fn, code)                                                                      \
  Row {                                                                                             \
    #fn,                                                                                            \
        [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, kTime, kLimit, a.reply, a.status); }, \
        kControl, code, kParameter, kFromCaller, kTime, kLimit, Reply::kCaller                          \
  }
#define FIXED_TIME(fn, code, time)                                                                  \
  Row {                                                                                             \
    #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status); }, \
        kControl, code, kParameter, kFromCaller, time, kLimit, Reply::kCaller                           \
  }
#define FIXED_TIME_WRITE(fn, code, time)                                                            \
  Row {                                                                                             \
    #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, a.status); }, kControl, code, \
        kParameter, kFromCaller, time, 0, Reply::kNone                                                  \
  }

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Reader system commands.
      {"CV_Get_SysInfo", [](const Args& a) { return CV_Get_SysInfo(kParameter, a.reply, a.status); }, 0, 0x01,
       kParameter, 0, 3, 128, Reply::kCaller},
      {"CV_Get_SysValue", [](const Args& a) { return CV_Get_SysValue(kParameter, a.status); }, 0, 0x02, kParameter,
       0, 2, 0, Reply::kNone},
      {"CV_Set_SysModes", [](const Args& a) { return CV_Set_SysModes(kParameter, a.status); }, 0, 0x08, kParameter,
       0, 3, 0, Reply::kNone},
      {"CV_Stop_Reader", [](const Args& a) { return CV_Stop_Reader(a.status); }, 0x20, 0x09, 0, 0, 3, 0,
       Reply::kNone},
      {"CV_Reset_Reader", [](const Args& a) { return CV_Reset_Reader(a.status); }, 0x20, 0x0A, 0, 0, 3, 0,
       Reply::kNone},
      {"CV_Set_BaudRate", [](const Args& a) { return CV_Set_BaudRate(kParameter, a.status); }, 0, 0x0B, kParameter,
       0, 2, 0, Reply::kNone},
      {"CV_Connect_Reader", [](const Args& a) { return CV_Connect_Reader(a.data, a.status); }, 0, 0x0C, 0, 5, 3, 0,
       Reply::kNone},
      {"CV_Disconnect_Reader", [](const Args& a) { return CV_Disconnect_Reader(a.status); }, 0, 0x0D, 0, 0, 3, 0,
       Reply::kNone},
      {"CV_Set_RFDriver", [](const Args& a) { return CV_Set_RFDriver(kParameter, a.status); }, 0, 0x0F, kParameter,
       0, 4, 0, Reply::kNone},
      // ISO/IEC 14443.
      {"CV_ISO14443A_Request", [](const Args& a) { return CV_ISO14443A_Request(kParameter, a.reply, a.status); },
       0, 0x10, kParameter, 0, 2, 2, Reply::kCaller},
      {"CV_ISO14443A_Anticollision",
       [](const Args& a) { return CV_ISO14443A_Anticollision(kParameter, a.reply, a.status); }, 0, 0x11,
       kParameter, 0, 5, 5, Reply::kCaller},
      PASS_THROUGH(CV_ISO14443A_Transceive, 0x12),
      {"CV_ISO14443B_Setup", [](const Args& a) { return CV_ISO14443B_Setup(kParameter, a.status); }, 0, 0x15,
       kParameter, 0, 2, 0, Reply::kNone},
      {"CV_ISO14443B_Request", [](const Args& a) { return CV_ISO14443B_Request(kParameter, a.reply, a.status); },
       0, 0x16, kParameter, 0, 10, 192, Reply::kCaller},
      PASS_THROUGH(CV_ISO14443B_Transceive, 0x17),
      // 0xBEEF has bit 0x40 set: no data byte.
      {"CV_ISO14443Bi_APGen",
       [](const Args& a) { return CV_ISO14443Bi_APGen(kParameter, a.data, a.reply, a.status); }, 0, 0x1A,
       kParameter, 0, 2, 27, Reply::kCaller},
      {"CV_ISO14443Bi_Attrib",
       [](const Args& a) { return CV_ISO14443Bi_Attrib(kControl, kParameter, a.data, a.status); }, kControl, 0x1B,
       kParameter, 4, 2, 0, Reply::kNone},
      PASS_THROUGH(CV_ISO14443Bi_Transceive, 0x1C),
      {"CV_ISO14443Bi_DiscWait",
       [](const Args& a) { return CV_ISO14443Bi_DiscWait(kControl, kParameter, a.status); }, kControl, 0x1D,
       kParameter, 0, 10, 0, Reply::kNone},
      PASS_THROUGH(CV_ISO14443C_Transceive, 0x1E),
      PASS_THROUGH(CV_ISO14443AB_Multransceive, 0x1F),
      // ISO 15693; the caller's data is a mask record of one bit: two bytes.
      {"CV_ISO15693_Inventory",
       [](const Args& a) { return CV_ISO15693_Inventory(kParameter, a.data, a.reply, a.status); }, 0, 0x20,
       kParameter, 2, 10, 160, Reply::kCaller},
      {"CV_ISO15693_SetICState",
       [](const Args& a) { return CV_ISO15693_SetICState(kParameter, a.data, a.status); }, 0, 0x21, kParameter, 8,
       2, 0, Reply::kNone},
      PASS_THROUGH(CV_ISO15693_Transceive, 0x22),
      // Contact cards and HSP.
      {"CV_ISO7816_OnOff",
       [](const Args& a) { return CV_ISO7816_OnOff(kControl, kParameter, a.reply, a.status); }, kControl, 0x30,
       kParameter, 0, 60, 32, Reply::kCaller},
      {"CV_ISO7816_Setup", [](const Args& a) { return CV_ISO7816_Setup(kControl, kParameter, a.status); },
       kControl, 0x31, kParameter, 0, 60, 0, Reply::kNone},
      PASS_THROUGH(CV_ISO7816T0_Transceive, 0x32),
      PASS_THROUGH(CV_ISO7816T1_Transceive, 0x33),
      PASS_THROUGH(CV_ISO7816TE_Transceive, 0x34),
      {"CV_ISO7816TE_Setup", [](const Args& a) { return CV_ISO7816TE_Setup(kControl, kParameter, a.status); },
       kControl, 0x35, kParameter, 0, 60, 0, Reply::kNone},
      {"CV_HSP_OnOff", [](const Args& a) { return CV_HSP_OnOff(kControl, kParameter, a.reply, a.status); },
       kControl, 0x38, kParameter, 0, 5, 32, Reply::kCaller},
      PASS_THROUGH(CV_HSP_Transceive, 0x39),
      // Generic tags and discovery.
      {"CV_TAG_ScanOnOff", [](const Args& a) { return CV_TAG_ScanOnOff(kParameter, a.status); }, 0, 0x40,
       kParameter, 0, 2, 0, Reply::kNone},
      {"CV_TAG_Enumerate",
       [](const Args& a) { return CV_TAG_Enumerate(kParameter, kLimit, a.reply, a.status); }, 0, 0x41, kParameter,
       0, 15, kLimit, Reply::kCaller},
      {"CV_TAG_Select",
       [](const Args& a) { return CV_TAG_Select(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status); },
       kControl, 0x42, kParameter, kFromCaller, 2, kLimit, Reply::kCaller},
      {"CV_TAG_Halt", [](const Args& a) { return CV_TAG_Halt(a.length, a.data, a.status); }, 0, 0x43, 0, kFromCaller, 2,
       0, Reply::kNone},
      {"CV_TAG_Setup", [](const Args& a) { return CV_TAG_Setup(kControl, kParameter, a.status); }, kControl, 0x44,
       kParameter, 0, 2, 0, Reply::kNone},
      PASS_THROUGH(CV_TAG_Transceive, 0x45),
      {"CV_TAG_Deselect", [](const Args& a) { return CV_TAG_Deselect(kControl, kParameter, kTime, a.status); },
       kControl, 0x46, kParameter, 0, kTime, 0, Reply::kNone},
      // 0xBEEF: sixteen short slots.
      {"CV_TAG_Inventory",
       [](const Args& a) { return CV_TAG_Inventory(kParameter, kLimit, a.reply, a.status); }, 0, 0x47, kParameter,
       0, 32, kLimit, Reply::kCaller},
      PASS_THROUGH(CV_TAG_TransceiveBlocks, 0x48),
      PASS_THROUGH(CV_TAG_GlobalTransceive, 0x49),
      {"CV_TAG_IsCardPresent",
       [](const Args& a) { return CV_TAG_IsCardPresent(kParameter, kLimit, a.reply, a.status); }, 0, 0x4A,
       kParameter, 0, 15, kLimit, Reply::kCaller},
      PASS_THROUGH(CV_SCARD_Discover, 0x4B),
      // Security access modules.
      {"CV_SAM_Init", [](const Args& a) { return CV_SAM_Init(kControl, kParameter, a.reply, a.status); }, kControl,
       0x50, kParameter, 0, 120, 15, Reply::kCaller},
      {"CV_SAM_Exit", [](const Args& a) { return CV_SAM_Exit(kControl, a.status); }, kControl, 0x51, 0, 0, 2, 0,
       Reply::kNone},
      PASS_THROUGH(CV_SAM_Transceive, 0x52),
      // MIFARE Classic; 0xBEEF asks for fifteen blocks in one write.
      {"CV_MFCRYPTO_Init", [](const Args& a) { return CV_MFCRYPTO_Init(a.status); }, 0, 0x60, 0, 0, 15, 0,
       Reply::kNone},
      {"CV_MFCRYPTO_Exit", [](const Args& a) { return CV_MFCRYPTO_Exit(a.status); }, 0, 0x61, 0, 0, 2, 0,
       Reply::kNone},
      {"CV_MFCRYPTO_Select", [](const Args& a) { return CV_MFCRYPTO_Select(a.data, a.reply, a.status); }, 0, 0x62,
       0, 5, 2, 1, Reply::kCaller},
      {"CV_MFCRYPTO_Authenticate", [](const Args& a) { return CV_MFCRYPTO_Authenticate(kParameter, a.status); }, 0,
       0x63, kParameter, 0, 2, 0, Reply::kNone},
      {"CV_MFCRYPTO_Read", [](const Args& a) { return CV_MFCRYPTO_Read(kParameter, a.reply, a.status); }, 0, 0x64,
       kParameter, 0, 10, 256, Reply::kCaller},
      {"CV_MFCRYPTO_Write", [](const Args& a) { return CV_MFCRYPTO_Write(kParameter, a.data, a.status); }, 0, 0x65,
       kParameter, 240, 10, 0, Reply::kNone},
      {"CV_MFCRYPTO_Increment",
       [](const Args& a) { return CV_MFCRYPTO_Increment(kParameter, a.data, a.status); }, 0, 0x66, kParameter, 4,
       2, 0, Reply::kNone},
      {"CV_MFCRYPTO_Decrement",
       [](const Args& a) { return CV_MFCRYPTO_Decrement(kParameter, a.data, a.status); }, 0, 0x67, kParameter, 4,
       2, 0, Reply::kNone},
      {"CV_MFCRYPTO_Restore", [](const Args& a) { return CV_MFCRYPTO_Restore(kParameter, a.status); }, 0, 0x68,
       kParameter, 0, 2, 0, Reply::kNone},
      {"CV_MFCRYPTO_Transfer", [](const Args& a) { return CV_MFCRYPTO_Transfer(kParameter, a.status); }, 0, 0x69,
       kParameter, 0, 2, 0, Reply::kNone},
      {"CV_MFCRYPTO_LoadKey",
       [](const Args& a) { return CV_MFCRYPTO_LoadKey(kParameter, a.length, a.data, a.status); }, 0, 0x6A,
       kParameter, kFromCaller, 10, 0, Reply::kNone},
      // FeliCa crypto module.
      {"CV_FeliCRYPTO_Init", [](const Args& a) { return CV_FeliCRYPTO_Init(kControl, a.status); }, kControl, 0x6B,
       0, 0, 200, 0, Reply::kNone},
      {"CV_FeliCRYPTO_Exit", [](const Args& a) { return CV_FeliCRYPTO_Exit(kControl, a.status); }, kControl, 0x6C,
       0, 0, 10, 0, Reply::kNone},
      {"CV_FeliCRYPTO_Setup", [](const Args& a) { return CV_FeliCRYPTO_Setup(kControl, kParameter, a.status); },
       kControl, 0x6D, kParameter, 0, 50, 0, Reply::kNone},
      PASS_THROUGH(CV_FeliCRYPTO_Dispatch, 0x6E),
      {"CV_FeliCRYPTO_LoadKey",
       [](const Args& a) { return CV_FeliCRYPTO_LoadKey(kControl, a.length, a.data, a.status); }, kControl, 0x6F, 0,
       kFromCaller, 10, 0, Reply::kNone},
      // DESFire.
      {"CV_DESFire_Authenticate",
       [](const Args& a) { return CV_DESFire_Authenticate(kControl, kParameter, a.status); }, kControl, 0x70,
       kParameter, 0, 5, 0, Reply::kNone},
      {"CV_DESFire_Read",
       [](const Args& a) {
         return CV_DESFire_Read(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status);
       },
       kControl, 0x71, kParameter, kFromCaller, 15, kLimit, Reply::kCaller},
      {"CV_DESFire_Write",
       [](const Args& a) { return CV_DESFire_Write(kControl, kParameter, a.length, a.data, a.status); }, kControl,
       0x72, kParameter, kFromCaller, 15, 0, Reply::kNone},
      {"CV_DESFire_LoadKey",
       [](const Args& a) { return CV_DESFire_LoadKey(kParameter, a.length, a.data, a.status); }, 0, 0x73,
       kParameter, kFromCaller, 5, 0, Reply::kNone},
      // Calypso.
      FIXED_TIME(CV_CALYPSO_Select, 0x80, 660),
      {"CV_CALYPSO_Deselect", [](const Args& a) { return CV_CALYPSO_Deselect(a.status); }, 0, 0x81, 0, 0, 660, 0,
       Reply::kNone},
      FIXED_TIME(CV_CALYPSO_OpenSession, 0x82, 660),
      {"CV_CALYPSO_CloseSession",
       [](const Args& a) { return CV_CALYPSO_CloseSession(kControl, kParameter, kLimit, a.reply, a.status); },
       kControl, 0x83, kParameter, 0, 660, kLimit, Reply::kCaller},
      FIXED_TIME(CV_CALYPSO_ReadRecords, 0x84, 660),
      FIXED_TIME_WRITE(CV_CALYPSO_AppendRecords, 0x85, 660),
      FIXED_TIME_WRITE(CV_CALYPSO_UpdateRecord, 0x86, 660),
      FIXED_TIME_WRITE(CV_CALYPSO_WriteRecord, 0x87, 660),
      FIXED_TIME(CV_CALYPSO_DecreaseCounters, 0x88, 660),
      FIXED_TIME(CV_CALYPSO_IncreaseCounters, 0x89, 660),
      FIXED_TIME_WRITE(CV_CALYPSO_Invalidate, 0x8A, 660),
      FIXED_TIME_WRITE(CV_CALYPSO_Rehabilitate, 0x8B, 660),
      FIXED_TIME(CV_CALYPSO_SelectFile, 0x8C, 660),
      {"CV_CALYPSO_ReadBinary",
       [](const Args& a) { return CV_CALYPSO_ReadBinary(kControl, kParameter, a.data, kLimit, a.reply, a.status); },
       kControl, 0x8D, kParameter, 1, 660, kLimit, Reply::kCaller},
      FIXED_TIME_WRITE(CV_CALYPSO_UpdateBinary, 0x8E, 660),
      FIXED_TIME_WRITE(CV_CALYPSO_WriteBinary, 0x8F, 660),
  };
  return rows;
}

class CommandExportTest : public ::testing::TestWithParam<Row> {
 protected:
  ExchangeRecorder recorder_;
  std::array<uint8_t, 1024> reply_{};
  uint16_t status_ = 0;
};

TEST_P(CommandExportTest, HandsItsRowToTheExchangeAndReturnsItsResult) {
  const Row& row = GetParam();
  // A count and an error: either comes back as the exchange gave it.
  for (int32_t result : {3, static_cast<int32_t>(CV_E_DATA)}) {
    recorder_.Clear();
    recorder_.Answer(result);
    EXPECT_EQ(row.call(Args{kLength, kData.data(), reply_.data(), &status_}), result);

    ASSERT_EQ(recorder_.requests().size(), 1u) << "one exchange per call";
    const RecordedRequest& sent = recorder_.requests().front();
    const uint32_t length = row.length == kFromCaller ? kLength : row.length;
    EXPECT_EQ(sent.control, row.control);
    EXPECT_EQ(sent.code, row.code);
    EXPECT_EQ(sent.parameter, row.parameter);
    EXPECT_EQ(sent.length, length);
    if (length != 0) {
      EXPECT_EQ(sent.data, kData.data()) << "the caller's data, not a copy";
      EXPECT_EQ(sent.data_bytes, std::vector<uint8_t>(kData.begin(), kData.begin() + length));
    }
    EXPECT_EQ(sent.time, row.time);
    EXPECT_EQ(sent.limit, row.limit);
    EXPECT_EQ(sent.reply, row.reply == Reply::kCaller ? reply_.data() : nullptr);
    EXPECT_EQ(sent.status, &status_);
  }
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

TEST_P(CommandExportTest, CommandTableNamesTheExportByItsCode) {
  EXPECT_STREQ(corvane::CommandName(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(AllExports, CommandExportTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

std::vector<Row> CallerLengthRows() {
  std::vector<Row> rows;
  for (const Row& row : Rows()) {
    if (row.length == kFromCaller) rows.push_back(row);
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
  for (const corvane::CommandInfo& info : corvane::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    EXPECT_TRUE(checked.count(name)) << name << " has no row";
  }
}

}  // namespace
