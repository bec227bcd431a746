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
#include "tests/reader/commands/command_rows.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using corvane::protocol::CommandInfo;
using corvane::protocol::kCaller;
using corvane::protocol::kComputed;
using corvane::test::Args;
using corvane::test::CommandRow;
using corvane::test::CommandRows;
using corvane::test::ExchangeRecorder;
using corvane::test::kControl;
using corvane::test::kData;
using corvane::test::kLength;
using corvane::test::kLimit;
using corvane::test::kParameter;
using corvane::test::kTime;
using corvane::test::RecordedRequest;

const CommandInfo* TableRow(const std::string& name) {
  for (const CommandInfo& info : corvane::protocol::Commands()) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// What the exchange must receive for a row: the table's fixed value, the
// caller's for kCaller, the export's own result for kComputed.
struct Expected {
  uint8_t control;
  uint16_t parameter;
  uint32_t length;
  uint16_t time;
  uint16_t limit;
  // Tells a zero length the export worked out from one the table fixes. Only the fixed zero
  // requires a null data pointer; for a computed zero the pointer is left unchecked.
  bool length_computed;
};

Expected ExpectedFor(const CommandRow& row, uint32_t caller_length) {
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

class CommandExportTest : public ::testing::TestWithParam<CommandRow> {
 protected:
  ExchangeRecorder recorder_;
  std::array<uint8_t, 1024> reply_{};
  uint16_t status_ = 0;
};

TEST_P(CommandExportTest, HandsItsRowToTheExchangeAndReturnsItsResult) {
  const CommandRow& row = GetParam();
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
  const CommandRow& row = GetParam();
  EXPECT_EQ(row.call(Args{0x10000 + kLength, kData.data(), reply_.data(), &status_}), CV_E_LENGTH);
  EXPECT_EQ(row.call(Args{CV_MAX_DATA + 1, kData.data(), reply_.data(), &status_}), CV_E_LENGTH);
  EXPECT_TRUE(recorder_.requests().empty()) << "nothing reaches the line";

  EXPECT_EQ(row.call(Args{CV_MAX_DATA, kData.data(), reply_.data(), &status_}), 0);
  ASSERT_EQ(recorder_.requests().size(), 1u);
  EXPECT_EQ(recorder_.requests().front().length, uint32_t{CV_MAX_DATA});
}

INSTANTIATE_TEST_SUITE_P(AllExports, CommandExportTest, ::testing::ValuesIn(CommandRows()),
                         [](const ::testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });

std::vector<CommandRow> CallerLengthRows() {
  std::vector<CommandRow> rows;
  for (const CommandRow& row : CommandRows()) {
    const CommandInfo* info = TableRow(row.name);
    if (info != nullptr && info->length == kCaller) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(CallerLengthExports, CallerLengthTest, ::testing::ValuesIn(CallerLengthRows()),
                         [](const ::testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });

// Every export named in the command table has a row above, so a command
// added to the table without a checked export shows here.
TEST(CommandExportCoverage, EveryExportOfTheTableIsChecked) {
  std::set<std::string> checked;
  for (const CommandRow& row : CommandRows()) checked.insert(row.name);
  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    EXPECT_TRUE(checked.count(name)) << name << " has no row";
  }
}

}  // namespace
