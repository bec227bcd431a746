// CV_TOOL_LoadFirmware against a scripted reader: what goes on the line for
// each kind of reader (blocks, sequence bytes, the final record), the
// progress messages in order and when they arrive, the refusals, and the
// checks that keep a bad file from being sent at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/image_file.h"
#include "tests/reader/tools/tool_test_support.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

using corvane::firmware::ToolCrc16;
using corvane::test::Answer;
using corvane::test::Bytes;
using corvane::test::IntelHexOf;
using corvane::test::Pattern;
using corvane::test::ReaderReply;
using corvane::test::ScratchDir;
using corvane::test::ScriptedReader;
using corvane::test::SentRequest;
using corvane::test::WriteText;

// Blocks and the final command share this code; the control byte tells them apart, 0 for a block
// and 1 for the final command.
constexpr uint8_t kFirmwareCode = 0;
// The long record opens with the first four bytes. The last four differ from them, so a record
// built from the wrong half would show.
const Bytes kSelector8 = {0xA1, 0xA2, 0xA3, 0xA4, 0xB5, 0xB6, 0xB7, 0xB8};

// A ten-byte identity answer in which the tests vary two bytes: the product at index 4 and the
// hardware at index 6.
Bytes Selector0(uint8_t product, uint8_t hardware) {
  return {0x12, 0x34, 0x56, 0x78, product, 0x05, hardware, 0x00, 0x00, 0x00};
}

// A reader's loader as the host sees it: identity answers, blocks and the
// final command; a test changes the answers it cares about.
struct LoaderScript {
  // Hardware 0x12 is the plain case: start offset 0x1400, system mode first, CRC over the whole
  // part and the long record.
  ReaderReply selector0 = Answer(Selector0(0x33, 0x12));
  ReaderReply selector8 = Answer(kSelector8);
  // The block (from 0) to refuse, and how.
  std::optional<size_t> refused_block;
  // Sent when refused_block is set. The exchange result is 0 here, so the status word alone makes
  // it a refusal.
  ReaderReply refusal{0, 0x00F1, {}, true};
  // Two bytes are what a finished load expects: their count is the result 2 of
  // CV_TOOL_LoadFirmware, and their value 0x1234 is the lParam of the last message.
  ReaderReply final_reply = Answer({0x12, 0x34}, 0x0000);
};

// Builds the handler that answers each request by its code, parameter and control byte. The script
// is copied in, so a temporary will do. The block count sits behind a shared pointer because the
// lambda cannot change its own captures and copies of the handler must go on with one count.
ScriptedReader::Handler Loader(const LoaderScript& script) {
  auto blocks = std::make_shared<size_t>(0);
  return [script, blocks](const SentRequest& r) -> ReaderReply {
    if (r.code == 1 && r.parameter == 0) return script.selector0;
    if (r.code == 1 && r.parameter == 8) return script.selector8;
    // A nonzero status just before the first block. The case of a block without an answer needs
    // it, to show that this old status is not taken for the block's.
    if (r.code == 8) return Answer({}, 0x9000);
    if (r.code == kFirmwareCode && r.control == 0) {
      // The refused block is counted too, so refused_block = 0 refuses the first one sent.
      const size_t index = (*blocks)++;
      if (script.refused_block && *script.refused_block == index) return script.refusal;
      return Answer({}, 0x0000);
    }
    if (r.code == kFirmwareCode && r.control == 1) return script.final_reply;
    // A request outside the expected set gets a refusing status instead of passing unnoticed.
    return Answer({}, 0x6D00);
  };
}

// Pairs a message with how far the transfer had come, so that a test can check messages and
// requests against each other in one order.
struct Posted {
  UINT message;
  WPARAM w_param;
  LPARAM l_param;
  size_t exchanges;  // requests the reader had seen when it was dispatched
};

// A window of the test's thread that writes down what it is dispatched.
class RecordingWindow {
 public:
  // The object goes in as the window's user data and Procedure takes it out again, so it must stay
  // at its address while the window lives.
  RecordingWindow() : handle_(CreateMessageWindow(&RecordingWindow::Procedure, this)) {}
  ~RecordingWindow() {
    if (handle_ != nullptr) DestroyWindow(handle_);
  }
  // Gives out the member itself, so a handle that Procedure sets to null is null through this
  // pointer as well.
  HWND* address() { return &handle_; }
  HWND handle() const { return handle_; }
  // Without this call messages are written down with 0 exchanges. The reader must outlive the
  // dispatches, as its request list is read in each of them.
  void Watch(const ScriptedReader* reader) { reader_ = reader; }
  // Dispatches what is still waiting (the final message comes after the
  // load's last dispatch).
  void DrainAfter() {
    MSG message;
    while (PeekMessage(&message, handle_, 0, 0, PM_REMOVE)) DispatchMessage(&message);
  }
  std::vector<Posted> progress() const {
    std::vector<Posted> out;
    // Progress arrives as message 1026; the tests' own messages have other numbers and stay in
    // dispatched.
    for (const auto& p : dispatched)
      if (p.message == 1026) out.push_back(p);
    return out;
  }

  std::vector<Posted> dispatched;
  // Lets the window vanish in its first recorded dispatch, in the middle of a load.
  bool destroy_on_first = false;
  // Each dispatch of this message posts it again, while echoes_left lasts;
  // the echoes are counted, not written down.
  UINT echo = 0;
  size_t echoes_left = 0;
  size_t echoes = 0;

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    auto* self = static_cast<RecordingWindow*>(GetWindowUserData(window));
    if (self->echo != 0 && message == self->echo) {
      ++self->echoes;
      if (self->echoes_left > 0) {
        --self->echoes_left;
        PostMessage(window, message, w_param, l_param);
      }
      return 0;
    }
    self->dispatched.push_back(
        {message, w_param, l_param, self->reader_ != nullptr ? self->reader_->sent().size() : 0});
    if (self->destroy_on_first) {
      DestroyWindow(self->handle_);
      self->handle_ = nullptr;
    }
    return 0;
  }

  HWND handle_;
  const ScriptedReader* reader_ = nullptr;
};

// Writes firmware files into a scratch folder and sorts what the reader received into blocks and
// the final command, for the plain tests and the parameterised suites alike.
class LoaderTest : public ::testing::Test {
 protected:
  // A firmware file whose image is `offset` bytes of 0x00 and then the part.
  std::string FirmwareFile(uint32_t offset, const Bytes& part, const std::string& name = "fw.hex") {
    // The filler ahead of the part makes the first block match the part's beginning when the load
    // skips exactly offset bytes.
    image_ = Bytes(offset, 0x00);
    image_.insert(image_.end(), part.begin(), part.end());
    WriteText(dir_ / name, IntelHexOf(image_));
    return dir_ / name;
  }

  std::vector<SentRequest> Blocks(const ScriptedReader& reader) const {
    std::vector<SentRequest> blocks;
    for (const auto& r : reader.WithCode(kFirmwareCode))
      if (r.control == 0) blocks.push_back(r);
    return blocks;
  }
  // Gives nothing when the load ended before its final command, which is what the refusal tests
  // look for.
  std::optional<SentRequest> Final(const ScriptedReader& reader) const {
    for (const auto& r : reader.WithCode(kFirmwareCode))
      if (r.control == 1) return r;
    return std::nullopt;
  }

  ScratchDir dir_;
  Bytes image_;
};

struct TransferCase {
  const char* name;
  size_t part;
  // Every block takes 512 bytes until the rest is smaller: 1025 gives 512, 512 and 1.
  std::vector<size_t> block_sizes;
  // The bytes still to send before the block, times 256, plus the number of blocks. For 1025 bytes
  // in 3 blocks: 1025 * 256 + 3, then 513 * 256 + 3, then 1 * 256 + 3.
  std::vector<LPARAM> block_params;
};

// GoogleTest finds this by its name and prints the case name in failures instead of a dump of the
// struct's bytes.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface and not TestWithParam, because LoaderTest already brings in ::testing::Test
// and a second copy of that base would make the class ambiguous.
class Transfer : public LoaderTest, public ::testing::WithParamInterface<TransferCase> {};

// Hardware byte 0x12: start offset 0x1400, CRC over the whole part, long
// record, system mode 3 first.
TEST_P(Transfer, BlocksSequenceBytesAndProgressInOrder) {
  const TransferCase& c = GetParam();
  const Bytes part = Pattern(c.part);
  const std::string path = FirmwareFile(0x1400, part);
  ScriptedReader reader(Loader(LoaderScript{}));
  RecordingWindow window;
  window.Watch(&reader);
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), 2);
  // Taken before the drain, to tell the messages the load dispatched itself from the one it leaves
  // waiting.
  const size_t during = window.dispatched.size();
  window.DrainAfter();

  const std::vector<SentRequest>& sent = reader.sent();
  // Three requests go ahead of the blocks, namely selector 0, selector 8 and the system mode, and
  // the final command follows them. The assertion also guards the indexing below.
  ASSERT_EQ(sent.size(), 3 + c.block_sizes.size() + 1);
  EXPECT_EQ(sent[0].code, 1);
  EXPECT_EQ(sent[0].parameter, 0);
  EXPECT_EQ(sent[1].code, 1);
  EXPECT_EQ(sent[1].parameter, 8);
  EXPECT_EQ(sent[2].code, 8);
  EXPECT_EQ(sent[2].parameter, 3);
  const std::vector<SentRequest> blocks = Blocks(reader);
  ASSERT_EQ(blocks.size(), c.block_sizes.size());
  // Where the next block starts in the part; it moves on by the expected size, so a gap or an
  // overlap shows as wrong data.
  size_t at = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(blocks[i].data.size(), c.block_sizes[i]);
    EXPECT_TRUE(blocks[i].data == Bytes(part.begin() + static_cast<std::ptrdiff_t>(at),
                                        part.begin() + static_cast<std::ptrdiff_t>(at + c.block_sizes[i])));
    EXPECT_EQ(blocks[i].sequence, static_cast<int>(i));
    EXPECT_EQ(blocks[i].control, 0);
    EXPECT_EQ(blocks[i].parameter, 0);
    EXPECT_EQ(blocks[i].time, 10);
    EXPECT_EQ(blocks[i].limit, 0);
    at += c.block_sizes[i];
  }
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  // The final command is given time 100 where a block has 10, and limit 2, the size of the answer
  // a finished load needs.
  EXPECT_EQ(final_record->time, 100);
  EXPECT_EQ(final_record->limit, 2);
  ASSERT_EQ(final_record->data.size(), 128u);
  const uint16_t crc = ToolCrc16(part.data(), static_cast<uint16_t>(c.part));
  // Selector 8's first four bytes, then the CRC length and the CRC, each with its high byte first.
  // For 1025 bytes the length is 0x04, 0x01.
  EXPECT_EQ(Bytes(final_record->data.begin(), final_record->data.begin() + 8),
            (Bytes{0xA1, 0xA2, 0xA3, 0xA4, static_cast<uint8_t>(c.part >> 8), static_cast<uint8_t>(c.part),
                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
  // A plain hex file has no load header, so the 120 bytes kept for it hold the fill.
  EXPECT_EQ(Bytes(final_record->data.begin() + 8, final_record->data.end()), Bytes(120, 0xFF));

  // (0, CRC) before the first block; each block's message dispatched before
  // the next request; the final one waits for the caller.
  const std::vector<Posted> progress = window.progress();
  ASSERT_EQ(progress.size(), 1 + blocks.size() + 1);
  EXPECT_EQ(progress[0].w_param, 0u);
  EXPECT_EQ(progress[0].l_param, crc);
  EXPECT_EQ(progress[0].exchanges, 4u) << "delivered with the first block's dispatch";
  // Block i is request 4 + i, counting the three before it and itself. A message held back until
  // after the next request would show one more.
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(progress[1 + i].w_param, i + 1);
    EXPECT_EQ(progress[1 + i].l_param, c.block_params[i]);
    EXPECT_EQ(progress[1 + i].exchanges, 4 + i) << "block " << i + 1 << "'s message before the next request";
  }
  // The CRC message and one for each block; the final message is posted after the last dispatch
  // and so is missing here.
  EXPECT_EQ(during, 1 + blocks.size());
  EXPECT_EQ(progress.back().w_param, 255u);
  EXPECT_EQ(progress.back().l_param, 0x1234);
}

// 1024 is an exact multiple and must not add an empty third block; 1025 leaves a last block of one
// byte; 7 stays below one block.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Transfer,
    ::testing::Values(TransferCase{"TwoBlocks", 1024, {512, 512}, {1024 * 256 + 2, 512 * 256 + 2}},
                      TransferCase{"ThreeBlocks", 1025, {512, 512, 1}, {1025 * 256 + 3, 513 * 256 + 3, 1 * 256 + 3}},
                      TransferCase{"OneShortBlock", 7, {7}, {7 * 256 + 1}}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, Product51TakesTheCrcOver9424Of10000BytesAndTheLongRecord) {
  const Bytes part = Pattern(10000);
  const std::string path = FirmwareFile(0x5000, part);
  LoaderScript script;
  script.selector0 = Answer(Selector0(0x51, 0x21));
  ScriptedReader reader(Loader(script));
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  const std::vector<SentRequest> blocks = Blocks(reader);
  // 19 full blocks carry 9728 bytes and the twentieth the other 272. The bytes left out of the CRC
  // are still sent.
  ASSERT_EQ(blocks.size(), 20u);
  EXPECT_TRUE(blocks[0].data == Bytes(part.begin(), part.begin() + 512));
  EXPECT_EQ(blocks[19].data.size(), 10000u - 19 * 512);
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  ASSERT_EQ(final_record->data.size(), 128u);
  // 10000 - 576 = 9424, which is 0x24D0 in the record.
  const uint16_t crc = ToolCrc16(part.data(), 9424);
  EXPECT_EQ(Bytes(final_record->data.begin(), final_record->data.begin() + 8),
            (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0x24, 0xD0, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
}

// Every row of the classification: where the part starts, whether system
// mode 3 goes first, how much the CRC length leaves out, which record ends.
struct KindCase {
  const char* name;
  Bytes selector0;
  uint32_t offset;
  bool system_mode;
  // Bytes at the end of the part that the CRC length leaves out. With 7680 of 8000 left out, the
  // length is 320.
  uint32_t crc_window;
  size_t record_size;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ReaderKinds : public LoaderTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ReaderKinds, OffsetSystemModeCrcLengthAndRecord) {
  const KindCase& c = GetParam();
  const Bytes part = Pattern(8000, 9);
  const std::string path = FirmwareFile(c.offset, part);
  LoaderScript script;
  script.selector0 = Answer(c.selector0);
  ScriptedReader reader(Loader(script));
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  EXPECT_EQ(reader.WithCode(8).size(), c.system_mode ? 1u : 0u);
  const std::vector<SentRequest> blocks = Blocks(reader);
  // 8000 bytes are 15 full blocks, or 7680 bytes, and one of 320.
  ASSERT_EQ(blocks.size(), 16u);
  EXPECT_TRUE(blocks[0].data == Bytes(part.begin(), part.begin() + 512)) << "the part starts at the offset";
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  ASSERT_EQ(final_record->data.size(), c.record_size);
  const auto crc_length = static_cast<uint16_t>(8000 - c.crc_window);
  // The CRC length follows four selector 8 bytes in the long record, but three version bytes in
  // the short one.
  const size_t at = c.record_size == 128 ? 4 : 3;
  EXPECT_EQ(final_record->data[at] << 8 | final_record->data[at + 1], crc_length);
  EXPECT_EQ(final_record->data[at + 2] << 8 | final_record->data[at + 3], ToolCrc16(part.data(), crc_length));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReaderKinds,
                         ::testing::Values(KindCase{"Older", Bytes(7, 0x51), 0x1000, false, 0, 128},
                                           KindCase{"OlderOfNoBytes", {}, 0x1000, false, 0, 128},
                                           KindCase{"TG9", Selector0(0x50, 0x00), 0x2000, false, 0, 9},
                                           KindCase{"TG9OnHardware11", Selector0(0x50, 0x11), 0x2000, true, 576, 9},
                                           KindCase{"HW81x", Selector0(0x51, 0x00), 0x5000, false, 576, 128},
                                           KindCase{"ZB7JK", Selector0(0x52, 0x00), 0x1000, true, 0, 9},
                                           // 0x52 and 0x5A count as hardware 0x20 whatever byte 6 says.
                                           KindCase{"ZB7QQOnHardware15", Selector0(0x5A, 0x15), 0x1000, true, 0, 9},
                                           KindCase{"Hardware11", Selector0(0x33, 0x11), 0x1400, true, 576, 128},
                                           KindCase{"Hardware12", Selector0(0x33, 0x12), 0x1400, true, 0, 128},
                                           KindCase{"Hardware14", Selector0(0x33, 0x14), 0x1400, true, 576, 128},
                                           KindCase{"Hardware20", Selector0(0x4B, 0x20), 0x1400, true, 0, 128},
                                           KindCase{"Hardware13", Selector0(0x33, 0x13), 0x1000, true, 0, 128},
                                           KindCase{"Hardware15", Selector0(0x4A, 0x15), 0x1000, true, 7680, 9}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// The short records: version, build and date from the ".a04" header's
// digits; CRC length and CRC between them.
struct ShortCase {
  const char* name;
  Bytes selector0;
  uint32_t offset;
  uint32_t crc_window;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortRecords : public LoaderTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortRecords, CarryVersionAndPackedDate) {
  const ShortCase& c = GetParam();
  const Bytes part = Pattern(9000, 3);
  std::string header = "V 02.04.17  15/03/2011 build of the test";
  // The load header is 120 characters long and the hex records start right after it, so the text
  // is padded to that length.
  header.resize(120, ' ');
  image_ = Bytes(c.offset, 0x00);
  image_.insert(image_.end(), part.begin(), part.end());
  WriteText(dir_ / "fw.a04", header + IntelHexOf(image_));
  LoaderScript script;
  script.selector0 = Answer(c.selector0);
  ScriptedReader reader(Loader(script));
  ASSERT_EQ(CV_TOOL_LoadFirmware((dir_ / "fw.a04").c_str(), nullptr), 2);
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  // For the 7680 case this is 1320, or 0x0528; the other cases cover all 9000 bytes.
  const auto crc_length = static_cast<uint16_t>(9000 - c.crc_window);
  const uint16_t crc = ToolCrc16(part.data(), crc_length);
  // Version 02.04 and build 17 come first and the packed date last. For 15/03/2011, byte 7 is 2 *
  // (2011 - 2000) + 3 / 8 = 22 = 0x16, and byte 8 is (3 % 8) * 32 + 15 = 111 = 0x6F. The month is
  // thus split over both bytes.
  EXPECT_EQ(final_record->data,
            (Bytes{2, 4, 17, static_cast<uint8_t>(crc_length >> 8), static_cast<uint8_t>(crc_length),
                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x16, 0x6F}));
}

INSTANTIATE_TEST_SUITE_P(Products, ShortRecords,
                         ::testing::Values(ShortCase{"TG9", Selector0(0x50, 0x00), 0x2000, 0},
                                           ShortCase{"ZB7JK", Selector0(0x52, 0x00), 0x1000, 0},
                                           ShortCase{"ZB7QQ", Selector0(0x5A, 0x00), 0x1000, 0},
                                           ShortCase{"Hardware15", Selector0(0x33, 0x15), 0x1000, 7680}),
                         [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, LongRecordCarriesTheLoadHeader) {
  std::string header = "V 01.02.03  01/12/2024";
  // Padding that differs from the 0xFF fill shows that the record's last 120 bytes come from the
  // file up to the end.
  header.resize(120, '-');
  image_ = Bytes(0x1400, 0x00);
  const Bytes part = Pattern(600);
  image_.insert(image_.end(), part.begin(), part.end());
  WriteText(dir_ / "fw.a04", header + IntelHexOf(image_));
  ScriptedReader reader(Loader(LoaderScript{}));
  ASSERT_EQ(CV_TOOL_LoadFirmware((dir_ / "fw.a04").c_str(), nullptr), 2);
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  EXPECT_EQ(std::string(final_record->data.begin() + 8, final_record->data.end()), header);
}

// Without a load header the digits are 0xFF - '0', kept to 8 bits.
TEST_F(LoaderTest, ShortRecordWithoutHeaderTakesTheFillAsDigits) {
  const std::string path = FirmwareFile(0x2000, Pattern(100));
  LoaderScript script;
  script.selector0 = Answer(Selector0(0x50, 0x00));
  ScriptedReader reader(Loader(script));
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  // d = 0xCF; 10 * d + d = 11 * 0xCF -> 0xE5 (version, build, day and
  // month alike); year 1111 * d -> 0x59. Byte 7: 2 * (0x59 - 2000) +
  // 0xE5 / 8 -> 0x2E; byte 8: (0xE5 % 8) * 32 + 0xE5 -> 0x85.
  EXPECT_EQ(final_record->data[0], 0xE5);
  EXPECT_EQ(final_record->data[7], 0x2E);
  EXPECT_EQ(final_record->data[8], 0x85);
}

TEST_F(LoaderTest, ManyBlocksWrapTheEightBitFields) {
  // 257 blocks: the total kept to 8 bits is 1; block 255's message has the
  // final message's wParam.
  const Bytes part = Pattern(256 * 512 + 1);
  const std::string path = FirmwareFile(0x1400, part);
  ScriptedReader reader(Loader(LoaderScript{}));
  RecordingWindow window;
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), 2);
  window.DrainAfter();
  const std::vector<SentRequest> blocks = Blocks(reader);
  ASSERT_EQ(blocks.size(), 257u);
  EXPECT_EQ(blocks[254].sequence, 254);
  EXPECT_EQ(blocks[255].sequence, 255);
  // The sequence is one byte, so the 257th block starts again at 0.
  EXPECT_EQ(blocks[256].sequence, 0);
  EXPECT_EQ(blocks[256].data.size(), 1u);
  const std::vector<Posted> progress = window.progress();
  ASSERT_EQ(progress.size(), 259u);
  EXPECT_EQ(progress[255].w_param, 255u);
  // Index 0 is the CRC message, so this is block 255. After 254 * 512 = 130048 of 131073 bytes,
  // 1025 are left, which is 2 * 512 + 1; the 1 at the end is the total of 257 kept to 8 bits.
  EXPECT_EQ(progress[255].l_param, (2 * 512 + 1) * 256 + 1);
  // Block 256 shows wParam 0, the same as the opening CRC message, so wParam alone does not
  // identify a message in a long load.
  EXPECT_EQ(progress[256].w_param, 0u);
  EXPECT_EQ(progress[257].w_param, 1u);
  EXPECT_EQ(progress[257].l_param, 1 * 256 + 1);
  EXPECT_EQ(progress[258].w_param, 255u);
  // The CRC length is kept to 16 bits: 131073 -> 1.
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  EXPECT_EQ(final_record->data[4] << 8 | final_record->data[5], 1);
  // The CRC runs over the wrapped length too, and so over the first byte of the part alone.
  EXPECT_EQ(progress[0].l_param, ToolCrc16(part.data(), 1));
}

// Watches a file for being opened.
class OpenWatch {
 public:
  // Without IN_NONBLOCK the read in Opened would wait forever for a file that nobody opens.
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0 && watch_ >= 0; }
  // Reading takes the waiting events away, so a second call reports opens since the first one.
  bool Opened() const {
    char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
  // Keeps ok() false when the inotify descriptor could not be made and no watch was added.
  int watch_ = -1;
};

TEST_F(LoaderTest, UnknownReaderEndsWith208AndTheFileIsNeverOpened) {
  const std::string path = FirmwareFile(0x1400, Pattern(1000));
  // Set up after the file is written, because writing it opens it as well.
  OpenWatch watch(path);
  ASSERT_TRUE(watch.ok());
  LoaderScript script;
  // Product 0x4B is accepted with hardware 0x20, so it is the hardware byte 0x16 that matches no
  // kind.
  script.selector0 = Answer(Selector0(0x4B, 0x16));
  ScriptedReader reader(Loader(script));
  RecordingWindow window;
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), CV_E_READER_KIND);
  EXPECT_FALSE(watch.Opened());
  // Selector 0 settles the kind, so the load ends before it asks selector 8.
  EXPECT_EQ(reader.sent().size(), 1u);
  window.DrainAfter();
  EXPECT_TRUE(window.dispatched.empty());
}

TEST_F(LoaderTest, TheWatchSeesAnOpen) {
  // The watch itself works: a load that reads the file is seen.
  const std::string path = FirmwareFile(0x1400, Pattern(10));
  OpenWatch watch(path);
  ASSERT_TRUE(watch.ok());
  ScriptedReader reader(Loader(LoaderScript{}));
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  EXPECT_TRUE(watch.Opened());
}

// A refused block ends the load: its result mapped by its status word, no
// final command, no more messages.
struct RefusedBlockCase {
  const char* name;
  size_t block;
  ReaderReply reply;
  int32_t result;
};

void PrintTo(const RefusedBlockCase& c, std::ostream* os) { *os << c.name; }

class RefusedBlock : public LoaderTest, public ::testing::WithParamInterface<RefusedBlockCase> {};

TEST_P(RefusedBlock, EndsTheLoad) {
  const RefusedBlockCase& c = GetParam();
  // Four blocks, so that refusing block 3 covers a refusal of the very last one.
  const std::string path = FirmwareFile(0x1400, Pattern(2048));
  LoaderScript script;
  script.refused_block = c.block;
  script.refusal = c.reply;
  ScriptedReader reader(Loader(script));
  RecordingWindow window;
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), c.result);
  window.DrainAfter();
  // The refused block was sent and is counted; none may follow it.
  EXPECT_EQ(Blocks(reader).size(), c.block + 1);
  EXPECT_FALSE(Final(reader));
  const std::vector<Posted> progress = window.progress();
  // The CRC message and one for each block accepted before the refusal. Refusing block 0 leaves
  // the CRC message alone.
  ASSERT_EQ(progress.size(), 1 + c.block);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_EQ(progress[i].w_param, i);
}

// A nonzero status decides even when the exchange itself failed: CV_E_CHECK with 0x00F1 gives
// CV_E_LOAD_F1, and CV_E_CHECK with status 0 stays CV_E_CHECK. Data in answer to a block also ends
// the load, with its byte count, here 3, as the result.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedBlock,
    ::testing::Values(RefusedBlockCase{"OutOfOrder", 1, ReaderReply{0, 0x00F1, {}, true}, CV_E_LOAD_F1},
                      RefusedBlockCase{"CrcStatus", 0, ReaderReply{0, 0x00F4, {}, true}, CV_E_LOAD_F4},
                      RefusedBlockCase{"OtherStatus", 3, ReaderReply{0, 0x6D00, {}, true}, CV_E_LOAD_STATUS},
                      RefusedBlockCase{"DamagedWithStatus", 2, ReaderReply{CV_E_CHECK, 0x00F1, {}, true}, CV_E_LOAD_F1},
                      RefusedBlockCase{"DamagedStatusZero", 2, ReaderReply{CV_E_CHECK, 0, {}, true}, CV_E_CHECK},
                      // No answer at all: the system mode's 0x9000 before it is
                      // not taken for a refusal.
                      RefusedBlockCase{"NoAnswer", 0, ReaderReply{CV_E_NO_ANSWER, 0, {}, false}, CV_E_NO_ANSWER},
                      RefusedBlockCase{"UnexpectedData", 1, ReaderReply{3, 0, {1, 2, 3}, true}, 3}),
    [](const ::testing::TestParamInfo<RefusedBlockCase>& info) { return std::string(info.param.name); });

// The identity steps and the final command, refused.
struct StepCase {
  const char* name;
  LoaderScript script;
  int32_t result;
  // Blocks sent before the load ended: 0 when an identity step fails, 2 when the final command
  // does, since the 1024 bytes have gone by then.
  size_t blocks;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// Lets an entry in the value list change one field of the default script within a single
// expression. Lambdas without captures convert to the plain function pointer.
LoaderScript With(void (*change)(LoaderScript&)) {
  LoaderScript script;
  change(script);
  return script;
}

class RefusedStep : public LoaderTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(RefusedStep, EndsTheLoadWithoutProgressAfterIt) {
  const StepCase& c = GetParam();
  const std::string path = FirmwareFile(0x1400, Pattern(1024));
  ScriptedReader reader(Loader(c.script));
  RecordingWindow window;
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), c.result);
  window.DrainAfter();
  EXPECT_EQ(Blocks(reader).size(), c.blocks);
  // wParam 255 stands for a finished load. With two blocks at most, no block message can have that
  // value here.
  for (const Posted& p : window.progress()) EXPECT_NE(p.w_param, 255u);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedStep,
                         ::testing::Values(StepCase{"Selector0Fails", With([](LoaderScript& s) {
                                                      s.selector0 = ReaderReply{CV_E_HEADER, 0, {}, false};
                                                    }),
                                                    CV_E_HEADER, 0},
                                           StepCase{"Selector0DamagedWithStatus", With([](LoaderScript& s) {
                                                      s.selector0 = ReaderReply{CV_E_CHECK, 0x00F4, {}, true};
                                                    }),
                                                    CV_E_LOAD_F4, 0},
                                           StepCase{"Selector8OfFiveBytes", With([](LoaderScript& s) {
                                                      s.selector8 = Answer({1, 2, 3, 4, 5}, 0x0000);
                                                    }),
                                                    5, 0},
                                           StepCase{"Selector8OfFiveBytesWithStatus", With([](LoaderScript& s) {
                                                      s.selector8 = Answer({1, 2, 3, 4, 5}, 0x9000);
                                                    }),
                                                    CV_E_LOAD_STATUS, 0},
                                           StepCase{"Selector8Silent", With([](LoaderScript& s) {
                                                      s.selector8 = ReaderReply{CV_E_NO_ANSWER, 0, {}, false};
                                                    }),
                                                    CV_E_NO_ANSWER, 0},
                                           StepCase{"FinalCrcMismatch", With([](LoaderScript& s) {
                                                      s.final_reply = Answer({0, 0}, 0x00F4);
                                                    }),
                                                    CV_E_LOAD_F4, 2},
                                           StepCase{"FinalOfOneByte",
                                                    With([](LoaderScript& s) { s.final_reply = Answer({7}, 0x0000); }),
                                                    1, 2},
                                           StepCase{"FinalSilent", With([](LoaderScript& s) {
                                                      s.final_reply = ReaderReply{CV_E_NO_ANSWER, 0, {}, false};
                                                    }),
                                                    CV_E_NO_ANSWER, 2}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// Takes the place of the image's allocation and fails it, so the out-of-memory path runs without
// using up memory.
uint8_t* NoMemory(size_t) { return nullptr; }

// Files that fail a check: nothing goes to the reader after its identity,
// and no progress message is posted.
struct CheckCase {
  const char* name;
  Bytes selector0;
  std::string file;  // text; "@N" = an image of N bytes at 0
  int32_t result;
  bool no_memory = false;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FileChecks : public LoaderTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FileChecks, NothingIsSent) {
  const CheckCase& c = GetParam();
  std::string path = dir_ / "fw.hex";
  if (c.file.rfind('@', 0) == 0) {
    WriteText(path, IntelHexOf(Pattern(std::stoul(c.file.substr(1)))));
  } else if (!c.file.empty()) {
    WriteText(path, c.file);
  }
  LoaderScript script;
  script.selector0 = Answer(c.selector0);
  ScriptedReader reader(Loader(script));
  RecordingWindow window;
  if (c.no_memory) corvane::firmware::SetImageReserveForTesting(&NoMemory);
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), c.result);
  corvane::firmware::SetImageReserveForTesting(nullptr);
  ASSERT_EQ(reader.sent().size(), 1u) << "only the identity question";
  window.DrainAfter();
  EXPECT_TRUE(window.dispatched.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileChecks,
    ::testing::Values(
        // Product 0x51 takes from 0x5000 and leaves 576 bytes out of the CRC.
        CheckCase{"PartShorterThan576", Selector0(0x51, 0), "@" + std::to_string(0x5000 + 575), CV_E_IMAGE_SHORT},
        CheckCase{"PartShorterThan7680", Selector0(0x33, 0x15), "@" + std::to_string(0x1000 + 7679), CV_E_IMAGE_SHORT},
        CheckCase{"ImageBelowTheOffset", Selector0(0x33, 0x12), "@" + std::to_string(0x1400 - 1), CV_E_OFFSET_RANGE},
        // An image that ends at the start offset would leave the reader with
        // a code size of 0: refused before the system mode, any block or the
        // final record, for readers that check the whole part too.
        CheckCase{"EmptyPart", Selector0(0x33, 0x12), "@" + std::to_string(0x1400), CV_E_IMAGE_SHORT},
        CheckCase{"EmptyPartFrom0x1000", Selector0(0x33, 0x13), "@" + std::to_string(0x1000), CV_E_IMAGE_SHORT},
        CheckCase{"NoMemory", Selector0(0x33, 0x12), "@6000", CV_E_IMAGE_MEMORY, true},
        CheckCase{"RecordTooLong", Selector0(0x33, 0x12), ":14000000" + std::string(44, '0') + "\n:00000001FF\n",
                  CV_E_RECORD_FORMAT},
        CheckCase{"BadRecordBeforeTheEnd", Selector0(0x33, 0x12), ":0100000G00\n" + IntelHexOf(Pattern(6000)),
                  CV_E_RECORD_FORMAT},
        // Four data bytes announced, two written, before an image that would load.
        CheckCase{"RecordShorterThanItsCount", Selector0(0x33, 0x12), ":04000000AABB\n" + IntelHexOf(Pattern(6000)),
                  CV_E_RECORD_FORMAT},
        CheckCase{"ImageTooLarge", Selector0(0x33, 0x12), "S3060102FFFFAB00\nS9030000FC\n", CV_E_IMAGE_TOO_LARGE},
        CheckCase{"NoEndRecord", Selector0(0x33, 0x12), "S1040000AA51\n", CV_E_NO_END_RECORD},
        CheckCase{"MissingFile", Selector0(0x33, 0x12), "", CV_E_FILE_OPEN}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, PartOfExactly7680BytesIsSentWithCrcLengthZero) {
  const std::string path = FirmwareFile(0x1000, Pattern(7680));
  LoaderScript script;
  script.selector0 = Answer(Selector0(0x33, 0x15));
  ScriptedReader reader(Loader(script));
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  // 15 * 512 = 7680, so the blocks carry the whole part although the CRC covers none of it.
  EXPECT_EQ(Blocks(reader).size(), 15u);
  const auto final_record = Final(reader);
  ASSERT_TRUE(final_record);
  EXPECT_EQ(Bytes(final_record->data.begin() + 3, final_record->data.begin() + 7), (Bytes{0, 0, 0xCA, 0xFE}));
}

TEST_F(LoaderTest, OtherWaitingMessagesOfTheWindowAreDispatchedAfterEachBlock) {
  const std::string path = FirmwareFile(0x1400, Pattern(1024));
  ScriptedReader reader(Loader(LoaderScript{}));
  RecordingWindow window;
  window.Watch(&reader);
  // A message of the caller's own, and one posted while the first block goes.
  PostMessage(window.handle(), WM_USER + 7, 1, 0);
  int exchanges = 0;
  reader.on_exchange = [&] {
    // The fourth exchange is the first block, after selector 0, selector 8 and the system mode.
    // The message therefore queues behind the CRC message and ahead of the one for block 1.
    if (++exchanges == 4) PostMessage(window.handle(), WM_USER + 8, 2, 0);
  };
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), 2);
  // At least four, because the second block adds its own; the assertion guards the indexing below.
  ASSERT_GE(window.dispatched.size(), 4u);
  EXPECT_EQ(window.dispatched[0].message, WM_USER + 7u);
  EXPECT_EQ(window.dispatched[0].exchanges, 4u) << "after the first block";
  EXPECT_EQ(window.dispatched[1].message, 1026u);
  EXPECT_EQ(window.dispatched[2].message, WM_USER + 8u);
  EXPECT_EQ(window.dispatched[3].message, 1026u);
  EXPECT_EQ(window.dispatched[3].w_param, 1u);
}

// A window that posts to itself on every dispatch never runs out of
// messages; the load still goes on after each block, and the progress
// messages get through between the window's own.
TEST_F(LoaderTest, WindowThatKeepsPostingToItselfDoesNotStallTheLoad) {
  const std::string path = FirmwareFile(0x1400, Pattern(2048));
  ScriptedReader reader(Loader(LoaderScript{}));
  RecordingWindow window;
  // Far more echoes than the load could wait for: it must end while the
  // window is still posting.
  constexpr size_t kEchoes = 2'000'000;
  window.echo = WM_USER + 9;
  window.echoes_left = kEchoes;
  // One message starts the chain, and each dispatch then posts the next.
  PostMessage(window.handle(), window.echo, 0, 0);
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), 2);
  // Echoes still left prove that the load ended first, whatever the speed of the machine.
  EXPECT_GT(window.echoes_left, 0u) << "the load waited until the window stopped posting";
  EXPECT_EQ(Blocks(reader).size(), 4u);
  // Ends the chain, or the drain below would go on through the rest of the two million.
  window.echoes_left = 0;
  window.DrainAfter();
  std::vector<WPARAM> progress;
  for (const Posted& p : window.progress()) progress.push_back(p.w_param);
  // The echoes in between neither drop a progress message nor change the order.
  EXPECT_EQ(progress, (std::vector<WPARAM>{0, 1, 2, 3, 4, 255}));
}

TEST_F(LoaderTest, WindowOfAnotherThreadGetsItsMessagesButIsNotDrained) {
  const std::string path = FirmwareFile(0x1400, Pattern(1024));
  ScriptedReader reader(Loader(LoaderScript{}));
  HWND window = nullptr;
  std::thread owner(
      [&] { window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr); });
  owner.join();
  ASSERT_EQ(CV_TOOL_LoadFirmware(path.c_str(), &window), 2);
  std::vector<WPARAM> waiting;
  MSG message;
  while (PeekMessage(&message, window, 0, 0, PM_REMOVE)) waiting.push_back(message.wParam);
  EXPECT_EQ(waiting, (std::vector<WPARAM>{0, 1, 2, 255}));
  DestroyWindow(window);
}

TEST_F(LoaderTest, NoWindowAndANullHandleAreFine) {
  const std::string path = FirmwareFile(0x1400, Pattern(1024));
  for (int round = 0; round < 2; ++round) {
    // A new reader for each round, since the handler's block count goes on for as long as the
    // handler lives.
    ScriptedReader reader(Loader(LoaderScript{}));
    HWND none = nullptr;
    EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), round == 0 ? nullptr : &none), 2);
  }
}

TEST_F(LoaderTest, WindowDestroyedDuringADispatchEndsTheMessagesNotTheLoad) {
  const std::string path = FirmwareFile(0x1400, Pattern(2048));
  ScriptedReader reader(Loader(LoaderScript{}));
  RecordingWindow window;
  window.destroy_on_first = true;
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), window.address()), 2);
  // The CRC message destroys the window, and nothing reaches it afterwards.
  EXPECT_EQ(window.dispatched.size(), 1u);
  // 2048 bytes are four blocks, so the transfer ran to its end without a window.
  EXPECT_EQ(Blocks(reader).size(), 4u);
}

}  // namespace
