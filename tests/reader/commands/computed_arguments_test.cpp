// The exports that compute an argument of the exchange from the caller's:
// inventory mask length, APGen data byte, tag inventory reply time and
// MIFARE write length.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include "protocol/command_table.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using corvane::test::ExchangeRecorder;

class ComputedArgumentTest : public ::testing::Test {
 protected:
  const corvane::test::RecordedRequest& Sent() {
    EXPECT_EQ(recorder_.requests().size(), 1u);
    return recorder_.requests().back();
  }

  ExchangeRecorder recorder_;
  std::array<uint8_t, 300> reply_{};
  uint16_t status_ = 0;
};

struct MaskCase {
  uint8_t mask_bits;
  uint32_t length;  // mask record bytes sent: the bit count and the mask bytes
};
// The cast to int makes the bit count print as a number; a uint8_t would go to the stream as a
// character.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << "mask bits " << int{c.mask_bits}; }

class InventoryMaskTest : public ComputedArgumentTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(InventoryMaskTest, SendsExactlyTheMaskRecord) {
  // 40 bytes is more than the longest record expected, 33. The bytes after the bit count run from
  // 0xC1 to 0xE7, all different, so a shifted or repeated byte shows in the comparison.
  std::array<uint8_t, 40> mask{};
  mask[0] = GetParam().mask_bits;
  for (std::size_t i = 1; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(0xC0 + i);

  CV_ISO15693_Inventory(0x0026, mask.data(), reply_.data(), &status_);

  const auto& sent = Sent();
  EXPECT_EQ(sent.length, GetParam().length);
  // The request carries the caller's own buffer, not a copy of it.
  EXPECT_EQ(sent.data, mask.data());
  EXPECT_EQ(sent.data_bytes, std::vector<uint8_t>(mask.begin(), mask.begin() + GetParam().length));
  EXPECT_EQ(sent.parameter, 0x0026);
}

// The length is one byte for the bit count plus the mask bits rounded up to whole bytes: 8 bits
// give 1 + 1 = 2, 9 give 1 + 2 = 3, and 255 give 1 + 32 = 33. With 0 bits the count goes alone.
INSTANTIATE_TEST_SUITE_P(MaskLengths, InventoryMaskTest,
                         ::testing::Values(MaskCase{0, 1}, MaskCase{1, 2}, MaskCase{2, 2}, MaskCase{3, 2},
                                           MaskCase{4, 2}, MaskCase{5, 2}, MaskCase{6, 2}, MaskCase{7, 2},
                                           MaskCase{8, 2}, MaskCase{9, 3}, MaskCase{64, 9}, MaskCase{65, 10},
                                           MaskCase{255, 33}));

struct ApGenCase {
  uint16_t parameter;
  uint32_t length;
};
void PrintTo(const ApGenCase& c, std::ostream* os) { *os << "parameter " << c.parameter; }

class ApGenTest : public ComputedArgumentTest, public ::testing::WithParamInterface<ApGenCase> {};

TEST_P(ApGenTest, SendsTheDataByteOnlyWithoutBit0x40) {
  const uint8_t data = 0x5A;

  CV_ISO14443Bi_APGen(GetParam().parameter, &data, reply_.data(), &status_);

  const auto& sent = Sent();
  EXPECT_EQ(sent.parameter, GetParam().parameter);
  EXPECT_EQ(sent.length, GetParam().length);
  if (GetParam().length == 1) {
    EXPECT_EQ(sent.data_bytes, std::vector<uint8_t>{0x5A});
  }
  EXPECT_EQ(sent.limit, corvane::protocol::row::ISO14443Bi_APGen.limit) << "the table's limit, whatever the length";
}

// 0xFFBF has every bit set but 0x40 and still sends the byte, while 0x0041 sends none, so no other
// bit decides.
INSTANTIATE_TEST_SUITE_P(Parameters, ApGenTest,
                         ::testing::Values(ApGenCase{0x0040, 0}, ApGenCase{0xFFFF, 0}, ApGenCase{0x0000, 1},
                                           ApGenCase{0xFFBF, 1}, ApGenCase{0x0041, 0}));

struct InventoryTimeCase {
  uint16_t parameter;
  uint16_t time;
};
void PrintTo(const InventoryTimeCase& c, std::ostream* os) { *os << "parameter " << c.parameter; }

class TagInventoryTimeTest : public ComputedArgumentTest, public ::testing::WithParamInterface<InventoryTimeCase> {};

TEST_P(TagInventoryTimeTest, ReplyTimeFollowsSlotCountAndSlotLength) {
  CV_TAG_Inventory(GetParam().parameter, 100, reply_.data(), &status_);

  const auto& sent = Sent();
  EXPECT_EQ(sent.time, GetParam().time);
  EXPECT_EQ(sent.parameter, GetParam().parameter) << "every bit still goes to the reader";
}

// The time is the low four bits plus one, times 10, or times 2 when bit 0x20 is set: 0x0F gives 16
// * 10 = 160 and 0x2F gives 16 * 2 = 32. 0x1F, 0xD0 and 0xFF2F show that the remaining bits do not
// change it.
INSTANTIATE_TEST_SUITE_P(Parameters, TagInventoryTimeTest,
                         ::testing::Values(InventoryTimeCase{0x00, 10}, InventoryTimeCase{0x20, 2},
                                           InventoryTimeCase{0x0F, 160}, InventoryTimeCase{0x2F, 32},
                                           InventoryTimeCase{0x1F, 160}, InventoryTimeCase{0xD0, 10},
                                           InventoryTimeCase{0x01, 20}, InventoryTimeCase{0xFF2F, 32}));

struct WriteCase {
  uint16_t parameter;
  uint32_t length;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << "parameter " << c.parameter; }

class MifareWriteTest : public ComputedArgumentTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(MifareWriteTest, DataLengthFollowsTheBlockCountBits) {
  // Each byte holds its own index, and the 256 bytes cover the longest write, so the prefix
  // compared below exists for every case.
  std::array<uint8_t, 256> blocks{};
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i);

  CV_MFCRYPTO_Write(GetParam().parameter, blocks.data(), &status_);

  const auto& sent = Sent();
  EXPECT_EQ(sent.length, GetParam().length);
  EXPECT_EQ(sent.data_bytes, std::vector<uint8_t>(blocks.begin(), blocks.begin() + GetParam().length));
  EXPECT_EQ(sent.parameter, GetParam().parameter);
}

// Bits 8 to 11 hold the block count less one, at 16 bytes a block: 0x0104 gives 2 * 16 = 32 and
// 0x0F05 gives 16 * 16 = 256. 0x1005 stays at 16, so the top four bits do not count.
INSTANTIATE_TEST_SUITE_P(Parameters, MifareWriteTest,
                         ::testing::Values(WriteCase{0x0005, 16}, WriteCase{0x0F05, 256}, WriteCase{0x1005, 16},
                                           WriteCase{0x0104, 32}, WriteCase{0xFFFF, 256}));

// The exports leave the length check to the exchange: over 512 data bytes
// nothing reaches the line and the exchange's code comes back.
TEST_F(ComputedArgumentTest, RequestOver512BytesIsRefusedBeforeTheLine) {
  std::array<uint8_t, 513> data{};
  EXPECT_EQ(CV_ISO14443A_Transceive(0, 0, 513, data.data(), 10, 16, reply_.data(), &status_), CV_E_LENGTH);
  EXPECT_EQ(CV_TAG_Halt(513, data.data(), &status_), CV_E_LENGTH);
  // The length is checked before the hook is reached, so a refused request leaves no record.
  EXPECT_TRUE(recorder_.requests().empty());

  // 512 is the longest length accepted; the 0 is the recorder's default result.
  EXPECT_EQ(CV_ISO14443A_Transceive(0, 0, 512, data.data(), 10, 16, reply_.data(), &status_), 0);
  ASSERT_EQ(recorder_.requests().size(), 1u);
  EXPECT_EQ(recorder_.requests()[0].length, 512u);
}

}  // namespace
