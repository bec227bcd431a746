// The identity texts against a scripted reader: every product row, every
// reply layout, the older readers, and the firmware forms, exact to the
// "\r\n".
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tests/reader/tools/tool_test_support.h"
#include "wce_corvane.h"

namespace {

using corvane::test::Answer;
using corvane::test::Bytes;
using corvane::test::ReaderReply;
using corvane::test::ScriptedReader;
using corvane::test::SentRequest;

// What the reader answers per system-information selector.
struct SysInfo {
  // An empty reply with the good status 0x9000. Like the NoBytes row further down, it reads as an
  // older reader, so the product tests put their own bytes here.
  ReaderReply selector0 = Answer({});
  // These four bytes print as "SN: 123-45678". Product tests that answer selector 0 with ten bytes
  // never ask for them.
  ReaderReply selector4 = Answer({0x12, 0x34, 0x56, 0x78});
  ReaderReply selector128 = Answer({});
};

// The handler holds its own copy of info, so a test must fill in its SysInfo before calling this;
// later changes do not reach the script.
ScriptedReader::Handler Reader(const SysInfo& info) {
  return [info](const SentRequest& r) -> ReaderReply {
    // A request with another code fails outright with -101 and no status, while an unknown
    // selector below is answered, with status 0x6A86 and no data. A tool asking the wrong question
    // therefore cannot get usable bytes.
    if (r.code != 1) return ReaderReply{-101, 0, {}, false};
    switch (r.parameter) {
      case 0: return info.selector0;
      case 4: return info.selector4;
      case 128: return info.selector128;
      default: return Answer({}, 0x6A86);
    }
  };
}

// What a tool returned and what it left in the buffer. After success the text stops before the
// NUL; after a negative result it is the entire buffer, guard bytes included.
struct Text {
  int32_t result;
  std::string text;
};

// Runs a text tool into a buffer that shows any write past its size.
template <typename Fn>
Text Call(Fn tool, size_t size) {
  // The 16 extra '#' characters are the guard behind the size the tool may use. The same filling
  // in front of them shows whether a failing tool wrote anything.
  std::string buffer(size + 16, '#');
  const int32_t result = tool(buffer.data());
  // The guard is checked before the result is looked at, so failing calls are covered as well.
  for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past " << size;
  if (result < 0) return {result, buffer};
  // The result counts characters without the terminator, so the NUL must stand at exactly that
  // index. A result equal to size would land on a guard '#' and fail here.
  EXPECT_EQ(buffer[static_cast<size_t>(result)], '\0');
  return {result, buffer.substr(0, static_cast<size_t>(result))};
}

// Builds the ten-byte reply: serial in bytes 0-3, product ID in byte 4, hardware in byte 6. The
// fixed values in bytes 5 and 7-9 all differ, so the expected text shows which byte fed which
// line: A5 is byte 5, C7 byte 7, D8 byte 8 and E9 byte 9.
Bytes Selector0(uint8_t product, uint8_t hardware) {
  return {0x12, 0x34, 0x56, 0x78, product, 0xA5, hardware, 0xC7, 0xD8, 0xE9};
}

// One row: the two bytes that choose the name and layout, and the complete text expected for them.
// The name also becomes the test's name, so it must be unique and made of letters, digits or
// underscores.
struct ProductCase {
  const char* name;
  uint8_t product;
  uint8_t hardware;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it the
// parameter would be shown as raw bytes.
void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.name; }

const std::string kHead = "Product name: ";
// The two lines that follow the name in every ten-byte layout. The serial is constant because
// Selector0 always starts with 12 34 56 78.
std::string Ids(uint8_t product) {
  // The two lines take 16 and 15 characters, 32 with the NUL, so 40 is enough.
  char line[40];
  std::snprintf(line, sizeof line, "Product ID: %02X\r\nSN: 123-45678\r\n", product);
  return line;
}

class ProductRows : public ::testing::TestWithParam<ProductCase> {};

// Scripts the ten-byte reply, runs the tool and compares the whole text, so a missing, extra or
// reordered line fails as surely as a wrong value.
TEST_P(ProductRows, NameIdSerialAndLayout) {
  const ProductCase& c = GetParam();
  SysInfo info;
  // The length of ten bytes is what selects the layouts tested here; nine and eleven bytes lead to
  // the older-reader text in OlderReaders.
  info.selector0 = Answer(Selector0(c.product, c.hardware));
  // The tool takes no reader argument, so the script has to be in place before the call and stay
  // alive until its sent requests have been checked.
  ScriptedReader reader(Reader(info));
  const Text text = Call(CV_TOOL_GetProductStr, CV_PRODUCT_TEXT_SIZE);
  EXPECT_EQ(text.text, c.text);
  EXPECT_EQ(text.result, static_cast<int32_t>(c.text.size()));
  // One question: selector 0, a clear system-information frame.
  ASSERT_EQ(reader.sent().size(), 1u);
  EXPECT_EQ(reader.sent()[0].code, 1);
  EXPECT_EQ(reader.sent()[0].parameter, 0);
  EXPECT_EQ(reader.sent()[0].limit, 128);
}

// The layouts differ in which lines appear and in which byte feeds them. Byte 5 is Software for
// KV-612, Bootloader for TG-9, BootConf for ZB-7JK, and Baudrate for KV-613, where it comes after
// Hardware. In the two BootConf rows the hardware byte is printed as Baudrate, and there is no
// Hardware line. Product IDs 0x33, 0x00 and 0xFF match no known product, so their rows are decided
// by byte 6.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProductRows,
    ::testing::Values(
        ProductCase{"KV612", 0x4A, 0x21, kHead + "KV-612 reader\r\n" + Ids(0x4A) + "Software: A5\r\nHardware: 21\r\n"},
        ProductCase{"KV613", 0x4B, 0x21, kHead + "KV-613 reader\r\n" + Ids(0x4B) + "Hardware: 21\r\nBaudrate: A5\r\n"},
        ProductCase{"KV614", 0x4C, 0x11, kHead + "KV-614 reader\r\n" + Ids(0x4C) + "Software: A5\r\nHardware: 11\r\n"},
        ProductCase{"LNPD84x", 0x4D, 0x33,
                    kHead + "LN/PD-84x reader\r\n" + Ids(0x4D) +
                        "Software: A5\r\nHardware: 33\r\nBaudrate: C7\r\nPollmask: D8\r\nAckDelay: E9\r\n"},
        ProductCase{"TG9", 0x50, 0x20, kHead + "TG-9 box\r\n" + Ids(0x50) + "Bootloader: A5\r\nHardware: 20\r\n"},
        ProductCase{"HWPD81x", 0x51, 0x00,
                    kHead + "HW/PD-81x reader\r\n" + Ids(0x51) + "Software: A5\r\nHardware: 00\r\n"},
        ProductCase{"ZB7JK", 0x52, 0x07, kHead + "ZB-7JK module\r\n" + Ids(0x52) + "BootConf: A5\r\nBaudrate: 07\r\n"},
        ProductCase{"ZB7QQ", 0x5A, 0x12, kHead + "ZB-7QQ chipset\r\n" + Ids(0x5A) + "BootConf: A5\r\nBaudrate: 12\r\n"},
        // Unknown product IDs go by the hardware byte.
        ProductCase{"RevA", 0x33, 0x11,
                    kHead + "LN/PD-81x reader rev.A\r\n" + Ids(0x33) +
                        "Software: A5\r\nHardware: 11\r\nBaudrate: C7\r\nPollmask: D8\r\nAckDelay: E9\r\n"},
        ProductCase{"ZB612", 0x00, 0x12, kHead + "ZB-612 module\r\n" + Ids(0x00) + "Software: A5\r\nHardware: 12\r\n"},
        ProductCase{"RevB", 0xFF, 0x14,
                    kHead + "LN/PD-81x reader rev.B\r\n" + Ids(0xFF) +
                        "Software: A5\r\nHardware: 14\r\nBaudrate: C7\r\nPollmask: D8\r\nAckDelay: E9\r\n"},
        ProductCase{"PD82x", 0x33, 0x20,
                    kHead + "PD-82x reader\r\n" + Ids(0x33) +
                        "Software: A5\r\nHardware: 20\r\nBaudrate: C7\r\nPollmask: D8\r\nAckDelay: E9\r\n"},
        ProductCase{"Unreferenced", 0x33, 0x15,
                    kHead + "unreferenced reader !\r\n" + Ids(0x33) + "Software: A5\r\nHardware: 15\r\n"},
        // A known product ID wins over a known hardware byte.
        ProductCase{"ProductBeforeHardware", 0x4B, 0x11,
                    kHead + "KV-613 reader\r\n" + Ids(0x4B) + "Hardware: 11\r\nBaudrate: A5\r\n"}),
    [](const ::testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

TEST(ProductText, TheManualsExample) {
  SysInfo info;
  // Byte 5 (05) becomes the baud rate and byte 6 (21) the hardware; the three trailing zeros have
  // no line in this layout.
  info.selector0 = Answer({0x12, 0x34, 0x56, 0x78, 0x4B, 0x05, 0x21, 0x00, 0x00, 0x00});
  ScriptedReader reader(Reader(info));
  EXPECT_EQ(Call(CV_TOOL_GetProductStr, CV_PRODUCT_TEXT_SIZE).text,
            "Product name: KV-613 reader\r\nProduct ID: 4B\r\nSN: 123-45678\r\nHardware: 21\r\nBaudrate: 05\r\n");
}

// A serial of decimal digits alone could not show the letter case, so this one has letters. AB CD
// EF 01 gives the digits ABCDEF01, and the dash after the third splits the byte CD.
TEST(ProductText, SerialDigitsAreUpperCaseHexWithTheDashInTheSecondByte) {
  SysInfo info;
  info.selector0 = Answer({0xAB, 0xCD, 0xEF, 0x01, 0x4A, 0, 0, 0, 0, 0});
  ScriptedReader reader(Reader(info));
  // The line breaks on both sides make the search match a complete SN line; the rest of the text
  // does not matter here.
  EXPECT_NE(Call(CV_TOOL_GetProductStr, CV_PRODUCT_TEXT_SIZE).text.find("\r\nSN: ABC-DEF01\r\n"), std::string::npos);
}

// The rev.A name has the greatest length and its layout prints all five optional lines: 38
// characters for the name line, 31 for ID and serial, and five times 14 make 139. With the NUL the
// constant must be 140, and a longer name or another line would need a larger one.
TEST(ProductText, LongestTextFillsTheDocumentedBuffer) {
  SysInfo info;
  info.selector0 = Answer(Selector0(0x33, 0x11));
  ScriptedReader reader(Reader(info));
  const Text text = Call(CV_TOOL_GetProductStr, CV_PRODUCT_TEXT_SIZE);
  EXPECT_EQ(text.result, CV_PRODUCT_TEXT_SIZE - 1);
}

// Selector 4 is held as a whole reply, not just bytes, so that a row can script a failed request
// too.
struct OlderCase {
  const char* name;
  Bytes selector0;
  ReaderReply selector4;
  std::string text;
};

void PrintTo(const OlderCase& c, std::ostream* os) { *os << c.name; }

class OlderReaders : public ::testing::TestWithParam<OlderCase> {};

// A first reply that is not ten bytes long gives the fixed older name and a second request for the
// serial. The SN line is added when that second reply has exactly four bytes; otherwise the text
// ends after the name and the call still succeeds.
TEST_P(OlderReaders, NameAndTheSerialWhenSelector4HasIt) {
  const OlderCase& c = GetParam();
  SysInfo info;
  info.selector0 = Answer(c.selector0);
  info.selector4 = c.selector4;
  ScriptedReader reader(Reader(info));
  EXPECT_EQ(Call(CV_TOOL_GetProductStr, CV_PRODUCT_TEXT_SIZE).text, c.text);
  // This must stop the test on a mismatch, because the next line indexes the second request.
  ASSERT_EQ(reader.sent().size(), 2u);
  EXPECT_EQ(reader.sent()[1].parameter, 4);
}

// Ends with its own line break, so it is the complete text for a row without a serial.
const std::string kOlderName = "Product name: KV-610/1 reader\r\n";

INSTANTIATE_TEST_SUITE_P(
    Replies, OlderReaders,
    ::testing::Values(
        OlderCase{"NineBytes", Bytes(9, 0x4B), Answer({0x12, 0x34, 0x56, 0x78}), kOlderName + "SN: 123-45678\r\n"},
        OlderCase{"ElevenBytes", Bytes(11, 0x4B), Answer({0x98, 0x76, 0x54, 0x32}), kOlderName + "SN: 987-65432\r\n"},
        OlderCase{"NoBytes", {}, Answer({0x12, 0x34, 0x56, 0x78}), kOlderName + "SN: 123-45678\r\n"},
        OlderCase{"SerialOfThreeBytes", Bytes(7, 1), Answer({0x12, 0x34, 0x56}), kOlderName},
        OlderCase{"SerialOfFiveBytes", Bytes(7, 1), Answer({1, 2, 3, 4, 5}), kOlderName},
        OlderCase{"SerialFailed", Bytes(7, 1), ReaderReply{-101, 0, {}, false}, kOlderName}),
    [](const ::testing::TestParamInfo<OlderCase>& info) { return std::string(info.param.name); });

// A failed request is not taken for an older reader: the error comes back at once, and the single
// sent request shows that selector 4 was not tried.
TEST(ProductText, FailedFirstRequestIsReturnedAndTheTextUntouched) {
  SysInfo info;
  info.selector0 = ReaderReply{CV_E_NO_ANSWER, 0, {}, false};
  ScriptedReader reader(Reader(info));
  const Text text = Call(CV_TOOL_GetProductStr, CV_PRODUCT_TEXT_SIZE);
  EXPECT_EQ(text.result, CV_E_NO_ANSWER);
  // Call returns the buffer with its guard after a failure, hence the 16. Not even a NUL may have
  // been stored at the front.
  EXPECT_EQ(text.text, std::string(CV_PRODUCT_TEXT_SIZE + 16, '#'));
  EXPECT_EQ(reader.sent().size(), 1u);
}

// Builds the binary form: seven filler bytes, then the version in bytes 7-9. The tail must supply
// six bytes, high byte first: code size, CRC and packed date, to reach the 16 that mark this form.
Bytes Firmware16(uint8_t major, uint8_t minor, uint8_t build, Bytes tail) {
  Bytes reply = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, major, minor, build};
  reply.insert(reply.end(), tail.begin(), tail.end());
  return reply;
}

// The older text form: 4 bytes, size, CRC, 12 version and 10 date characters.
Bytes FirmwareText(const std::string& version, const std::string& date) {
  Bytes reply = {0xEE, 0xEE, 0xEE, 0xEE, 0x12, 0x34, 0xBE, 0xEF};
  // The zero filling ends a short version or date; a version of 12 characters fills its field and
  // has no NUL, so the tool must stop at the field's width.
  Bytes v(12, 0), d(10, 0);
  // The min cuts a longer string to its field, so the reply always has 8 + 12 + 10 = 30 bytes.
  std::memcpy(v.data(), version.data(), std::min<size_t>(12, version.size()));
  std::memcpy(d.data(), date.data(), std::min<size_t>(10, date.size()));
  reply.insert(reply.end(), v.begin(), v.end());
  reply.insert(reply.end(), d.begin(), d.end());
  return reply;
}

struct FirmwareCase {
  const char* name;
  Bytes reply;
  std::string text;
};

void PrintTo(const FirmwareCase& c, std::ostream* os) { *os << c.name; }

class FirmwareForms : public ::testing::TestWithParam<FirmwareCase> {};

// Runs one reply through the firmware tool; the length of the reply alone decides whether it is
// read as binary or as text.
TEST_P(FirmwareForms, ExactText) {
  SysInfo info;
  info.selector128 = Answer(GetParam().reply);
  ScriptedReader reader(Reader(info));
  const Text text = Call(CV_TOOL_GetFirmwareStr, CV_FIRMWARE_TEXT_SIZE);
  EXPECT_EQ(text.text, GetParam().text);
  ASSERT_EQ(reader.sent().size(), 1u);
  EXPECT_EQ(reader.sent()[0].parameter, 128);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FirmwareForms,
    ::testing::Values(
        FirmwareCase{"Current", Firmware16(2, 4, 17, {0x12, 0x34, 0xAB, 0xCD, 0x16, 0x6F}),
                     "Version: 2.4.17\r\nCode size: 4660\r\nCode crc16: ABCD\r\nDate: 15/03/2011\r\n"},
        // The longest: every field at its widest, 76 characters.
        FirmwareCase{"CurrentWidest", Firmware16(255, 255, 255, {0xFF, 0xFF, 0x0A, 0x0B, 0xFF, 0xFF}),
                     "Version: 255.255.255\r\nCode size: 65535\r\nCode crc16: 0A0B\r\nDate: 31/15/2127\r\n"},
        // Day and month are shown as they come, 0 included.
        FirmwareCase{"DateOfZeros", Firmware16(0, 0, 0, {0, 0, 0, 0, 0, 0}),
                     "Version: 0.0.0\r\nCode size: 0\r\nCode crc16: 0000\r\nDate: 00/00/2000\r\n"},
        // A version of 12 characters without a NUL, a date of 10: 77 characters.
        FirmwareCase{"TextFull", FirmwareText("V2.04.17-rc1", "15/03/2011"),
                     "Version: V2.04.17-rc1\r\nCode size: 4660\r\nCode crc16: BEEF\r\nDate: 15/03/2011\r\n"},
        FirmwareCase{"TextShort", FirmwareText("1.2", "2011"),
                     "Version: 1.2\r\nCode size: 4660\r\nCode crc16: BEEF\r\nDate: 2011\r\n"},
        // A reply shorter than the text form: what it lacks reads as 0.
        FirmwareCase{"TextCut",
                     {0xEE, 0xEE, 0xEE, 0xEE, 0x12, 0x34, 0xBE, 0xEF, 'V', '1'},
                     "Version: V1\r\nCode size: 4660\r\nCode crc16: BEEF\r\nDate: \r\n"},
        FirmwareCase{"Empty", {}, "Version: \r\nCode size: 0\r\nCode crc16: 0000\r\nDate: \r\n"},
        // An erased identity (every byte after the first 7, or the first 4 of
        // the text form, 0xFF): the reader's firmware is invalid, a load began
        // and did not end. One byte that is not 0xFF is a firmware.
        FirmwareCase{"CurrentErased", Firmware16(255, 255, 255, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                     "Firmware: invalid, the reader needs a new load\r\n"},
        FirmwareCase{"TextErased",
                     [] {
                       Bytes reply(30, 0xFF);
                       reply[0] = reply[1] = reply[2] = reply[3] = 0;
                       return reply;
                     }(),
                     "Firmware: invalid, the reader needs a new load\r\n"},
        FirmwareCase{"TextErasedButOne",
                     [] {
                       Bytes reply(30, 0xFF);
                       reply[29] = 'x';
                       return reply;
                     }(),
                     "Version: \xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\r\nCode size: 65535\r\nCode crc16: "
                     "FFFF\r\nDate: \xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFx\r\n"},
        // 15 and 17 bytes are not the 16-byte form.
        FirmwareCase{"FifteenBytes", Bytes(15, 0x30),
                     "Version: 0000000\r\nCode size: 12336\r\nCode crc16: 3030\r\nDate: \r\n"}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

// The text form sets the limit: with a five-digit size its lines take 23, 18, 18 and 18
// characters, 77 in all, one more than the widest binary form. With the NUL the constant must be
// 78.
TEST(FirmwareText, LongestTextFitsTheDocumentedBuffer) {
  SysInfo info;
  Bytes reply = FirmwareText("V2.04.17-rc1", "15/03/2011");
  reply[4] = reply[5] = 0xFF;  // code size 65535
  info.selector128 = Answer(reply);
  ScriptedReader reader(Reader(info));
  EXPECT_EQ(Call(CV_TOOL_GetFirmwareStr, CV_FIRMWARE_TEXT_SIZE).result, CV_FIRMWARE_TEXT_SIZE - 1);
}

TEST(FirmwareText, FailedRequestIsReturnedAndTheTextUntouched) {
  SysInfo info;
  // Here the status is the good 0x9000, so the negative result alone must make the tool give up.
  info.selector128 = ReaderReply{CV_E_CHECK, 0x9000, {}, true};
  ScriptedReader reader(Reader(info));
  const Text text = Call(CV_TOOL_GetFirmwareStr, CV_FIRMWARE_TEXT_SIZE);
  EXPECT_EQ(text.result, CV_E_CHECK);
  EXPECT_EQ(text.text, std::string(CV_FIRMWARE_TEXT_SIZE + 16, '#'));
}

}  // namespace
