// The simulated reader's firmware loader: blocks in order by their sequence
// byte, the closing record checked against the CRC of what came, the fault
// that refuses a chosen block, the firmware answers after a load, and the
// reader models a scenario names.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/reader/reader_model.h"
#include "sim/reader/sim_firmware_loader.h"
#include "sim/scenario/scenario.h"
#include "tests/sim/model_test_support.h"

namespace corvane::sim {
namespace {

class LoaderModelTest : public ModelTest {
 protected:
  void SetUp() override { Load("{}"); }

  Answer Block(const Bytes& data, uint8_t sequence) { return Do(0, 0, data, 0, sequence); }

  // The long record for the first crc_length bytes of image.
  static Bytes LongRecord(const Bytes& image, size_t crc_length, const std::string& header = "") {
    // Bytes the record does not set stay 0xFF. Length and CRC go in high byte first, so a length
    // of 924 (0x039C) puts 03 in byte 4 and 9C in byte 5. The length must fit 16 bits and not
    // exceed the image, and the header has room for 120 characters.
    Bytes record(128, 0xFF);
    const uint16_t crc = LoaderCrc16(image.data(), crc_length);
    record[4] = static_cast<uint8_t>(crc_length >> 8);
    record[5] = static_cast<uint8_t>(crc_length);
    record[6] = static_cast<uint8_t>(crc >> 8);
    record[7] = static_cast<uint8_t>(crc);
    std::copy(header.begin(), header.end(), record.begin() + 8);
    return record;
  }

  // Sends the image in 512-byte blocks; the status of the last one.
  uint16_t SendBlocks(const Bytes& image) {
    uint16_t status = 0;
    for (size_t at = 0, n = 0; at < image.size(); at += 512, ++n) {
      const size_t end = std::min(image.size(), at + 512);
      status = Block(Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                           image.begin() + static_cast<std::ptrdiff_t>(end)),
                     static_cast<uint8_t>(n))
                   .status;
      if (status != 0) return status;
    }
    return status;
  }

  static Bytes Image(size_t size) {
    Bytes image(size);
    // The i >> 8 term keeps 256-byte stretches from being alike: 256 * 13 is 0 in a byte, so
    // without it image[256] would equal image[0], and a lost or swapped block could pass the CRC
    // unnoticed. With it image[256] is 1 and image[512] is 2.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    return image;
  }
};

TEST_F(LoaderModelTest, CrcOfTheToolsKnownValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // With no bytes to read the result is the start value of the CRC.
  EXPECT_EQ(LoaderCrc16(abc, 0), 0xCAFE);
  EXPECT_EQ(LoaderCrc16(abc, 3), 0xF31C);
}

TEST_F(LoaderModelTest, CompleteLoadAnswersTheCrcAndReportsTheNewFirmware) {
  const Bytes image = Image(1500);
  EXPECT_EQ(Do(8, 3).status, 0x9000);
  ASSERT_EQ(SendBlocks(image), 0);
  // The CRC covers the first 924 bytes only, so this also shows that the record's length, not the
  // number of bytes received, decides what is checked. The firmware answer below still reports all
  // 1500 bytes.
  const Answer closing = Do(0, 0, LongRecord(image, 1500 - 576, "V 03.01.09  24/12/2024"), 1);
  EXPECT_EQ(closing.status, 0);
  const uint16_t crc = LoaderCrc16(image.data(), 1500 - 576);
  EXPECT_EQ(closing.data, (Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
  const Answer firmware = Do(1, 128);
  ASSERT_EQ(firmware.data.size(), 16u);
  // Version 3.1.9, 1500 bytes, the CRC, 24/12/2024 = (24 << 9) | (12 << 5) | 24.
  const uint16_t date = 24 << 9 | 12 << 5 | 24;
  // From byte 7 on: three version numbers, then size, CRC and date, each high byte first. The size
  // 1500 is 0x05DC; the date comes to 12288 + 384 + 24 = 12696, or 0x3198.
  EXPECT_EQ(Bytes(firmware.data.begin() + 7, firmware.data.end()),
            (Bytes{3, 1, 9, 0x05, 0xDC, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc),
                   static_cast<uint8_t>(date >> 8), static_cast<uint8_t>(date)}));
}

TEST_F(LoaderModelTest, ShortRecordCarriesVersionAndDateAsBytes) {
  const Bytes image = Image(600);
  ASSERT_EQ(SendBlocks(image), 0);
  const uint16_t crc = LoaderCrc16(image.data(), 600);
  const Answer closing =
      Do(0, 0, {7, 8, 9, 0x02, 0x58, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x16, 0x6F}, 1);
  EXPECT_EQ(closing.status, 0);
  const Answer firmware = Do(1, 128);
  EXPECT_EQ(Bytes(firmware.data.begin() + 7, firmware.data.begin() + 10), (Bytes{7, 8, 9}));
  EXPECT_EQ(Bytes(firmware.data.begin() + 14, firmware.data.end()), (Bytes{0x16, 0x6F}));
}

TEST_F(LoaderModelTest, OlderReaderReportsItsTextForm) {
  // The scenario's own version and date differ from those in the record, so the checks below can
  // only succeed if the load replaced them.
  Load(R"({"reader": {"model": "kv-610", "firmware_text": {"version": "01.00.00", "date": "01/01/2009"}}})");
  const Bytes image = Image(700);
  ASSERT_EQ(SendBlocks(image), 0);
  ASSERT_EQ(Do(0, 0, LongRecord(image, 700, "V 02.05.01  03/04/2012"), 1).status, 0);
  const Answer firmware = Do(1, 128);
  ASSERT_EQ(firmware.data.size(), 30u);
  EXPECT_EQ(std::string(firmware.data.begin() + 8, firmware.data.begin() + 16), "02.05.01");
  EXPECT_EQ(std::string(firmware.data.begin() + 20, firmware.data.begin() + 30), "03/04/2012");
  // This form has the size in bytes 4 and 5, high byte first: 700 is 0x02BC.
  EXPECT_EQ(firmware.data[4] << 8 | firmware.data[5], 700);
}

TEST_F(LoaderModelTest, BlockOutOfOrderIsRefusedAndSoIsTheClose) {
  const Bytes image = Image(2048);
  EXPECT_EQ(Block(Bytes(512, 1), 0).status, 0);
  EXPECT_EQ(Block(Bytes(512, 2), 2).status, 0x00F1) << "block 1 skipped";
  EXPECT_EQ(Block(Bytes(512, 3), 3).status, 0x00F1) << "the load stays refused";
  EXPECT_EQ(Do(0, 0, LongRecord(image, 0), 1).status, 0x00F1);
  // The first block overwrote the old firmware: it is gone, not kept.
  EXPECT_EQ(Do(1, 128).data[9], 0xFF);
}

// What the loader's protocol implies: the first block overwrites the code,
// so from then on the reader has no valid firmware until a load completes.
// It says so with an erased firmware identity (every byte 0xFF) and bit 0
// of selector 8's last byte, whatever else it is asked in between.
TEST_F(LoaderModelTest, FromTheFirstBlockTheFirmwareIsInvalidUntilALoadCompletes) {
  const Bytes valid = Do(1, 128).data;
  ASSERT_EQ(valid.size(), 16u);
  EXPECT_EQ(Do(1, 8).data[7] & 0x01, 0) << "valid firmware to begin with";
  EXPECT_EQ(Block(Bytes(512, 1), 0).status, 0);
  const auto invalid = [this, &valid] {
    const Bytes firmware = Do(1, 128).data;
    EXPECT_EQ(firmware.size(), 16u);
    EXPECT_EQ(Bytes(firmware.begin(), firmware.begin() + 7), Bytes(valid.begin(), valid.begin() + 7));
    EXPECT_EQ(Bytes(firmware.begin() + 7, firmware.end()), Bytes(9, 0xFF));
    const Bytes layout = Do(1, 8).data;
    EXPECT_EQ(layout.size(), 8u);
    EXPECT_EQ(layout[7] & 0x01, 1);
  };
  invalid();
  // Identity questions and a system mode do not bring it back, nor does a
  // close that the CRC refuses.
  Do(1, 0);
  Do(1, 4);
  Do(8, 3);
  invalid();
  const Bytes image = Image(1024);
  ASSERT_EQ(SendBlocks(image), 0);
  Bytes record = LongRecord(image, 1024, "V 03.01.09  24/12/2024");
  record[7] ^= 1;
  EXPECT_EQ(Do(0, 0, record, 1).status, 0x00F4);
  invalid();
  // A complete load does.
  ASSERT_EQ(SendBlocks(image), 0);
  ASSERT_EQ(Do(0, 0, LongRecord(image, 1024, "V 03.01.09  24/12/2024"), 1).status, 0);
  const Bytes firmware = Do(1, 128).data;
  EXPECT_EQ(Bytes(firmware.begin() + 7, firmware.begin() + 10), (Bytes{3, 1, 9}));
  EXPECT_EQ(Do(1, 8).data[7] & 0x01, 0);
}

TEST_F(LoaderModelTest, OlderReaderErasesItsTextForm) {
  Load(R"({"reader": {"model": "kv-610", "firmware_text": {"version": "01.00.00", "date": "01/01/2009"}}})");
  EXPECT_EQ(Block(Bytes(100, 1), 0).status, 0);
  const Bytes firmware = Do(1, 128).data;
  ASSERT_EQ(firmware.size(), 30u);
  EXPECT_EQ(Bytes(firmware.begin() + 4, firmware.end()), Bytes(26, 0xFF));
}

TEST_F(LoaderModelTest, ALoadStartsWithBlockZero) {
  EXPECT_EQ(Block(Bytes(16, 1), 1).status, 0x00F1);
  // After a refusal, block 0 starts a new load.
  const Bytes image = Image(1024);
  ASSERT_EQ(SendBlocks(image), 0);
  EXPECT_EQ(Do(0, 0, LongRecord(image, 1024), 1).status, 0);
}

TEST_F(LoaderModelTest, RepeatedSequenceByteIsOutOfOrder) {
  EXPECT_EQ(Block(Bytes(512, 1), 0).status, 0);
  // After block 0 the reader expects 1, so sending the same block again is not taken as a harmless
  // repeat, nor as the start of a new load.
  EXPECT_EQ(Block(Bytes(512, 1), 0).status, 0x00F1);
}

TEST_F(LoaderModelTest, CrcMismatchIsRefusedWithF4) {
  const Bytes image = Image(1024);
  ASSERT_EQ(SendBlocks(image), 0);
  Bytes record = LongRecord(image, 1024);
  // One flipped bit in the low CRC byte, with the length left right, isolates the comparison
  // itself.
  record[7] ^= 1;
  EXPECT_EQ(Do(0, 0, record, 1).status, 0x00F4);
  // A CRC length beyond what came cannot match either.
  ASSERT_EQ(SendBlocks(image), 0);
  record = LongRecord(image, 1024);
  // The length 1024 is 0x0400; a high byte of 0x10 makes it 0x1000 = 4096, four times what was
  // sent.
  record[4] = 0x10;
  EXPECT_EQ(Do(0, 0, record, 1).status, 0x00F4);
}

TEST_F(LoaderModelTest, SequenceWrapsAfter255) {
  // Blocks 0 to 256, the last with sequence 0 again. If that block started a new load, only 512
  // bytes would be held and the 1000-byte check below would fail.
  const Bytes image = Image(257 * 512);
  ASSERT_EQ(SendBlocks(image), 0);
  // The CRC length is 16 bits; 1000 bytes are checked.
  EXPECT_EQ(Do(0, 0, LongRecord(image, 1000), 1).status, 0);
}

TEST_F(LoaderModelTest, NewLoadAfterIdentityOrSystemModeForgetsAnOldOne) {
  const Bytes image = Image(1024);
  EXPECT_EQ(Block(Bytes(512, 9), 0).status, 0);
  EXPECT_EQ(Block(Bytes(512, 9), 1).status, 0);  // abandoned here
  // Without this command the reader would be waiting for block 2 and would refuse the block 0 that
  // follows. The matching CRC then shows that none of the abandoned bytes stayed in front of the
  // new image.
  Do(1, 0);
  ASSERT_EQ(SendBlocks(image), 0);
  EXPECT_EQ(Do(0, 0, LongRecord(image, 1024), 1).status, 0);
  EXPECT_EQ(Block(Bytes(512, 9), 0).status, 0);
  Do(8, 3);
  ASSERT_EQ(SendBlocks(image), 0);
  EXPECT_EQ(Do(0, 0, LongRecord(image, 1024), 1).status, 0);
}

TEST_F(LoaderModelTest, RecordOfAnotherLengthIsRefused) { EXPECT_EQ(Do(0, 0, Bytes(10, 0), 1).status, 0x6700); }

TEST_F(LoaderModelTest, ScenarioRefusesAChosenBlock) {
  Load(R"({"reader": {"loader": {"refuse_block": 2, "refuse_status": "00F4"}}})");
  const Bytes image = Image(2048);
  EXPECT_EQ(Block(Bytes(512, 1), 0).status, 0);
  EXPECT_EQ(Block(Bytes(512, 1), 1).status, 0);
  EXPECT_EQ(Block(Bytes(512, 1), 2).status, 0x00F4);
  // Each load is refused at the same block; the default status is 0x00F1.
  Load(R"({"reader": {"loader": {"refuse_block": 0}}})");
  // SendBlocks stops at the first block here. The second run shows that the fault is not used up
  // by the first.
  EXPECT_EQ(SendBlocks(image), 0x00F1);
  EXPECT_EQ(SendBlocks(image), 0x00F1);
}

struct ModelCase {
  const char* name;
  // Three bytes for kv-610 and six for the others, so the whole answer has 7 or 10 bytes.
  Bytes selector0;  // after the serial number
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ReaderModels : public LoaderModelTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ReaderModels, SelectorZeroAndEight) {
  // The raw string ends inside the quotes of the model's value; the text added after the name
  // closes them and both objects.
  Load(std::string(R"({"reader": {"serial": "DE AD BE EF", "model": ")") + GetParam().name + "\"}}");
  Bytes expected = {0xDE, 0xAD, 0xBE, 0xEF};
  expected.insert(expected.end(), GetParam().selector0.begin(), GetParam().selector0.end());
  EXPECT_EQ(Do(1, 0).data, expected);
  EXPECT_EQ(Do(1, 8).data.size(), 8u);
  EXPECT_EQ(Do(1, 4).data, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

// One model per way the host's loader takes a reader.
INSTANTIATE_TEST_SUITE_P(Models, ReaderModels,
                         ::testing::Values(ModelCase{"kv-610", {0x01, 0x02, 0x03}},
                                           ModelCase{"kv-613", {0x4B, 0x05, 0x21, 0x00, 0x00, 0x00}},
                                           ModelCase{"tg-9", {0x50, 0x10, 0x13, 0x00, 0x00, 0x00}},
                                           ModelCase{"hw-pd-81x", {0x51, 0x22, 0x11, 0x00, 0x00, 0x00}},
                                           ModelCase{"zb-7jk", {0x52, 0x01, 0x05, 0x00, 0x00, 0x00}},
                                           ModelCase{"zb-7qq", {0x5A, 0x01, 0x05, 0x00, 0x00, 0x00}},
                                           ModelCase{"ln-pd-81x-a", {0x30, 0x31, 0x11, 0x05, 0x0F, 0x02}},
                                           ModelCase{"zb-612", {0x30, 0x31, 0x12, 0x05, 0x00, 0x00}},
                                           ModelCase{"ln-pd-81x-b", {0x30, 0x31, 0x14, 0x05, 0x0F, 0x02}},
                                           ModelCase{"pd-82x", {0x30, 0x31, 0x20, 0x05, 0x0F, 0x02}},
                                           ModelCase{"hw-13", {0x30, 0x31, 0x13, 0x05, 0x00, 0x00}},
                                           ModelCase{"hw-15", {0x30, 0x31, 0x15, 0x05, 0x00, 0x00}}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(LoaderScenario, BadFieldsAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"reader": {"model": "kv-999"}})", "reader.model: unknown reader model (kv-610, "},
      {R"({"reader": {"model": "tg-9", "product_id": 80}})", "reader.model: give either model or product_id"},
      {R"({"reader": {"loader": {"refuse": 1}}})", "reader.loader.refuse: unknown field"},
      {R"({"reader": {"loader": {"refuse_block": -1}}})", "reader.loader.refuse_block: must not be negative"},
  };
  for (const auto& [json, message] : cases) {
    const std::string refusal = ScenarioRefusal(json);
    // A search, not a comparison, because the first message breaks off within the list of known
    // models; a new model then needs no change here.
    EXPECT_NE(refusal.find(std::string("s.json: ") + message), std::string::npos) << json << ": " << refusal;
  }
}

TEST(LoaderScenario, ModelKeepsAGivenSelector8) {
  const Scenario s = ParseScenario(R"({"reader": {"model": "zb-7jk", "selector8": "01 02 03 04 05 06 07 08"}})", "t");
  EXPECT_EQ(s.reader.selector8, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // The serial number fills bytes 0 to 3, so byte 4 is the first one from the model. Giving
  // selector8 leaves that part of the model in force.
  EXPECT_EQ(s.reader.selector0[4], 0x52);
}

}  // namespace
}  // namespace corvane::sim
