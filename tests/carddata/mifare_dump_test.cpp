/*
 * Checks reading and writing card dumps of 64 or 256 blocks in three forms: raw binary, emulator
 * text with one line per block, and JSON. Hand-written fixture files are read and compared with
 * values listed here, with each other and with what writing and reading again gives. Tables of
 * short made-up dumps then cover input that must be refused, with the message expected, and
 * variations that must be read. The last tests cover format names, sector geometry, known keys and
 * writing files to disk. The small helpers at the top build blocks, keys and dump texts from hex.
 */
#include "carddata/mifare_dump.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/temp_dir.h"

namespace corvane::carddata {
namespace {

using ::testing::HasSubstr;

const std::string kFixtures = CORVANE_CARDDATA_FIXTURES;

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up only
// in the comparison that follows.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Takes 32 hex digits, two for each byte: "1E5A..." gives 0x1E, 0x5A. Digits beyond the 32nd are
// ignored, and a text too short makes substr or stoi throw.
Block B(const std::string& hex) {
  Block b{};
  for (size_t i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return b;
}

std::vector<uint8_t> V(const std::string& hex) {
  std::vector<uint8_t> v;
  // The condition i + 1 leaves out a single last digit of a text of odd length.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return v;
}

// A key is 6 bytes, so 12 hex digits are needed.
Key K(const std::string& hex) {
  Key k{};
  for (size_t i = 0; i < 6; ++i) k[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return k;
}

// 64 or 256 lines of text, each block given or all zeros.
std::string EmulatorText(size_t lines, const std::map<size_t, std::string>& blocks = {}) {
  // Block n stands on line n + 1, which the line numbers in the error cases build on. A given text
  // goes in as it is, with no check of its length or digits, so that tests can make bad lines with
  // it.
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    const auto it = blocks.find(i);
    text += (it == blocks.end() ? std::string(32, '0') : it->second) + "\n";
  }
  return text;
}

// A JSON dump of `count` blocks, all zeros but those given; `card` the
// "Card" object's text, if any.
std::string JsonText(size_t count, const std::map<size_t, std::string>& blocks = {}, const std::string& card = "",
                     const std::string& type = "\"mfcard\"") {
  // The type goes in without quotes added: "\"mfcard\"" makes a JSON string, and "null" makes a
  // JSON null.
  std::string text = "{\"FileType\": " + type + ",";
  if (!card.empty()) text += "\"Card\": " + card + ",";
  text += "\"blocks\": {";
  for (size_t i = 0; i < count; ++i) {
    const auto it = blocks.find(i);
    // A comma stands before each entry but the first, so the object does not end in one.
    if (i) text += ",";
    text += '"';
    text += std::to_string(i);
    text += "\": \"";
    text += it == blocks.end() ? std::string(32, '0') : it->second;
    text += "\"";
  }
  // The text ends in "}}", closing "blocks" and then the whole object. Tests that add "SectorKeys"
  // cut or replace this ending.
  return text + "}}";
}

// --- The hand-written files: each form of one card holds the same card.

struct CardFile {
  const char* name;
  std::string path;
  // Also tells which files belong together: those with the same number of blocks hold the same
  // card.
  size_t blocks;
  bool has_card;  // the file says UID, ATQA and SAK
};

void PrintTo(const CardFile& f, std::ostream* os) { *os << f.name; }

// Three forms of a 64-block card and two of a 256-block card. The names become parts of test
// names, so they consist of letters alone.
std::vector<CardFile> CardFiles() {
  return {
      {"OneKEmulator", kFixtures + "/card-1k.eml", 64, false},
      {"OneKJson", kFixtures + "/card-1k.json", 64, true},
      {"OneKBinary", CORVANE_CARDDATA_MFD, 64, false},
      {"FourKEmulator", kFixtures + "/card-4k.eml", 256, false},
      {"FourKJson", kFixtures + "/card-4k.json", 256, true},
  };
}

// What the files say, written down from the listing by hand.
struct Expected {
  // A selection of blocks by number, not the whole card.
  std::vector<std::pair<size_t, std::string>> blocks;
  std::vector<std::tuple<size_t, std::string, std::string>> keys;  // sector, key A, key B
  std::string uid, atqa;
  uint8_t sak;
};

// Tells the two cards apart by their size; a count other than 64 gives the 256-block card.
Expected ExpectedOf(size_t blocks) {
  // The keys repeat what the listed trailers hold: the first 6 bytes are key A and the last 6 are
  // key B. Block 3, the trailer of sector 0, starts with A0A1A2A3A4A5 and ends with B0B1B2B3B4B5.
  // Block 11 does the same for sector 2 and block 63 for sector 15.
  if (blocks == 64)
    return {{{0, "1E5A7C93AB0804006263646566676869"},
             {3, "A0A1A2A3A4A5787788C1B0B1B2B3B4B5"},
             {4, "48656C6C6F2C20636172642064617461"},
             {5, "640000009BFFFFFF6400000005FA05FA"},
             {6, "00000000000000000000000000000000"},
             {9, "FFEEDDCCBBAA99887766554433221100"},
             {11, "4D3A99C351DD7F0788691A982C7E459A"},
             {61, "C0FFEE00C0FFEE00C0FFEE00C0FFEE00"},
             {63, "1A2B3C4D5E6FFF0780696F5E4D3C2B1A"}},
            {{0, "A0A1A2A3A4A5", "B0B1B2B3B4B5"},
             {1, "D3F7D3F7D3F7", "FFFFFFFFFFFF"},
             {2, "4D3A99C351DD", "1A982C7E459A"},
             {15, "1A2B3C4D5E6F", "6F5E4D3C2B1A"}},
            "1E5A7C93",
            "0400",
            0x08};
  // Here the listed sectors reach into both layouts. Block 67 is the trailer of sector 16, which
  // has 4 blocks, while 143 and 255 are the trailers of sectors 32 and 39, which have 16 blocks
  // each.
  return {{{0, "04D12E8A711802001122334455667788"},
           {66, "5468697320697320736563746F722031"},
           {67, "000000000000FF078069FFFFFFFFFFFF"},
           {127, "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"},
           {130, "4C6F6E672073656374696F6E20333221"},
           {143, "0123456789ABFF078069BA9876543210"},
           {250, "FE01FE01FE01FE01FE01FE01FE01FE01"},
           {255, "A0B0C0D0E0F008778F000F0E0D0C0B0A"}},
          {{0, "A0A1A2A3A4A5", "B0B1B2B3B4B5"},
           {16, "000000000000", "FFFFFFFFFFFF"},
           {32, "0123456789AB", "BA9876543210"},
           {39, "A0B0C0D0E0F0", "0F0E0D0C0B0A"}},
          "04D12E8A",
          "0200",
          0x18};
}

class HandWrittenDumpTest : public ::testing::TestWithParam<CardFile> {};

TEST_P(HandWrittenDumpTest, HoldsTheCardAsWrittenDown) {
  const CardFile& f = GetParam();
  const MifareDump dump = ReadDumpFile(f.path);
  // Stops the test on a wrong size, because the loop below indexes the blocks by number.
  ASSERT_EQ(dump.blocks.size(), f.blocks);
  EXPECT_TRUE(MissingBlocks(dump).empty());
  const Expected want = ExpectedOf(f.blocks);
  // The dump's block is an optional, so a block that was not read compares unequal instead of
  // being dereferenced.
  for (const auto& [block, hex] : want.blocks) EXPECT_EQ(dump.blocks[block], B(hex)) << "block " << block;
  ASSERT_EQ(dump.keys.size(), dump.SectorCount());
  for (const auto& [sector, a, b] : want.keys) {
    EXPECT_EQ(dump.keys[sector].a, K(a)) << "sector " << sector;
    EXPECT_EQ(dump.keys[sector].b, K(b)) << "sector " << sector;
  }
  if (f.has_card) {
    EXPECT_EQ(dump.uid, V(want.uid));
    EXPECT_EQ(dump.atqa, V(want.atqa));
    EXPECT_EQ(dump.sak, want.sak);
  } else {
    // The UID stays empty although block 0 of these cards begins with the same bytes: the reader
    // does not derive it from the block.
    EXPECT_TRUE(dump.uid.empty());
    EXPECT_FALSE(dump.sak);
  }
}

TEST_P(HandWrittenDumpTest, AgreesWithTheOtherFormsOfTheSameCard) {
  const CardFile& f = GetParam();
  const MifareDump dump = ReadDumpFile(f.path);
  for (const CardFile& other : CardFiles()) {
    // Only files of the same size are compared. The UID, ATQA and SAK are left out of the
    // comparison because the JSON form alone carries them.
    if (other.blocks != f.blocks) continue;
    const MifareDump same = ReadDumpFile(other.path);
    EXPECT_EQ(same.blocks, dump.blocks) << other.name;
    EXPECT_EQ(same.keys, dump.keys) << other.name;
  }
}

TEST_P(HandWrittenDumpTest, SniffedWithoutItsExtension) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // The copy's name has no extension, so the format has to be found from the contents.
  const std::string copy = (dir / "card").string();
  std::filesystem::copy_file(GetParam().path, copy);
  EXPECT_EQ(ReadDumpFile(copy).blocks, ReadDumpFile(GetParam().path).blocks);
}

// Every form written and read again gives the dump back; the same form
// keeps the keys and the card too.
TEST_P(HandWrittenDumpTest, RoundTripsThroughEachForm) {
  const MifareDump dump = ReadDumpFile(GetParam().path);
  for (DumpFormat format : {DumpFormat::kBinary, DumpFormat::kEmulator, DumpFormat::kJson}) {
    SCOPED_TRACE(FormatName(format));
    // "again" is just the name that would stand in an error message; no file of that name is read.
    const MifareDump again = ReadDump(WriteDump(dump, format), format, "again");
    EXPECT_EQ(again.blocks, dump.blocks);
    EXPECT_EQ(again.keys, dump.keys);
    // JSON is the form that also keeps the UID, ATQA and SAK, so here the whole dump must be
    // equal. Writing the result once more must give the same text, so the order and layout of the
    // output are stable.
    if (format == DumpFormat::kJson) {
      EXPECT_EQ(again, dump);
      EXPECT_EQ(WriteDump(again, format), WriteDump(dump, format));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HandWrittenDumpTest, ::testing::ValuesIn(CardFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DumpBinaryFixture, IsTheListingByteForByte) {
  const std::string bytes = Slurp(CORVANE_CARDDATA_MFD);
  // 64 blocks of 16 bytes.
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(WriteDump(ReadDumpFile(CORVANE_CARDDATA_MFD), DumpFormat::kBinary), bytes);
}

// The fixture is compared as text, so the case of its digits and each line end count, not just the
// bytes it stands for.
TEST(DumpEmulatorText, WritesUpperCaseLinesWithTheirEnds) {
  const std::string text = Slurp(kFixtures + "/card-1k.eml");
  EXPECT_EQ(WriteDump(ReadDumpFile(kFixtures + "/card-1k.eml"), DumpFormat::kEmulator), text);
}

// --- Blocks not read.

TEST(DumpUnreadBlocks, KeptByTextAndJsonZerosInBinary) {
  MifareDump dump = ReadDumpFile(kFixtures + "/card-1k.eml");
  // An empty optional marks a block as not read. Both blocks belong to sector 2, which runs from
  // block 8 to 11.
  dump.blocks[9].reset();
  dump.blocks[11].reset();  // sector 2's trailer
  // The keys are held beside the blocks, so resetting the trailer alone would leave them known.
  dump.keys[2] = {};
  for (DumpFormat format : {DumpFormat::kEmulator, DumpFormat::kJson}) {
    const MifareDump again = ReadDump(WriteDump(dump, format), format, "again");
    EXPECT_EQ(MissingBlocks(again), (std::vector<size_t>{9, 11})) << FormatName(format);
    EXPECT_EQ(again.keys[2], SectorKeys{}) << FormatName(format);
  }
  const std::string binary = WriteDump(dump, DumpFormat::kBinary);
  ASSERT_EQ(binary.size(), 1024u);
  // Block 9 starts at byte 144. The binary form has no mark for a missing block, so it reads back
  // as a block of zeros.
  EXPECT_EQ(binary.substr(9 * 16, 16), std::string(16, '\0'));
  EXPECT_NE(WriteDump(dump, DumpFormat::kEmulator).find(std::string(32, '-') + "\n"), std::string::npos);
}

TEST(DumpUnreadBlocks, AnyDashPairMakesTheBlockUnread) {
  const auto dump =
      ReadDump(EmulatorText(64, {{5, "0011----44556677" + std::string(16, '0')}}), DumpFormat::kEmulator, "t.eml");
  EXPECT_EQ(MissingBlocks(dump), std::vector<size_t>{5});
}

// --- What the JSON form writes.

TEST(DumpJson, WritesCardKeysAndAccessConditions) {
  MifareDump dump = ReadDumpFile(kFixtures + "/card-1k.json");
  dump.keys[1].b.reset();  // key B not known: left out, whatever the trailer says
  // Block 62 is a data block of sector 15, whose trailer is 63, so no key is touched.
  dump.blocks[62].reset();
  const auto doc = nlohmann::json::parse(WriteDump(dump, DumpFormat::kJson));
  EXPECT_EQ(doc["FileType"], "mfcard");
  EXPECT_EQ(doc["Card"]["UID"], "1E5A7C93");
  EXPECT_EQ(doc["Card"]["ATQA"], "0400");
  EXPECT_EQ(doc["Card"]["SAK"], "08");
  // A block not read still has its entry, made of dashes, so the count stays 64.
  EXPECT_EQ(doc["blocks"].size(), 64u);
  EXPECT_EQ(doc["blocks"]["4"], "48656C6C6F2C20636172642064617461");
  EXPECT_EQ(doc["blocks"]["62"], std::string(32, '-'));
  const auto& s0 = doc["SectorKeys"]["0"];
  EXPECT_EQ(s0["KeyA"], "A0A1A2A3A4A5");
  EXPECT_EQ(s0["KeyB"], "B0B1B2B3B4B5");
  // Bytes 6 to 9 of the trailer. In 77 88 the first digit of 77, the second of 88 and the first of
  // 88 are 7, 8 and 8, each with one bit per block, the lowest for block 0. Block 0 has the bits
  // 1, 0, 0 and the trailer 0, 1, 1; weighted 1, 2 and 4 they give the values 1 and 6.
  EXPECT_EQ(s0["AccessConditions"], "787788C1");
  // 78 77 88: blocks read AB, write B (value 1), the trailer value 6.
  EXPECT_THAT(s0["AccessConditionsText"]["block0"].get<std::string>(), HasSubstr("read AB; write B;"));
  EXPECT_THAT(s0["AccessConditionsText"]["block3"].get<std::string>(), HasSubstr("key A write B"));
  // The fourth byte, C1, takes no part in the access bits and is written apart from them.
  EXPECT_EQ(s0["AccessConditionsText"]["UserData"], "C1");
  // FF 07 80: the transport configuration, value 0 and trailer value 4.
  const auto& s1 = doc["SectorKeys"]["1"];
  EXPECT_EQ(s1["KeyA"], "D3F7D3F7D3F7");
  EXPECT_FALSE(s1.contains("KeyB"));
  // Read again, the key stays unknown.
  EXPECT_FALSE(ReadDump(doc.dump(), DumpFormat::kJson, "again").keys[1].b);
  // The names use block numbers of the whole card, so sector 1 has block4 to block7 and not block0
  // to block3.
  EXPECT_THAT(s1["AccessConditionsText"]["block4"].get<std::string>(), HasSubstr("read AB; write AB; increment AB"));
  EXPECT_THAT(s1["AccessConditionsText"]["block7"].get<std::string>(), HasSubstr("access bits read A, write A"));
}

TEST(DumpJson, NamesTheGroupsOfALongSector) {
  const auto doc = nlohmann::json::parse(WriteDump(ReadDumpFile(kFixtures + "/card-4k.eml"), DumpFormat::kJson));
  // Sector 39 has 15 data blocks, 240 to 254, and three sets of access bits for them, so each set
  // covers five blocks. The trailer, block 255, has its own.
  const auto& text = doc["SectorKeys"]["39"]["AccessConditionsText"];
  // 08 77 8F: data groups value 3, the trailer value 6.
  EXPECT_THAT(text["block240-244"].get<std::string>(), HasSubstr("increment B"));
  EXPECT_THAT(text["block250-254"].get<std::string>(), HasSubstr("increment B"));
  EXPECT_THAT(text["block255"].get<std::string>(), HasSubstr("access bits read AB, write B"));
}

TEST(DumpJson, ReadsLowerCaseNumbersAndNoFileType) {
  // The fourth argument turns "FileType" into a JSON null. The UID is given with blanks between
  // its bytes and the SAK as a number instead of hex text, and both must be understood.
  const auto dump = ReadDump(JsonText(64, {{1, std::string(32, 'a')}}, R"({"UID": "de ad be ef", "SAK": 8})", "null"),
                             DumpFormat::kJson, "t.json");
  EXPECT_EQ(dump.blocks[1], B(std::string(32, 'A')));
  EXPECT_EQ(dump.uid, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(dump.sak, 0x08);
  // A "Card" without an ATQA is no error and leaves it empty.
  EXPECT_TRUE(dump.atqa.empty());
}

TEST(DumpJson, SectorKeysOverTheTrailersBytes) {
  // A reader returns key A as zeros; the file's SectorKeys know better.
  std::string text = JsonText(64, {{7, "000000000000FF078069000000000000"}});
  // Takes off the outer closing brace so that "SectorKeys" can be added to the same object; the
  // text added brings the brace back.
  text.pop_back();
  text += R"(, "SectorKeys": {"1": {"KeyA": "D3F7D3F7D3F7", "KeyB": "------------"}}})";
  const auto dump = ReadDump(text, DumpFormat::kJson, "t.json");
  EXPECT_EQ(dump.keys[1].a, K("D3F7D3F7D3F7"));
  EXPECT_FALSE(dump.keys[1].b);                  // the file lists the sector: dashes say unknown
  EXPECT_EQ(dump.keys[2].a, K("000000000000"));  // a sector not listed: the trailer's
  // Reading keeps the block as the file gives it. The better key A goes to the key list and
  // reaches the trailer only through WriteKnownKeysIntoTrailers.
  EXPECT_EQ(dump.blocks[7], B("000000000000FF078069000000000000"));
  MifareDump written = dump;
  WriteKnownKeysIntoTrailers(written);
  // Key B is unknown, so the last 6 bytes keep what the trailer had.
  EXPECT_EQ(written.blocks[7], B("D3F7D3F7D3F7FF078069000000000000"));
}

// --- Files that are no dump: one message naming the file, where and what.

struct BadFile {
  const char* name;
  DumpFormat format;
  std::string bytes;
  std::vector<std::string> message;  // each part must be in the message
};

void PrintTo(const BadFile& f, std::ostream* os) { *os << f.name; }

// Replaces the first occurrence only. The text looked for has to be there: otherwise find gives
// npos and replace throws.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Each entry has one thing wrong and lists the parts its message must contain: where the problem
// is and what was found. The order of the parts does not matter.
std::vector<BadFile> BadFiles() {
  // The text of a zero block as JsonText writes it. With it an entry can be cut out whole together
  // with its comma, so the rest is still valid JSON and only the missing block is left to report.
  const std::string z = std::string(32, '0');
  return {
      {"BinaryTooShort", DumpFormat::kBinary, std::string(1000, '\0'), {"1000 bytes", "1024", "4096"}},
      {"BinaryBetweenSizes", DumpFormat::kBinary, std::string(2048, '\0'), {"2048 bytes", "1024", "4096"}},
      {"BinaryEmpty", DumpFormat::kBinary, "", {"0 bytes"}},
      {"TextBadDigit",
       DumpFormat::kEmulator,
       EmulatorText(64, {{4, "00000G" + std::string(26, '0')}}),
       {"line 5, column 6", "'G' is not a hex digit"}},
      {"TextShortLine",
       DumpFormat::kEmulator,
       EmulatorText(64, {{9, std::string(30, '0')}}),
       {"line 10", "30 characters", "32 hex digits"}},
      {"TextLongLine",
       DumpFormat::kEmulator,
       EmulatorText(64, {{0, std::string(34, 'F')}}),
       {"line 1", "34 characters"}},
      {"TextSpaceInsideALine",
       DumpFormat::kEmulator,
       EmulatorText(64, {{2, "0011 2233" + std::string(23, '0')}}),
       {"line 3, column 5", "not a hex digit"}},
      {"TextLoneDash",
       DumpFormat::kEmulator,
       EmulatorText(64, {{7, "0-" + std::string(30, '0')}}),
       {"line 8, column 2", "\"--\""}},
      {"TextEmptyLineInside",
       DumpFormat::kEmulator,
       Replaced(EmulatorText(64), "\n", "\n\n"),
       {"line 2", "empty line"}},
      {"TextMissingBlocks", DumpFormat::kEmulator, EmulatorText(60), {"60 lines", "blocks 60 to 63 missing"}},
      {"TextMissingBlocksOf4K", DumpFormat::kEmulator, EmulatorText(100), {"100 lines", "blocks 100 to 255 missing"}},
      {"TextTooLong", DumpFormat::kEmulator, EmulatorText(257), {"line 257", "256 blocks"}},
      {"TextEmpty", DumpFormat::kEmulator, "", {"0 lines", "blocks 0 to 63 missing"}},
      {"JsonDoesNotParse", DumpFormat::kJson, "{\n  \"blocks\": {\n    \"0\": 00\n", {"not JSON", "line 3"}},
      {"JsonNotAnObject", DumpFormat::kJson, "[1, 2]", {"expected a JSON object"}},
      {"JsonOtherFamily", DumpFormat::kJson, JsonText(64, {}, "", "\"mfu\""), {"FileType \"mfu\"", "mfcard"}},
      {"JsonNoBlocks", DumpFormat::kJson, R"({"FileType": "mfcard"})", {"no \"blocks\""}},
      {"JsonEmptyBlocks", DumpFormat::kJson, R"({"blocks": {}})", {"holds no block"}},
      {"JsonMissingBlocks",
       DumpFormat::kJson,
       Replaced(Replaced(JsonText(64), "\"12\": \"" + z + "\",", ""), "\"40\": \"" + z + "\",", ""),
       {"blocks 12, 40 missing", "1K"}},
      {"JsonMissingTail", DumpFormat::kJson, JsonText(100), {"blocks 100 to 255 missing", "4K"}},
      {"JsonBadHex",
       DumpFormat::kJson,
       JsonText(64, {{17, "0000000000000000000000000000000x"}}),
       {"block 17", "character 32", "'x' is not a hex digit"}},
      {"JsonShortBlock", DumpFormat::kJson, JsonText(64, {{3, "0000"}}), {"block 3", "4 characters"}},
      {"JsonBlockNotText",
       DumpFormat::kJson,
       Replaced(JsonText(64), "\"5\": \"" + z + "\"", "\"5\": 0"),
       {"block 5", "expected 32 hex digits"}},
      {"JsonBlockNumber300",
       DumpFormat::kJson,
       Replaced(JsonText(64), "\"5\":", "\"300\":"),
       {"block 300", "no such block"}},
      {"JsonBlockNotANumber",
       DumpFormat::kJson,
       Replaced(JsonText(64), "\"5\":", "\"five\":"),
       {"\"five\" is not a block number"}},
      {"JsonSak1KWith256Blocks",
       DumpFormat::kJson,
       JsonText(256, {}, R"({"SAK": "08"})"),
       {"SAK 08", "1K", "block 255"}},
      {"JsonSak4KWith64Blocks", DumpFormat::kJson, JsonText(64, {}, R"({"SAK": "18"})"), {"SAK 18", "4K", "up to 63"}},
      {"JsonBadUid", DumpFormat::kJson, JsonText(64, {}, R"({"UID": "12345"})"), {"Card: UID", "odd number"}},
      {"JsonBadAtqa", DumpFormat::kJson, JsonText(64, {}, R"({"ATQA": "040000"})"), {"Card: ATQA", "2 bytes"}},
      {"JsonBadSak", DumpFormat::kJson, JsonText(64, {}, R"({"SAK": true})"), {"Card: SAK"}},
      {"JsonBadKey",
       DumpFormat::kJson,
       Replaced(JsonText(64), "}}", R"(}, "SectorKeys": {"2": {"KeyA": "FFFFFFFFFFFFFF"}}})"),
       {"SectorKeys: sector 2: KeyA", "6 bytes"}},
      {"JsonKeysOfNoSuchSector",
       DumpFormat::kJson,
       Replaced(JsonText(64), "}}", R"(}, "SectorKeys": {"16": {"KeyA": "FFFFFFFFFFFF"}}})"),
       {"sector 16", "no such sector"}},
  };
}

class BadDumpTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadDumpTest, IsRefusedWithWhereAndWhat) {
  const BadFile& f = GetParam();
  try {
    // The made-up name shows that the caller's name gets into the message; with the bytes passed
    // in, no file is opened.
    ReadDump(f.bytes, f.format, "cards/bad." + std::string(FormatName(f.format)));
    FAIL() << "read without complaint";
  } catch (const DumpError& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the name.
    EXPECT_EQ(message.rfind("cards/bad.", 0), 0u) << message;
    for (const auto& part : f.message) EXPECT_THAT(message, HasSubstr(part));
    // The message has to stay on one line even where the input, such as the JSON that breaks off,
    // has several.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDumpTest, ::testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What other tools write, read as they mean it.

struct GoodText {
  const char* name;
  DumpFormat format;
  std::string bytes;
  size_t blocks;
};

void PrintTo(const GoodText& t, std::ostream* os) { *os << t.name; }

std::vector<GoodText> GoodTexts() {
  const std::string lf = EmulatorText(64);
  // Replaced changes the first match only, so the CR LF case mixes one such line with 63 plain
  // ones, and the trailing blanks stand on the first line alone. In the JSON cases SAK 18 goes
  // with 256 blocks and 88 with 64, while 20 stands for neither size and leaves it to the blocks.
  return {
      {"TextCrLf", DumpFormat::kEmulator, Replaced(EmulatorText(2), "\n", "\r\n") + EmulatorText(62), 64},
      {"TextNoLastNewline", DumpFormat::kEmulator, lf.substr(0, lf.size() - 1), 64},
      {"TextBlankLinesAtTheEnd", DumpFormat::kEmulator, lf + "\n\r\n", 64},
      {"TextTrailingBlanks", DumpFormat::kEmulator, Replaced(lf, "\n", " \t\n"), 64},
      {"TextByteOrderMark", DumpFormat::kEmulator, "\xEF\xBB\xBF" + lf, 64},
      {"TextLowerCase", DumpFormat::kEmulator, EmulatorText(256, {{200, std::string(32, 'f')}}), 256},
      {"JsonSak88", DumpFormat::kJson, JsonText(64, {}, R"({"SAK": "88", "ATQA": "0400"})"), 64},
      {"JsonSak4KPicksTheSize", DumpFormat::kJson, JsonText(256, {}, R"({"SAK": "18"})"), 256},
      {"JsonOtherSakLeavesTheSize", DumpFormat::kJson, JsonText(64, {}, R"({"SAK": "20"})"), 64},
      {"JsonExtraFields", DumpFormat::kJson,
       Replaced(JsonText(64), "{", R"({"Created": "x", "Extra": [1, {"a": null}], )"), 64},
      {"JsonNullCardAndKeys", DumpFormat::kJson,
       Replaced(JsonText(64), "}}", R"(}, "Card": null, "SectorKeys": null})"), 64},
  };
}

class ForeignDumpTest : public ::testing::TestWithParam<GoodText> {};

TEST_P(ForeignDumpTest, Reads) {
  const auto dump = ReadDump(GetParam().bytes, GetParam().format, "t");
  EXPECT_EQ(dump.blocks.size(), GetParam().blocks);
  EXPECT_TRUE(MissingBlocks(dump).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignDumpTest, ::testing::ValuesIn(GoodTexts()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Names, geometry, lists.

TEST(DumpFormatNames, ByExtensionAndOption) {
  // The extension counts in upper or lower case, but only in the last part of the path:
  // "a.json/card" has none. A name that is nothing but ".eml" counts as having it, unlike with
  // std::filesystem::path::extension, which gives an empty one there.
  const std::vector<std::pair<std::string, std::optional<DumpFormat>>> names = {
      {"card.mfd", DumpFormat::kBinary}, {"CARD.BIN", DumpFormat::kBinary}, {"a/b.c/card.eml", DumpFormat::kEmulator},
      {"card.Json", DumpFormat::kJson},  {"card.txt", std::nullopt},        {"card", std::nullopt},
      {"a.json/card", std::nullopt},     {".eml", DumpFormat::kEmulator},
  };
  for (const auto& [name, format] : names) EXPECT_EQ(FormatFromName(name), format) << name;
  EXPECT_EQ(FormatFromOption("bin"), DumpFormat::kBinary);
  EXPECT_EQ(FormatFromOption("mfd"), DumpFormat::kBinary);
  EXPECT_EQ(FormatFromOption("eml"), DumpFormat::kEmulator);
  EXPECT_EQ(FormatFromOption("json"), DumpFormat::kJson);
  // Options are matched exactly, unlike extensions, where case does not matter.
  EXPECT_EQ(FormatFromOption("JSON"), std::nullopt);
  // A format's name must itself be a valid option, so the two functions cannot drift apart
  // unnoticed.
  for (DumpFormat format : {DumpFormat::kBinary, DumpFormat::kEmulator, DumpFormat::kJson})
    EXPECT_EQ(FormatFromOption(FormatName(format)), format);
}

TEST(DumpGeometry, SectorsOfBothLayouts) {
  // sector, first block, blocks, trailer
  const std::vector<std::array<size_t, 4>> sectors = {{0, 0, 4, 3},      {1, 4, 4, 7},       {15, 60, 4, 63},
                                                      {31, 124, 4, 127}, {32, 128, 16, 143}, {39, 240, 16, 255}};
  // Sectors 0 to 31 have 4 blocks each and fill blocks 0 to 127; from sector 32 on each has 16.
  // Sector 39 starts at 128 + 7 * 16 = 240 and ends with its trailer, 255. The rows for 31 and 32
  // stand on both sides of the change.
  for (const auto& [sector, first, count, trailer] : sectors) {
    EXPECT_EQ(FirstBlockOf(sector), first) << sector;
    EXPECT_EQ(BlocksIn(sector), count) << sector;
    EXPECT_EQ(TrailerOf(sector), trailer) << sector;
    EXPECT_EQ(SectorOf(first), sector);
    EXPECT_EQ(SectorOf(trailer), sector);
    EXPECT_TRUE(IsTrailer(trailer));
    // The block before a trailer is a data block, so a test that is off by one fails here.
    EXPECT_FALSE(IsTrailer(trailer - 1));
  }
  // 64 blocks are 16 sectors of 4; 256 blocks are 32 sectors of 4 and 8 of 16, together 40.
  EXPECT_EQ(SectorCount(64), 16u);
  EXPECT_EQ(SectorCount(256), 40u);
  EXPECT_EQ(EmptyDump(256).keys.size(), 40u);
  // In an empty dump each block counts as not read, which is different from a dump of zero blocks.
  EXPECT_EQ(MissingBlocks(EmptyDump(64)).size(), 64u);
}

TEST(DumpBlockList, RunsOfThreeOrMoreAreRanges) {
  // Two neighbours stay a list, as in "12, 13", and a third makes them a range. The fifth row has
  // both: 3 to 6 become a range between single numbers, while 9 and 10 stay apart.
  const std::vector<std::pair<std::vector<size_t>, std::string>> lists = {
      {{}, ""},
      {{7}, "7"},
      {{12, 13}, "12, 13"},
      {{12, 13, 14}, "12 to 14"},
      {{1, 3, 4, 5, 6, 9, 10}, "1, 3 to 6, 9, 10"},
      {{0, 255}, "0, 255"},
  };
  for (const auto& [blocks, text] : lists) EXPECT_EQ(BlockList(blocks), text);
}

TEST(DumpKnownKeys, GoIntoTheTrailersThatWereRead) {
  MifareDump dump = EmptyDump(64);
  dump.blocks[7] = B("000000000000FF078069000000000000");
  // Only key A is known at first, so the first call must leave the last 6 bytes of block 7 as they
  // are.
  dump.keys[1] = {K("112233445566"), std::nullopt};
  dump.keys[2] = {K("AABBCCDDEEFF"), K("AABBCCDDEEFF")};  // trailer not read
  WriteKnownKeysIntoTrailers(dump);
  EXPECT_EQ(dump.blocks[7], B("112233445566FF078069000000000000"));
  // A trailer that was not read stays unread even with both keys known, because its access bytes
  // would still be missing.
  EXPECT_FALSE(dump.blocks[11]);
  dump.keys[1].b = K("665544332211");
  // A second call works on the trailer already changed and adds key B to it.
  WriteKnownKeysIntoTrailers(dump);
  EXPECT_EQ(dump.blocks[7], B("112233445566FF078069665544332211"));
}

// --- Files on disk.

TEST(DumpFiles, UnreadableFilesNameThePathAndReason) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string missing = (dir / "none.mfd").string();
  try {
    ReadDumpFile(missing);
    FAIL();
  } catch (const DumpError& e) {
    EXPECT_THAT(e.what(), HasSubstr(missing));
    EXPECT_THAT(e.what(), HasSubstr("No such file"));
  }
  const std::string fifo = (dir / "card.eml").string();
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader that
  // did not look at the file type first could hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.path().string(), fifo}) {
    try {
      ReadDumpFile(path);
      FAIL() << path;
    } catch (const DumpError& e) {
      // The whole message is compared, so a folder and a FIFO are refused with the same words.
      EXPECT_EQ(std::string(e.what()), path + ": not a regular file");
    }
  }
}

TEST(DumpFiles, ExtensionDecidesOverTheContents) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = (dir / "card.mfd").string();
  // Under the name .mfd the text is taken as binary. Its 64 lines of 33 bytes make 2112, neither
  // 1024 nor 4096, so it is refused; the format given in the last line overrides the extension.
  std::filesystem::copy_file(kFixtures + "/card-1k.eml", path);
  EXPECT_THROW(ReadDumpFile(path), DumpError);
  EXPECT_EQ(ReadDumpFile(path, DumpFormat::kEmulator).blocks.size(), 64u);
}

TEST(DumpFiles, SniffsABinaryThatStartsWithABrace) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string bytes(1024, '\0');
  // The brace makes the first byte look like the start of a JSON dump, and the file has no
  // extension to settle it.
  bytes[0] = '{';
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the next line reads them.
  std::ofstream(dir / "card", std::ios::binary) << bytes;
  EXPECT_EQ(ReadDumpFile((dir / "card").string()).blocks[0]->at(0), '{');
}

mode_t ModeOf(const std::filesystem::path& path) {
  // stat follows symbolic links, so for a link this gives the mode of the file it leads to. The
  // mask at the end takes off the file type bits.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(DumpFiles, WrittenWholeWithTheirMode) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const auto path = dir / "card.json";
  std::ofstream(path) << "old";
  // The mask belongs to the whole process and decides the mode of a public file: 022 leaves 0644,
  // and 077 leaves 0600. It is set to known values here and put back before the last checks.
  const mode_t old_mask = ::umask(022);
  WriteFileAtomically(path.string(), "public", false);
  EXPECT_EQ(ModeOf(path), 0644u);
  WriteFileAtomically(path.string(), "private", true);
  // The file was 0644 from the write before, so the mode of the old file is not carried over to a
  // private one.
  EXPECT_EQ(ModeOf(path), 0600u);
  ::umask(077);
  WriteFileAtomically(path.string(), "masked", false);
  EXPECT_EQ(ModeOf(path), 0600u);
  ::umask(old_mask);
  EXPECT_EQ(Slurp(path.string()), "masked");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DumpFiles, AWriteThatFailsNamesThePathAndLeavesTheOldFile) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string nowhere = (dir / "no-folder" / "card.eml").string();
  try {
    WriteFileAtomically(nowhere, "x", false);
    FAIL();
  } catch (const DumpError& e) {
    EXPECT_THAT(e.what(), HasSubstr(nowhere));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
  // A folder standing where the file goes: the rename fails, nothing changes.
  std::filesystem::create_directory(dir / "card.eml");
  EXPECT_THROW(WriteFileAtomically((dir / "card.eml").string(), "x", false), DumpError);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "card.eml"));
  // The folder card.eml is the one entry left, so the failed write took its temporary file away
  // again.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A symbolic link at the path stays a link; the file it leads to takes the
// bytes, and a private one is 0600 even where it was 0644.
TEST(DumpFiles, ASymbolicLinkAtThePathStaysALink) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Made public first, so that the 0600 at the end can only come from the write.
  std::ofstream(dir / "keys.dat") << "old";
  ::chmod((dir / "keys.dat").c_str(), 0644);
  // The relative target is resolved from the folder of the link, not from the current one.
  std::filesystem::create_symlink("keys.dat", dir / "card.keys");
  WriteFileAtomically((dir / "card.keys").string(), "private", true);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "card.keys")) << "the link was replaced by a file";
  EXPECT_EQ(Slurp((dir / "keys.dat").string()), "private");
  EXPECT_EQ(ModeOf(dir / "keys.dat"), 0600u);
  // Just the link and its target: the write through the link left no third file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace corvane::carddata
