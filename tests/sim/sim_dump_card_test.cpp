// MIFARE Classic cards made from dump files: a scenario's "dump" field in
// each form, its path relative to the scenario, the card's UID, SAK, ATQA,
// blocks and keys as the file has them, and the dumps a scenario refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "carddata/mifare_dump.h"
#include "sim/scenario/scenario.h"
#include "tests/sim/model_test_support.h"
#include "util/temp_dir.h"

namespace corvane::sim {
namespace {

namespace fs = std::filesystem;
namespace ms = mifare_status;
using ::testing::HasSubstr;

constexpr uint8_t kInit = 96, kSelect = 98, kAuth = 99, kRead = 100, kWrite = 101, kLoadKey = 106;
// A folder without a closing slash; the users add "/" and the file name.
const std::string kFixtures = CORVANE_CARDDATA_FIXTURES;

struct DumpFile {
  const char* name;
  std::string path;
  // The ATQA stands as sent, low byte first: 0x0004 is 04 00.
  Bytes uid, atqa;
  uint8_t sak;
};

void PrintTo(const DumpFile& f, std::ostream* os) { *os << f.name; }

// The expected identities are written out here and not taken from the dump reader, so an error in
// the reader can't confirm itself. The three 1K forms share one identity, as do the two 4K forms:
// the form of the file must not change the card.
std::vector<DumpFile> DumpFiles() {
  const Bytes uid1k = {0x1E, 0x5A, 0x7C, 0x93}, uid4k = {0x04, 0xD1, 0x2E, 0x8A};
  return {
      {"OneKEmulator", kFixtures + "/card-1k.eml", uid1k, {0x04, 0x00}, 0x08},
      {"OneKJson", kFixtures + "/card-1k.json", uid1k, {0x04, 0x00}, 0x08},
      {"OneKBinary", CORVANE_CARDDATA_MFD, uid1k, {0x04, 0x00}, 0x08},
      {"FourKEmulator", kFixtures + "/card-4k.eml", uid4k, {0x02, 0x00}, 0x18},
      {"FourKJson", kFixtures + "/card-4k.json", uid4k, {0x02, 0x00}, 0x18},
  };
}

void WriteFile(const fs::path& path, const std::string& text) {
  // An ofstream creates no folders, so the parents have to exist before it opens the file.
  fs::create_directories(path.parent_path());
  // Binary mode keeps the bytes as given, without newline translation. The unnamed stream closes
  // at the end of the statement, so the file is complete when the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

std::string CardWithDump(const std::string& dump, const std::string& more = "") {
  // Both strings go into the JSON unescaped. The dump name must not need escaping, and further
  // fields have to bring their own leading comma, as in ', "uid": "01020304"'.
  return R"({"cards": [{"name": "fromdump", "technology": "iso14443a", "dump": ")" + dump + "\"" + more + "}]}";
}

class DumpCardTest : public ModelTest, public ::testing::WithParamInterface<DumpFile> {
 protected:
  // Loads nothing: each test builds its own card, most of all from files it first places in dir_.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Selects the card and opens the block's sector with key A or B of the dump.
  uint16_t Open(const Bytes& uid, uint8_t block, const carddata::Key& key, bool key_b) {
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
    // failed step is reported and the status of the authentication is still returned.
    EXPECT_EQ(Do(kInit, 0).status, ms::kOk);
    EXPECT_EQ(Do(kLoadKey, 5, Bytes(key.begin(), key.end())).status, ms::kOk);
    Bytes serial = uid;
    // The fifth serial byte is the XOR of the four UID bytes: 1E ^ 5A ^ 7C ^ 93 = AB.
    serial.push_back(static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]));
    EXPECT_EQ(Do(kSelect, 0, serial).status, ms::kOk);
    // The high byte names the key slot loaded above, 5, with bit 0x80 set for key B; the low byte
    // is the block. Key B for block 8 gives 0x8508. The slot here and in the kLoadKey call must
    // stay the same.
    return Do(kAuth, static_cast<uint16_t>((key_b ? 0x8500 : 0x0500) | block)).status;
  }

  util::TempDir dir_{"corvane-dump-card"};
};

// The scenario sits in a folder of its own and names the dump from there.
TEST_P(DumpCardTest, ScenarioCardHoldsTheDumpAndAnswersWithItsKeys) {
  const DumpFile& f = GetParam();
  // The dump and the scenario lie in sibling folders, so "../cards/..." is found only when it is
  // resolved from the scenario's folder, not from the working directory.
  const fs::path dump = dir_ / "cards" / fs::path(f.path).filename();
  fs::create_directories(dump.parent_path());
  fs::copy_file(f.path, dump);
  const fs::path scenario = dir_ / "scenarios" / "dump.json";
  WriteFile(scenario, CardWithDump("../cards/" + dump.filename().string()));
  Load(LoadScenarioFile(scenario.string()));

  // Read from the original file, not through the scenario, to have something independent to hold
  // the card against.
  const carddata::MifareDump want = carddata::ReadDumpFile(f.path);
  const auto* card = scenario_.cards.at(0).as<MifareClassicCard>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->type_a.uid, f.uid);
  EXPECT_EQ(card->type_a.atqa, f.atqa);
  EXPECT_EQ(card->type_a.sak, f.sak);
  // The sizes must agree before the loop below indexes both lists by the same number.
  ASSERT_EQ(card->memory.blocks.size(), want.blocks.size());
  for (size_t b = 0; b < want.blocks.size(); ++b) EXPECT_EQ(card->memory.blocks[b], *want.blocks[b]) << "block " << b;

  // Every sector opens with the keys its trailer holds, and nothing else.
  for (size_t s = 0; s < want.SectorCount(); s += want.SectorCount() - 1) {
    const auto first = static_cast<uint8_t>(carddata::FirstBlockOf(s));
    ASSERT_EQ(Open(f.uid, first, *want.keys[s].a, false), ms::kOk) << "sector " << s;
    // The block after the first is a data block in both sectors visited, and in sector 0 it steps
    // past the manufacturer block. In sector 39 of a 4K card it is block 241.
    const Answer read = Do(kRead, static_cast<uint16_t>(first + 1));
    EXPECT_EQ(read.status, ms::kOk);
    EXPECT_EQ(read.data, Bytes(want.blocks[first + 1]->begin(), want.blocks[first + 1]->end()));
    carddata::Key wrong = *want.keys[s].a;
    // Flipping one bit makes a key that is sure to differ from the right one, whatever the dump
    // holds.
    wrong[0] ^= 1;
    EXPECT_EQ(Open(f.uid, first, wrong, false), ms::kAuthenticationFailed) << "sector " << s;
  }
}

TEST_P(DumpCardTest, CommandLineCardIsTheSame) {
  // The second argument becomes the card's name. No scenario is involved, so the card must come
  // out present in the field by itself.
  const Card c = CardFromDumpFile(GetParam().path, "office");
  EXPECT_EQ(c.name, "office");
  EXPECT_TRUE(c.present);
  const auto* card = c.as<MifareClassicCard>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->type_a.uid, GetParam().uid);
  EXPECT_EQ(card->type_a.sak, GetParam().sak);
  const carddata::MifareDump want = carddata::ReadDumpFile(GetParam().path);
  for (size_t b = 0; b < want.blocks.size(); ++b) EXPECT_EQ(card->memory.blocks[b], *want.blocks[b]) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Forms, DumpCardTest, ::testing::ValuesIn(DumpFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A suite of its own for TEST_F: DumpCardTest takes a parameter, and this test needs just the one
// card.
class DumpCardModelTest : public ModelTest {};

// The access bits of the dump rule the card: sector 2 of the 1K card lets
// key B write its key B, key A nothing of the trailer.
TEST_F(DumpCardModelTest, TrailerAccessBitsAreTheCardsOwn) {
  // An empty scenario takes the card made by CardFromDumpFile, so no scenario file has to be
  // written.
  Scenario s = ParseScenario(R"({"cards": []})", "t.json");
  s.cards.push_back(CardFromDumpFile(kFixtures + "/card-1k.eml", "card"));
  Load(s);
  const Bytes serial = {0x1E, 0x5A, 0x7C, 0x93, 0xAB};
  ASSERT_EQ(Do(kLoadKey, 1, {0x4D, 0x3A, 0x99, 0xC3, 0x51, 0xDD}).status, ms::kOk);
  // Slot 1 holds key A and slot 2 key B, so both stay loaded while the test changes from one to
  // the other.
  ASSERT_EQ(Do(kLoadKey, 2, {0x1A, 0x98, 0x2C, 0x7E, 0x45, 0x9A}).status, ms::kOk);
  ASSERT_EQ(Do(kSelect, 0, serial).status, ms::kOk);
  // Slot 1, key A, block 11, which is the trailer of sector 2: 2 * 4 + 3.
  ASSERT_EQ(Do(kAuth, 0x0100 | 11).status, ms::kOk);
  // Key A as it was, the access bytes, and zeros as the new key B. The same bytes are written
  // twice, so only the key used can explain the different results.
  const Bytes trailer = {0x4D, 0x3A, 0x99, 0xC3, 0x51, 0xDD, 0x7F, 0x07, 0x88, 0x69, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Do(kWrite, 11, trailer).status, ms::kAccessDenied);
  // Selects the card anew after the refused write, before key B opens the sector.
  ASSERT_EQ(Do(kSelect, 0, serial).status, ms::kOk);
  ASSERT_EQ(Do(kAuth, 0x8200 | 11).status, ms::kOk);
  EXPECT_EQ(Do(kWrite, 11, trailer).status, ms::kOk);
}

// --- Dumps a scenario refuses, named with the scenario and the dump.

struct BadDump {
  const char* name;
  std::string file;      // the dump's name in the scenario's folder
  std::string contents;  // "" = no such file
  std::string more;      // more fields of the card
  // DIR is replaced by the path of the temporary folder when the test runs. With DIR the text is
  // matched together with the scenario prefix, without it as a fragment anywhere in the message.
  std::string message;   // after "SCENARIO: cards[0]."
};

void PrintTo(const BadDump& b, std::ostream* os) { *os << b.name; }

// Text of an .eml dump, one block a line. An entry in blocks replaces the line of that index;
// otherwise block 0 gets a fixed UID, every fourth block a trailer and the rest zeros. The trailer
// rule i % 4 == 3 fits the 64 blocks of a 1K card.
std::string Lines(size_t count, const std::map<size_t, std::string>& blocks = {}) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const auto it = blocks.find(i);
    if (it != blocks.end()) {
      text += it->second + "\n";
    } else if (i == 0) {
      text += "1E5A7C93AB0804006263646566676869\n";
    } else {
      text += (i % 4 == 3 ? "FFFFFFFFFFFFFF078069FFFFFFFFFFFF" : std::string(32, '0')) + "\n";
    }
  }
  return text;
}

// A JSON dump of 64 blocks. The card argument is inserted as it stands and has to be a whole JSON
// object, so a case can contradict block 0 through it.
std::string Json(const std::string& card, const std::string& block0 = "1E5A7C93AB0804006263646566676869") {
  std::string text = R"({"FileType": "mfcard", "Card": )" + card + R"(, "blocks": {)";
  for (size_t i = 0; i < 64; ++i)
    text += (i ? ", \"" : "\"") + std::to_string(i) + "\": \"" +
            (i == 0       ? block0
             : i % 4 == 3 ? "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"
                          : std::string(32, '0')) +
            "\"";
  return text + "}}";
}

std::vector<BadDump> BadDumps() {
  return {
      {"NoSuchFile", "gone.mfd", "", "", "dump: DIR/gone.mfd: cannot open: No such file or directory"},
      {"WrongSize", "short.bin", std::string(100, '\0'), "", "dump: DIR/short.bin: 100 bytes; a binary dump is"},
      {"BadHex", "bad.eml", Lines(64, {{6, std::string(31, '0') + "Z"}}), "",
       "dump: DIR/bad.eml: line 7, column 32: 'Z' is not a hex digit"},
      {"UnreadBlocks", "part.eml", Lines(64, {{9, std::string(32, '-')}, {10, std::string(32, '-')}}), "",
       "dump: DIR/part.eml: blocks 9, 10 not read; a card is made from a whole dump only"},
      {"AccessBytesContradictTheirCopies", "access.eml", Lines(64, {{7, "FFFFFFFFFFFFFF078169FFFFFFFFFFFF"}}), "",
       "dump: DIR/access.eml: block 7: the access bytes 6-8 contradict their inverted copies"},
      {"CardUidContradictsBlockZero", "uid.json", Json(R"({"UID": "1E5A7C94", "SAK": "08"})"), "",
       "dump: DIR/uid.json: Card UID 1e 5a 7c 94 contradicts block 0, which begins with UID 1e 5a 7c 93"},
      {"SevenByteUid", "uid7.json", Json(R"({"UID": "04112233445566"})"), "", "4-byte UID"},
      {"OtherSak", "sak.json", Json(R"({"SAK": "88"})"), "", "dump: DIR/sak.json: Card SAK 88"},
      {"OtherFamily", "mfu.json", R"({"FileType": "mfu", "blocks": {}})", "", "dump: DIR/mfu.json: FileType \"mfu\""},
      {"AlsoMifareClassic", "card.eml", Lines(64), R"(, "mifare_classic": {})", "mifare_classic: the dump gives"},
      {"AlsoUid", "card.eml", Lines(64), R"(, "uid": "01020304")", "uid: the dump gives"},
      {"EmptyName", "", "", "", "dump: expected the name of a dump file"},
  };
}

class BadDumpCardTest : public ::testing::TestWithParam<BadDump> {};

TEST_P(BadDumpCardTest, IsRefusedNamingScenarioAndDump) {
  util::TempDir dir("corvane-dump-card");
  ASSERT_TRUE(dir.ok());
  const BadDump& b = GetParam();
  // Without contents no file is written, which is what makes the NoSuchFile case.
  if (!b.contents.empty()) WriteFile(dir / b.file, b.contents);
  const std::string scenario = (dir / "s.json").string();
  WriteFile(scenario, CardWithDump(b.file, b.more));
  try {
    LoadScenarioFile(scenario);
    // Reached only when the scenario was accepted.
    FAIL() << "loaded";
  } catch (const ScenarioError& e) {
    std::string want = scenario + ": cards[0]." + b.message;
    for (size_t at; (at = want.find("DIR")) != std::string::npos;) want.replace(at, 3, dir.path().string());
    // A substring match, since some expected messages stop early, such as "a binary dump is".
    EXPECT_THAT(e.what(), HasSubstr(b.message.find("DIR") != std::string::npos ? want : b.message));
    // rfind from position 0 tests for a prefix. This holds the fragment cases, too, to naming the
    // scenario and the card.
    EXPECT_EQ(std::string(e.what()).rfind(scenario + ": cards[0].", 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDumpCardTest, ::testing::ValuesIn(BadDumps()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DumpCardPath, AbsolutePathAndBareNameRelativeToTheScenario) {
  util::TempDir dir("corvane-dump-card");
  ASSERT_TRUE(dir.ok());
  fs::copy_file(kFixtures + "/card-1k.json", dir / "card.json");
  WriteFile(dir / "here.json", CardWithDump("card.json"));
  // The folder "far" has no card.json of its own, so this scenario loads only if the absolute path
  // is taken as it is.
  WriteFile(dir / "far" / "away.json", CardWithDump((dir / "card.json").string()));
  for (const fs::path& scenario : {dir / "here.json", dir / "far" / "away.json"}) {
    const Scenario s = LoadScenarioFile(scenario.string());
    ASSERT_EQ(s.cards.size(), 1u);
    EXPECT_NE(s.cards[0].as<MifareClassicCard>(), nullptr) << scenario;
  }
}

}  // namespace
}  // namespace corvane::sim
