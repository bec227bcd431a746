/*
 * Checks the fixed-size UTF-16 text helpers and the conversions to and from bytes. Appending and
 * line building must cut at the buffer's end and leave room for the NUL. Decoding must keep bytes
 * that are not valid UTF-8 as single characters, and encoding must replace what it cannot express.
 */
#include "scan/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, AppendCutsSoThatTheNulStillFits) {
  // Filled without a NUL, so the terminator found later was written by the helpers.
  char16_t buffer[8] = {u'!', u'!', u'!', u'!', u'!', u'!', u'!', u'!'};
  corvane::scan::AssignText(buffer, u"abc");
  corvane::scan::AppendText(buffer, u"defgh");
  EXPECT_EQ(std::u16string(corvane::scan::TextOf(buffer)), u"abcdefg");
  EXPECT_EQ(buffer[7], u'\0');
  corvane::scan::AppendText(buffer, u"zz");
  EXPECT_EQ(std::u16string(corvane::scan::TextOf(buffer)), u"abcdefg");
}

TEST(TextTest, ABufferWithoutNulIsTerminatedNotOverrun) {
  char16_t buffer[4] = {u'a', u'b', u'c', u'd'};
  EXPECT_EQ(corvane::scan::TextOf(buffer).size(), 4u);
  // There is no room for the x, and the d gives way to the NUL.
  corvane::scan::AppendText(buffer, u"x");
  EXPECT_EQ(std::u16string(corvane::scan::TextOf(buffer)), u"abc");
}

TEST(TextTest, LineFormats) {
  corvane::scan::Line<64> line;
  line << u"[";
  line.Hex2(0x0A).Hex4(0x9000).Dec(-99) << u"|";
  line.Dec(0).Unsigned(4294967295u) << u"|";
  line.Dec(INT32_MIN);
  EXPECT_EQ(std::u16string(line.view()), u"[0A9000-99|04294967295|-2147483648");
}

TEST(TextTest, LineIsBoundedByItsSize) {
  // Five places hold four characters and the NUL, so BEEF is cut after BE.
  corvane::scan::Line<5> line;
  line << u"ab";
  line.Hex4(0xBEEF);
  EXPECT_EQ(std::u16string(line.view()), u"abBE");
}

struct DecodeCase {
  std::string bytes;
  std::u16string text;
};

TEST(TextTest, TextFilesDecodeUtf8AndKeepOtherBytes) {
  const DecodeCase cases[] = {
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC 5", u"\u20AC 5"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"Stra\xDF"
       "e",
       u"Stra\u00DFe"},                   // Latin-1 byte, not UTF-8
      {"\xC3", u"\u00C3"},                // sequence cut at the end
      {"\xC0\xAF", u"\u00C0\u00AF"},      // overlong form
      {std::string("ab\0cd", 5), u"ab"},  // the text ends at a NUL
  };
  for (const auto& c : cases) EXPECT_EQ(corvane::scan::DecodeTextFile(c.bytes), c.text) << c.bytes;
}

TEST(TextTest, Utf8Output) {
  EXPECT_EQ(corvane::scan::ToUtf8(u"\r\n S/N: \u00E9\u20AC\U0001F600"),
            "\r\n S/N: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(corvane::scan::ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
